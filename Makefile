# Build of the GGSN test suite, its module tests and the Quillog tool.
#
#   make            build everything (parallel: make -j$(nproc))
#   make test       build, then run every test (tests/run)
#   make install    install the tools (PREFIX, default /usr/local)
#
# The units are listed in modules.mk. TTCN-3 sources are translated in one
# compiler run (the compiler rewrites only outputs whose content changed, so
# the C++ step stays incremental); then every unit is compiled and linked
# into a shared library of its own, and the executables link them all.

SHELL := /bin/bash
BUILD   ?= build
PREFIX  ?= /usr/local
TITAN   ?= /usr
# Debian installs the runtime headers and libraries one level down
TITAN_INC ?= $(TITAN)/include/titan
TITAN_LIB ?= $(TITAN)/lib/titan
# where the compiler finds etc/CaseFolding.txt
TITAN_SHARE ?= $(TITAN)/share/titan

include modules.mk

GEN := $(BUILD)/gen
OBJ := $(BUILD)/obj
BIN := $(BUILD)/bin

CXX      ?= g++
CXXSTD   := -std=gnu++17
CPPFLAGS += -DLINUX -isystem $(TITAN_INC) -I$(GEN) $(addprefix -I,$(sort $(dir $(NATIVE_UNITS) $(TEST_NATIVE_UNITS))))
GEN_CXXFLAGS ?= -O1 -fPIC -w
NATIVE_CXXFLAGS ?= -O2 -g -fPIC -Wall -Wextra
COMPILER_FLAGS ?= -L

ALL_TARGETS :=
INSTALL_TARGETS :=

name = $(notdir $(1))
lib_of = $(BUILD)/$(dir $(1))lib$(notdir $(1)).so

SUITE_UNITS := $(TTCN_MODULES) $(NATIVE_UNITS)
TEST_UNITS  := $(TEST_MODULES) $(TEST_NATIVE_UNITS)
SUITE_LIBS  := $(foreach u,$(SUITE_UNITS),$(call lib_of,$(u)))
TEST_LIBS   := $(foreach u,$(TEST_UNITS),$(call lib_of,$(u)))
TTCN_SOURCES := $(addsuffix .ttcn,$(TTCN_MODULES) $(TEST_MODULES))

# executables find the libraries relative to themselves
rpath_of = $(foreach d,$(sort $(dir $(1))),-Wl,-rpath,'$$ORIGIN/$(2)../$(patsubst $(BUILD)/%,%,$(d))')

SUITE_EXE := $(BIN)/ggsn-suite
TEST_EXE  := $(BIN)/module-tests
ALL_TARGETS += $(SUITE_EXE) $(TEST_EXE)

include tools/quillog/build.mk

.PHONY: all gen libs test install clean
.DEFAULT_GOAL := all

# Phase one translates TTCN-3 in a make of its own, so that phase two sees
# the generated files with the timestamps the compiler left them.
all: gen
	@$(MAKE) --no-print-directory libs

gen: $(GEN)/.stamp

$(GEN)/.stamp: $(TTCN_SOURCES) Makefile modules.mk
	@mkdir -p $(GEN)
	@for s in $(TTCN_SOURCES); do ln -sfn $(abspath $$s) $(GEN)/$$(basename $$s); done
	cd $(GEN) && TTCN3_DIR=$(TITAN_SHARE) compiler $(COMPILER_FLAGS) $(notdir $(TTCN_SOURCES)) 2>&1 \
	  | grep -v -E '^Notify: ' ; test $${PIPESTATUS[0]} -eq 0
	@touch $@

# One unit: its C++ source (generated or hand-written), compiled with the
# given flags into an object and linked into a library of its own.
define unit
$(OBJ)/$(1).o: $(2)
	@mkdir -p $$(dir $$@)
	$$(CXX) $$(CXXSTD) $$(CPPFLAGS) $(3) -MMD -MP -c -o $$@ $$<
$(call lib_of,$(1)): $(OBJ)/$(1).o
	@mkdir -p $$(dir $$@)
	$$(CXX) -shared -Wl,-soname,$$(notdir $$@) -o $$@ $$<
endef

$(foreach m,$(TTCN_MODULES) $(TEST_MODULES),$(eval $(call unit,$(m),$(GEN)/$(call name,$(m)).cc,$$(GEN_CXXFLAGS))))
$(foreach u,$(NATIVE_UNITS) $(TEST_NATIVE_UNITS),$(eval $(call unit,$(u),$(u).cc,$$(NATIVE_CXXFLAGS))))

EXE_LDLIBS := -L$(TITAN_LIB) -lttcn3-parallel-dynamic -Wl,-rpath,$(TITAN_LIB) $(EXTRA_LIBS) -lcrypto -lxml2 -lpthread

$(SUITE_EXE): $(SUITE_LIBS)
	@mkdir -p $(dir $@)
	$(CXX) -o $@ -Wl,--no-as-needed $^ $(call rpath_of,$^) $(EXE_LDLIBS)

$(TEST_EXE): $(SUITE_LIBS) $(TEST_LIBS)
	@mkdir -p $(dir $@)
	$(CXX) -o $@ -Wl,--no-as-needed $^ $(call rpath_of,$^) $(EXE_LDLIBS)

# C++ test programs; they may call into any suite library
define cxx_test
$(OBJ)/$(1).o: $(1).cc
	@mkdir -p $$(dir $$@)
	$$(CXX) $$(CXXSTD) $$(CPPFLAGS) $$(NATIVE_CXXFLAGS) -MMD -MP -c -o $$@ $$<
$(BIN)/tests/$(call name,$(1)): $(OBJ)/$(1).o $(SUITE_LIBS)
	@mkdir -p $$(dir $$@)
	$$(CXX) -o $$@ -Wl,--no-as-needed $$^ $$(call rpath_of,$$(SUITE_LIBS),../) $$(EXE_LDLIBS)
endef
$(foreach t,$(CXX_TESTS),$(eval $(call cxx_test,$(t))))
ALL_TARGETS += $(foreach t,$(CXX_TESTS),$(BIN)/tests/$(call name,$(t)))

# every target is known by now
libs: $(ALL_TARGETS)

test: all
	tests/run

install: all $(INSTALL_TARGETS)

clean:
	rm -rf $(BUILD)

-include $(shell find $(OBJ) -name '*.d' 2>/dev/null)
