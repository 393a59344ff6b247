# Build rules for TTCN-3 and C++ units, shared by the project's Makefile and
# the build test's fixture (tests/build/). The includer lists its units in
# the variables of modules.mk (TTCN_MODULES, NATIVE_UNITS, TEST_MODULES,
# TEST_NATIVE_UNITS, CXX_TESTS, EXTRA_LIBS), includes this file, adds its
# executables with $(call executable,...) and their paths to ALL_TARGETS,
# and at the end names them all as the prerequisites of "libs".
#
# TTCN-3 sources are translated in one compiler run (the compiler rewrites
# only outputs whose content changed, so the C++ step stays incremental;
# tools/build/ttcn-diagnostics.awk sifts what it prints);
# then every unit is compiled and linked into a shared library of its own.
# The flags of each step are kept in a file of their own under
# $(BUILD)/flags/, rewritten only when they change, and what a step builds
# depends on it: a changed flag rebuilds what it affects.

SHELL := /bin/bash
# where this file and the build's tools are
RULES_DIR := $(dir $(lastword $(MAKEFILE_LIST)))
BUILD   ?= build
TITAN   ?= /usr
# Debian installs the runtime headers and libraries one level down
TITAN_INC ?= $(TITAN)/include/titan
TITAN_LIB ?= $(TITAN)/lib/titan
# where the compiler finds etc/CaseFolding.txt
TITAN_SHARE ?= $(TITAN)/share/titan

GEN   := $(BUILD)/gen
OBJ   := $(BUILD)/obj
BIN   := $(BUILD)/bin
FLAGS := $(BUILD)/flags

CXX      ?= g++
CXXSTD   := -std=gnu++17
# the generated headers as system headers: what g++ finds in them is the
# TTCN-3 compiler's doing (an unused parameter of a generated signature
# template), not the hand-written unit's that includes them; so the units
# list their dependencies with -MD, which keeps system headers, not -MMD
DEPFLAGS := -MD -MP
CPPFLAGS += -DLINUX -isystem $(TITAN_INC) -isystem $(GEN) $(addprefix -I,$(sort $(dir $(NATIVE_UNITS) $(TEST_NATIVE_UNITS))))
GEN_CXXFLAGS ?= -O1 -fPIC -w
NATIVE_CXXFLAGS ?= -O2 -g -fPIC -Wall -Wextra
COMPILER_FLAGS ?= -L
EXE_LDLIBS = -L$(TITAN_LIB) -lttcn3-parallel-dynamic -Wl,-rpath,$(TITAN_LIB) $(EXTRA_LIBS) -lcrypto -lxml2 -lpthread

ALL_TARGETS :=
INSTALL_TARGETS :=

name = $(notdir $(1))
lib_of = $(BUILD)/$(dir $(1))lib$(notdir $(1)).so

SUITE_UNITS := $(TTCN_MODULES) $(NATIVE_UNITS)
TEST_UNITS  := $(TEST_MODULES) $(TEST_NATIVE_UNITS)
SUITE_LIBS  := $(foreach u,$(SUITE_UNITS),$(call lib_of,$(u)))
TEST_LIBS   := $(foreach u,$(TEST_UNITS),$(call lib_of,$(u)))
TTCN_SOURCES := $(addsuffix .ttcn,$(TTCN_MODULES) $(TEST_MODULES))
GEN_OUTPUTS  := $(foreach m,$(TTCN_MODULES) $(TEST_MODULES),$(addprefix $(GEN)/$(call name,$(m)),.cc .hh))

# executables find the libraries relative to themselves
rpath_of = $(foreach d,$(sort $(dir $(1))),-Wl,-rpath,'$$ORIGIN/$(2)../$(patsubst $(BUILD)/%,%,$(d))')

.PHONY: all gen libs clean distclean FORCE
.DEFAULT_GOAL := all

# --- what the build prints ----------------------------------------------------
# One line per step (what it makes), unless V=1: then the commands. The
# compilers' warnings and errors are shown either way. A recipe's line reads
#   $(call step,LABEL,WHAT)command      the step's line, or the command
#   $(Q)command                         a further command of the same step
V ?= 0
ifeq ($(V),1)
step =
Q =
else
step = @printf '  %-5s %s\n' '$(1)' '$(2)';
Q = @
endif

# --- flags -------------------------------------------------------------------
# $(FLAGS)/<set> holds the command line of one kind of step; the recipe runs
# every time but writes the file only when the text differs, so its time
# stamp moves exactly when the flags change.
FLAGS_ttcn   = $(TITAN_SHARE) compiler $(COMPILER_FLAGS)
FLAGS_gen    = $(CXX) $(CXXSTD) $(CPPFLAGS) $(GEN_CXXFLAGS) $(DEPFLAGS)
FLAGS_native = $(CXX) $(CXXSTD) $(CPPFLAGS) $(NATIVE_CXXFLAGS) $(DEPFLAGS)
FLAGS_lib    = $(CXX) -shared
FLAGS_exe    = $(CXX) $(EXE_LDLIBS)

