#!/usr/bin/env python3
"""The build rules (rules.mk) on a small project of their own
(tests/build/fixture: a TTCN-3 module and its C++ function), built in a
copy in a temporary directory: a deleted generated file is made again, a
changed flag rebuilds what it affects and nothing else, and a build with
nothing changed does nothing. Prints TAP lines."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FIXTURE = os.path.join(ROOT, "tests", "build", "fixture")
RULES = os.path.join(ROOT, "rules.mk")
# what a step of the build prints: the compiler run, or the file written
STEP_RE = re.compile(r"(?:^|\s)(compiler) |-o (build/\S+)")

GEN_CC = "build/gen/Fix_Types.cc"
GEN_HH = "build/gen/Fix_Types.hh"
TTCN_OBJ = "build/obj/fix/Fix_Types.o"
NATIVE_OBJ = "build/obj/fix/Fix_Native.o"
TTCN_LIB = "build/fix/libFix_Types.so"
NATIVE_LIB = "build/fix/libFix_Native.so"
EXE = "build/bin/fixture"

# (what, files removed first, make variables, steps that must run, steps that must not)
CASES = [
    ("nothing changed: nothing done", [], [], [], ["compiler", TTCN_OBJ, NATIVE_OBJ, EXE]),
    ("a deleted generated source is made again", [GEN_CC], [],
     ["compiler", TTCN_OBJ, EXE], [NATIVE_OBJ]),
    ("a deleted generated header is made again", [GEN_HH], [],
     ["compiler", NATIVE_OBJ], []),
    ("NATIVE_CXXFLAGS changed: the native unit again", [], ["NATIVE_CXXFLAGS=-O0 -fPIC"],
     [NATIVE_OBJ, NATIVE_LIB, EXE], ["compiler", TTCN_OBJ]),
    ("the same NATIVE_CXXFLAGS again: nothing done", [], ["NATIVE_CXXFLAGS=-O0 -fPIC"],
     [], ["compiler", TTCN_OBJ, NATIVE_OBJ, EXE]),
    ("back to the default flags: the native unit again", [], [], [NATIVE_OBJ], [TTCN_OBJ]),
    ("GEN_CXXFLAGS changed: the generated unit again", [], ["GEN_CXXFLAGS=-O0 -fPIC -w"],
     [TTCN_OBJ, TTCN_LIB, EXE], ["compiler", NATIVE_OBJ]),
    ("COMPILER_FLAGS changed: translated and compiled again", [],
     ["GEN_CXXFLAGS=-O0 -fPIC -w", "COMPILER_FLAGS="], ["compiler", TTCN_OBJ], [NATIVE_OBJ]),
    ("CXX changed: everything compiled and linked again", [],
     ["GEN_CXXFLAGS=-O0 -fPIC -w", "COMPILER_FLAGS=", "CXX=g++ -pipe"],
     [TTCN_OBJ, NATIVE_OBJ, TTCN_LIB, NATIVE_LIB, EXE], []),
]


def make(work, variables):
    p = subprocess.run(["make", "--no-print-directory", "RULES=" + RULES] + variables, cwd=work,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=300)
    out = p.stdout.decode(errors="replace")
    steps = set()
    for m in STEP_RE.finditer(out):
        steps.add(m.group(1) or m.group(2))
    return p.returncode, out, steps


def main():
    work = tempfile.mkdtemp(prefix="build-test-")
    try:
        shutil.copytree(FIXTURE, work, dirs_exist_ok=True)
        rc, out, _ = make(work, [])
        if rc != 0 or not os.path.isfile(os.path.join(work, EXE)):
            print("not ok - fixture builds: %s" % out.strip()[-500:].replace("\n", " | "))
            return
        print("ok - fixture builds")
        for what, removed, variables, must, must_not in CASES:
            for f in removed:
                os.remove(os.path.join(work, f))
            rc, out, steps = make(work, variables)
            problems = []
            if rc != 0:
                problems.append("make failed: " + out.strip()[-300:].replace("\n", " | "))
            problems += ["%s not rebuilt" % s for s in must if s not in steps]
            problems += ["%s rebuilt" % s for s in must_not if s in steps]
            problems += ["%s missing" % f for f in removed if not os.path.isfile(os.path.join(work, f))]
            print(("ok - " + what) if not problems else ("not ok - %s: %s" % (what, "; ".join(problems))))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    sys.stdout.flush()


if __name__ == "__main__":
    main()
