# Build of the GGSN test suite, its module tests and the Quillog tool.
#
#   make            build everything (parallel: make -j$(nproc)), a line per
#                   step; make V=1 prints the commands instead
#   make test       build, then run every test (tests/run)
#   make install    install the tools (PREFIX, default /usr/local)
#   make clean      remove what the build made, but the reports and logs
#                   of the suite's runs (build/suite-logs)
#   make distclean  remove those too
#
# The units are listed in modules.mk; rules.mk holds the rules that turn
# them into one shared library each, and this file names the executables.

PREFIX ?= /usr/local

include modules.mk
include rules.mk

SUITE_EXE := $(BIN)/ggsn-suite
TEST_EXE  := $(BIN)/module-tests
$(eval $(call executable,$(SUITE_EXE),$(SUITE_LIBS)))
$(eval $(call executable,$(TEST_EXE),$(SUITE_LIBS) $(TEST_LIBS)))
ALL_TARGETS += $(SUITE_EXE) $(TEST_EXE)

include tools/quillog/build.mk

.PHONY: test install

# every target is known by now
libs: $(ALL_TARGETS)

test: all
	tests/run

install: all $(INSTALL_TARGETS)