shell_quote = '$(subst ','\'',$(1))'
$(FLAGS)/%: FORCE
	@mkdir -p $(@D); f=$(call shell_quote,$(FLAGS_$*)); \
	  [ "$$f" = "$$(cat $@ 2>/dev/null)" ] || printf '%s\n' "$$f" > $@
FORCE:

# --- phase one: TTCN-3 to C++ --------------------------------------------------
# Phase one translates in a make of its own, so that phase two sees the
# generated files with the timestamps the compiler left them. A generated
# file that has gone missing makes the compiler run again.
all: gen
	@$(MAKE) --no-print-directory libs

gen: $(GEN)/.stamp

$(GEN)/.stamp: $(TTCN_SOURCES) $(FLAGS)/ttcn modules.mk $(if $(filter-out $(wildcard $(GEN_OUTPUTS)),$(GEN_OUTPUTS)),FORCE)
	@mkdir -p $(GEN)
	@for s in $(TTCN_SOURCES); do ln -sfn $(abspath $$s) $(GEN)/$$(basename $$s); done
	$(call step,TTCN,$(words $(TTCN_SOURCES)) modules into $(GEN))cd $(GEN) && TTCN3_DIR=$(TITAN_SHARE) compiler $(COMPILER_FLAGS) $(notdir $(TTCN_SOURCES)) 2>&1 \
	  | awk -f $(abspath $(RULES_DIR)tools/build/ttcn-diagnostics.awk); test $${PIPESTATUS[0]} -eq 0
	@touch $@

# --- phase two: objects, libraries, executables -----------------------------
# One unit: its C++ source (generated or hand-written), compiled with the
# given set of flags into an object and linked into a library of its own.
define unit
$(OBJ)/$(1).o: $(2) $(FLAGS)/$(3)
	@mkdir -p $$(dir $$@)
	$$(call step,CXX,$$@)$$(CXX) $$(CXXSTD) $$(CPPFLAGS) $$(FLAGS_CXX_$(3)) $$(DEPFLAGS) -c -o $$@ $$<
$(call lib_of,$(1)): $(OBJ)/$(1).o $(FLAGS)/lib
	@mkdir -p $$(dir $$@)
	$$(call step,LIB,$$@)$$(CXX) -shared -Wl,-soname,$$(notdir $$@) -o $$@ $$<
endef
FLAGS_CXX_gen = $(GEN_CXXFLAGS)
FLAGS_CXX_native = $(NATIVE_CXXFLAGS)

$(foreach m,$(TTCN_MODULES) $(TEST_MODULES),$(eval $(call unit,$(m),$(GEN)/$(call name,$(m)).cc,gen)))
$(foreach u,$(NATIVE_UNITS) $(TEST_NATIVE_UNITS),$(eval $(call unit,$(u),$(u).cc,native)))

# $(call executable,PATH,LIBRARIES): an executable of the given libraries
define executable
$(1): $(2) $(FLAGS)/exe
	@mkdir -p $$(dir $$@)
	$$(call step,LINK,$$@)$$(CXX) -o $$@ -Wl,--no-as-needed $(2) $$(call rpath_of,$(2)) $$(EXE_LDLIBS)
endef

# C++ test programs; they may call into any suite library
define cxx_test
$(OBJ)/$(1).o: $(1).cc $(FLAGS)/native
	@mkdir -p $$(dir $$@)
	$$(call step,CXX,$$@)$$(CXX) $$(CXXSTD) $$(CPPFLAGS) $$(NATIVE_CXXFLAGS) $$(DEPFLAGS) -c -o $$@ $$<
$(BIN)/tests/$(call name,$(1)): $(OBJ)/$(1).o $(SUITE_LIBS) $(FLAGS)/exe
	@mkdir -p $$(dir $$@)
	$$(call step,LINK,$$@)$$(CXX) -o $$@ -Wl,--no-as-needed $(OBJ)/$(1).o $(SUITE_LIBS) $$(call rpath_of,$$(SUITE_LIBS),../) $$(EXE_LDLIBS)
endef
$(foreach t,$(CXX_TESTS),$(eval $(call cxx_test,$(t))))
ALL_TARGETS += $(foreach t,$(CXX_TESTS),$(BIN)/tests/$(call name,$(t)))

# the reports and logs of the suite's runs (suite/run) outlive a clean;
# distclean removes them too
KEPT := $(BUILD)/suite-logs
clean:
	$(call step,RM,$(BUILD) but $(KEPT))if [ -d $(BUILD) ]; then \
	  find $(BUILD) -mindepth 1 -maxdepth 1 ! -path $(KEPT) -exec rm -rf {} +; fi
	@if [ -d $(KEPT) ]; then \
	  printf '  kept  %s (the reports and logs of the suite'"'"'s runs); make distclean removes it too\n' $(KEPT); fi

distclean:
	$(call step,RM,$(BUILD))rm -rf $(BUILD)

-include $(shell find $(OBJ) -name '*.d' 2>/dev/null)
