# Quillog (GSMTAP log sender) and libmirvcore, as a fragment of the root
# Makefile:   include tools/quillog/build.mk
#
# Expects to run from the top of the work tree. Uses BUILD (build directory)
# and PREFIX (install prefix); appends to ALL_TARGETS and INSTALL_TARGETS.
# Uses flags of its own rather than CXXFLAGS/CPPFLAGS, which the root sets
# for the generated TTCN-3 code.

BUILD  ?= build
PREFIX ?= /usr/local
CXX    ?= g++
AR     ?= ar

QUILLOG_CXXFLAGS ?= -std=c++17 -O2 -g -Wall -Wextra
QUILLOG_LDFLAGS  ?=

# keep whatever default goal the including makefile has (or will have)
quillog_saved_goal := $(.DEFAULT_GOAL)

MIRVCORE_LIB  := $(BUILD)/lib/libmirvcore.a
MIRVCORE_SRCS := platform/mirvcore/mirvcore.cc
MIRVCORE_OBJS := $(patsubst %.cc,$(BUILD)/obj/%.o,$(MIRVCORE_SRCS))

QUILLOG_BIN  := $(BUILD)/bin/quillog
QUILLOG_SRCS := tools/quillog/quillog.cc
QUILLOG_OBJS := $(patsubst %.cc,$(BUILD)/obj/%.o,$(QUILLOG_SRCS))

ALL_TARGETS     += $(QUILLOG_BIN)
INSTALL_TARGETS += install-quillog

# rebuilt when the flags change (the root's $(BUILD)/flags/% rule keeps
# these files)
FLAGS_quillog      = $(CXX) $(QUILLOG_CXXFLAGS)
FLAGS_quillog_link = $(CXX) $(QUILLOG_LDFLAGS) $(AR)
$(MIRVCORE_OBJS) $(QUILLOG_OBJS): $(BUILD)/flags/quillog
$(MIRVCORE_LIB) $(QUILLOG_BIN): $(BUILD)/flags/quillog_link

$(MIRVCORE_OBJS): $(BUILD)/obj/%.o: %.cc
	@mkdir -p $(@D)
	$(call step,CXX,$@)$(CXX) $(QUILLOG_CXXFLAGS) -MMD -MP -c -o $@ $<

$(QUILLOG_OBJS): $(BUILD)/obj/%.o: %.cc
	@mkdir -p $(@D)
	$(call step,CXX,$@)$(CXX) $(QUILLOG_CXXFLAGS) -Iplatform/mirvcore -MMD -MP -c -o $@ $<

# rebuilt from scratch so that no stale member survives a removed source
$(MIRVCORE_LIB): $(MIRVCORE_OBJS)
	@mkdir -p $(@D)
	@rm -f $@
	$(call step,AR,$@)$(AR) rcs $@ $(MIRVCORE_OBJS)

$(QUILLOG_BIN): $(QUILLOG_OBJS) $(MIRVCORE_LIB)
	@mkdir -p $(@D)
	$(call step,LINK,$@)$(CXX) $(QUILLOG_LDFLAGS) -o $@ $(QUILLOG_OBJS) $(MIRVCORE_LIB)

.PHONY: quillog install-quillog check-quillog
quillog: $(QUILLOG_BIN)

install-quillog: $(QUILLOG_BIN)
	$(call step,INST,$(DESTDIR)$(PREFIX)/bin/quillog)install -d $(DESTDIR)$(PREFIX)/bin
	$(Q)install -m 0755 $(QUILLOG_BIN) $(DESTDIR)$(PREFIX)/bin/quillog

check-quillog: $(QUILLOG_BIN)
	BUILD_DIR=$(abspath $(BUILD)) tests/quillog/test_quillog.py


.DEFAULT_GOAL := $(quillog_saved_goal)
