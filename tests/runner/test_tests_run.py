#!/usr/bin/env python3
"""tests/run beside another in the same tree: each clears the logs of the
modules it runs (build/test-logs/<module>), so the second waits for the
first, and says so, instead of removing what the first still writes.
Here the first is this test, holding the tree's lock as a running tests/run
does, in a build directory of its own (its bin/ the real one). Prints TAP
lines."""

import fcntl
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(os.environ.get("BUILD_DIR", os.path.join(ROOT, "build")))
HOLD = 2.0


def check(label, problems):
    print(("ok - " + label) if not problems else ("not ok - %s: %s" % (label, "; ".join(problems))))


def main():
    with tempfile.TemporaryDirectory() as build:
        os.symlink(os.path.join(BUILD, "bin"), os.path.join(build, "bin"))
        logs = os.path.join(build, "test-logs")
        os.makedirs(logs)
        with open(os.path.join(logs, ".lock"), "a+") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            lock.write("4711")
            lock.flush()
            began = time.monotonic()
            second = subprocess.Popen([sys.executable, os.path.join(ROOT, "tests", "run"), "Misc_Helpers_Tests"],
                                      cwd=ROOT, env=dict(os.environ, BUILD_DIR=build), stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
            time.sleep(HOLD)
            ran = os.path.exists(os.path.join(logs, "Misc_Helpers_Tests"))
            fcntl.flock(lock, fcntl.LOCK_UN)
        try:
            out = second.communicate(timeout=120)[0].decode(errors="replace")
        except subprocess.TimeoutExpired:
            second.kill()
            out = "(hung)"
        took = time.monotonic() - began
        p = []
        if ran:
            p.append("it cleared and wrote the logs while the first ran")
        if "tests/run: waiting for the tests/run that runs in this tree (pid 4711)" not in out:
            p.append("no line that says it waits: %r" % out[-300:])
        if took < HOLD or not out.rstrip().endswith("3 passed, 0 failed"):
            p.append("after %.1f s: %r" % (took, out[-300:]))
        check("a second tests/run in one tree waits for the first, and says so", p)


if __name__ == "__main__":
    main()
