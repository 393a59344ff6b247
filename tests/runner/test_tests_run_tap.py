#!/usr/bin/env python3
"""tests/run's reading of a script test's TAP lines and its closing line:
a skipped test is counted as skipped, not as passed, and the closing line
says how many there were. Prints TAP lines."""

import contextlib
import importlib.machinery
import importlib.util
import io
import os
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def load_tests_run():
    loader = importlib.machinery.SourceFileLoader("tests_run", os.path.join(ROOT, "tests", "run"))
    spec = importlib.util.spec_from_loader("tests_run", loader)
    mod = importlib.util.module_from_spec(spec)
    loader.exec_module(mod)
    return mod


def check(label, problems):
    print(("ok - " + label) if not problems else ("not ok - %s: %s" % (label, "; ".join(problems))))


# lines a script test prints, and what tests/run makes of them:
# (rows as (test, "pass" | "skip" | "fail"), closing line)
CASES = [
    ("a pass, a skip and a failure",
     ["ok - a", "ok - b # SKIP needs root", "not ok - c: broken"],
     [("t: a", "pass"), ("t: b", "skip"), ("t: c", "fail")], "1 passed, 1 failed, 1 skipped"),
    ("a skip in lower case, without a reason",
     ["ok 1 - a", "ok 2 - b # skip"], [("t: a", "pass"), ("t: b", "skip")], "1 passed, 0 failed, 1 skipped"),
    ("no skip: the closing line as before",
     ["ok - a", "not ok - b: x"], [("t: a", "pass"), ("t: b", "fail")], "1 passed, 1 failed"),
    ("a hash that is no directive", ["ok - a # 5 rounds"], [("t: a # 5 rounds", "pass")], "1 passed, 0 failed"),
]


def main():
    runner = load_tests_run()
    with tempfile.TemporaryDirectory() as d:
        for label, lines, want_rows, want_closing in CASES:
            script = os.path.join(d, "tap.py")
            with open(script, "w") as f:
                f.write("print(%r)\n" % "\n".join(lines))
            rows, _ = runner.run_tap("t", [sys.executable, script])
            counts = {"passed": 0, "failed": 0, "skipped": 0}
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                runner.print_rows(rows, None, counts)
            got = [(test, "pass" if problem is None else "skip" if isinstance(problem, runner.Skip) else "fail")
                   for test, problem in rows]
            p = []
            if got != want_rows:
                p.append("rows %s" % got)
            if runner.closing_line(counts) != want_closing:
                p.append("closing line %r" % runner.closing_line(counts))
            check("tests/run: %s" % label, p)


if __name__ == "__main__":
    main()
