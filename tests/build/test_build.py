#!/usr/bin/env python3
"""The build rules (rules.mk) on a small project of their own
(tests/build/fixture: a TTCN-3 module and its C++ function), built in a
copy in a temporary directory: a deleted generated file is made again, a
changed flag rebuilds what it affects and nothing else, and a build with
nothing changed does nothing. The build prints a line per step, V=1 the
commands; the compilers' warnings and errors show either way, but not the
warnings of generated headers in the units that include them nor the
TTCN-3 compiler's warnings of inadequate template restrictions. make
clean keeps the reports and logs of the suite's runs (build/suite-logs)
and says so; make distclean removes them too. Prints TAP lines."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FIXTURE = os.path.join(ROOT, "tests", "build", "fixture")
RULES = os.path.join(ROOT, "rules.mk")
# what a step of the quiet build prints: the compiler run, or the file written
STEP_RE = re.compile(r"^  (TTCN)  |^  (?:CXX|LIB|LINK)\s+(build/\S+)$", re.M)
# a command line of the build (V=1)
COMMAND_RE = re.compile(r"^(?:g\+\+|cd build/gen && \S+ compiler) ", re.M)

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
        steps.add("compiler" if m.group(1) else m.group(2))
    return p.returncode, out, steps


def short(out):
    return out.strip()[-400:].replace("\n", " | ")


def edit(work, path, old, new):
    """Replaces old by new in the copy's file; returns the original text."""
    full = os.path.join(work, path)
    with open(full) as f:
        text = f.read()
    with open(full, "w") as f:
        f.write(text.replace(old, new))
    return text


def restore(work, path, text):
    with open(os.path.join(work, path), "w") as f:
        f.write(text)


NATIVE_SRC = "fix/Fix_Native.cc"
TTCN_SRC = "fix/Fix_Types.ttcn"
RETURN = "\treturn i * 2;"
# (what, file, text replaced, new text, make variables, check of (rc, out) giving the problems)
OUTPUT_CASES = [
    ("V=1: the commands, no step lines", NATIVE_SRC, RETURN, RETURN + " ", ["V=1"],
     lambda rc, out: (["no command for the object"] if "-c -o " + NATIVE_OBJ not in out else []) +
     (["a step line"] if STEP_RE.search(out) else [])),
    ("a compiler warning shows in the quiet build", NATIVE_SRC, RETURN, "\tint unused;\n" + RETURN, [],
     lambda rc, out: (["no warning"] if "warning: unused variable" not in out else []) +
     (["a command line"] if COMMAND_RE.search(out) else [])),
    ("a compiler error shows and fails the build", NATIVE_SRC, RETURN, "\treturn i *;", [],
     lambda rc, out: (["exit status 0"] if rc == 0 else []) +
     (["no error line"] if not re.search(r"Fix_Native\.cc:\d+:\d+: error: ", out) else []) +
     (["make does not name the object"] if NATIVE_OBJ not in out.split("error:")[-1] else [])),
    # a template parameter passed on where a restriction applies draws the
    # warning left out; an unused return value one that shows, with where
    ("TTCN-3 warnings: inadequate restrictions left out, others shown where they stand", TTCN_SRC,
     "testcase TC_twice() runs on Fix_CT {",
     "template integer t_i(template integer i) := i;\n"
     "function f_p(template integer i) { var template (present) integer p := t_i(i); }\n"
     "function f_one() return integer { return 1; }\n"
     "testcase TC_twice() runs on Fix_CT {\n\tf_one();", [],
     lambda rc, out: (["inadequate restriction shown"] if "Inadequate restriction" in out else []) +
     (["unused value not shown"] if "warning: The value returned by function" not in out else []) +
     (["no context"] if "In testcase definition `TC_twice'" not in out else []) +
     (["make failed: " + short(out)] if rc != 0 else [])),
    ("a TTCN-3 error shows and fails the build", TTCN_SRC, "setverdict(fail);", "setverdict(fial);", [],
     lambda rc, out: (["exit status 0"] if rc == 0 else []) +
     (["no error line"] if not re.search(r"Fix_Types\.ttcn:[\d.-]+: error: ", out) else [])),
]


def check_clean(work):
    report = os.path.join(work, "build", "suite-logs", "20240102-030405-1", "junit.xml")
    os.makedirs(os.path.dirname(report))
    with open(report, "w") as f:
        f.write("<testsuites/>\n")
    rc, out, _ = make(work, ["clean"])
    left = sorted(os.listdir(os.path.join(work, "build"))) if os.path.isdir(os.path.join(work, "build")) else []
    problems = [] if rc == 0 and left == ["suite-logs"] and os.path.isfile(report) else [
        "exit status %d, left %s" % (rc, left)]
    if "kept  build/suite-logs" not in out or "make distclean" not in out:
        problems.append("it does not say so: " + short(out))
    print(("ok - " if not problems else "not ok - ") + "make clean keeps the reports of the suite's runs, and says "
          "so and how to remove them too" + (": " + "; ".join(problems) if problems else ""))
    rc, out, _ = make(work, ["distclean"])
    print(("ok - " if rc == 0 and not os.path.exists(os.path.join(work, "build")) else "not ok - ") +
          "make distclean removes the reports too")


def main():
    work = tempfile.mkdtemp(prefix="build-test-")
    try:
        shutil.copytree(FIXTURE, work, dirs_exist_ok=True)
        rc, out, steps = make(work, [])
        if rc != 0 or not os.path.isfile(os.path.join(work, EXE)):
            print("not ok - fixture builds: %s" % short(out))
            return
        print("ok - fixture builds")
        problems = ["%s not shown" % s for s in ["compiler", TTCN_OBJ, NATIVE_OBJ, TTCN_LIB, EXE] if s not in steps]
        problems += ["a command line"] if COMMAND_RE.search(out) else []
        problems += ["a warning: " + short(out)] if "warning" in out else []
        print(("ok - " if not problems else "not ok - ") + "quiet by default: a line per step, no commands, "
              "no warning of the generated header" + (": " + "; ".join(problems) if problems else ""))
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
        for what, path, old, new, variables, judge in OUTPUT_CASES:
            original = edit(work, path, old, new)
            rc, out, _ = make(work, variables)
            problems = judge(rc, out)
            restore(work, path, original)
            rc, out, _ = make(work, [])
            if rc != 0:
                problems.append("no build after the change was undone: " + short(out))
            print(("ok - " + what) if not problems else ("not ok - %s: %s" % (what, "; ".join(problems))))
        check_clean(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    sys.stdout.flush()


if __name__ == "__main__":
    main()
