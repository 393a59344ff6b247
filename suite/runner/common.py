"""Every part of suite/run shares this module. It knows where the tree, the
build and the executable are, and the module whose control part runs; it
prints a line, and the one-line error before anything ran.

The other modules read MODULE and say through this module (common.MODULE,
common.say), so that a test can set them once for all."""

import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(os.environ.get("BUILD_DIR", os.path.join(ROOT, "build")))
# The project's own tests name another executable and module (SUITE_EXE, SUITE_MODULE).
EXE = os.path.abspath(os.environ.get("SUITE_EXE") or os.path.join(BUILD, "bin", "ggsn-suite"))
MODULE = os.environ.get("SUITE_MODULE") or "Pelrimo"
# suite/run itself, which runs again inside the stand-in's namespace
ENTRY = os.path.join(ROOT, "suite", "run")
# the module's test case that deletes what the test cases left at the
# gateway, which a named run gets after its last
CLEANUP_CASE = "TC_delete_left_behind"
# the register of the contexts held at the gateway, kept on disk by the
# executor as it changes (Pelrimo_Held.mp_held_file): at the end, what is left
HELD_FILE = "held-contexts.txt"
EXIT_FAILED, EXIT_NOT_RUN, EXIT_STOPPED = 1, 2, 3


class Fatal(Exception):
    """A one-line error before anything ran (exit status 2)."""


def say(text):
    # a closed terminal (SIGHUP) or reader must not turn the summary into a traceback
    try:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()
    except (OSError, ValueError):
        pass


def fail(msg):
    raise Fatal(msg)
