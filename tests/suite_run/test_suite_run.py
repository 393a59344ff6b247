#!/usr/bin/env python3
"""suite/run on a tiny suite of its own (Suite_Run_Fixture in the
module-test executable), in a private network namespace: the lines it
prints as test cases end, the JUnit report, and the stop of a run that
outlives its bound. Prints TAP lines."""

import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(os.environ.get("BUILD_DIR", os.path.join(ROOT, "build")))
LOGS = os.path.join(BUILD, "test-logs", "suite_run")
ROW_RE = re.compile(r"^\[(\d+)/(\d+|\?)\]\s+(TC_\w+)\s+(\w+)\s+\d+\.\d s(?: \((.*)\))?$")
# a hung run must end long before this; only a guard against a stuck test
HANG_GUARD = 120

FAIL_REASON = "answer <late> & 'wrong'"
ERROR_TEXT = 'str2int(), which is "no answer"'


def run(name, hang, options, names):
    """suite/run's output, exit status and log directory."""
    logdir = os.path.join(LOGS, name)
    shutil.rmtree(logdir, ignore_errors=True)
    os.makedirs(logdir)
    cfg = os.path.join(logdir, "fixture.cfg")
    with open(cfg, "w") as f:
        f.write("[MODULE_PARAMETERS]\n")
        if hang:
            f.write("Suite_Run_Fixture.mp_hang := 1000.0\n")
        f.write("[LOGGING]\nConsoleMask := ERROR | WARNING | TESTCASE | VERDICTOP | USER\n")
    env = dict(os.environ, BUILD_DIR=BUILD, SUITE_EXE=os.path.join(BUILD, "bin", "module-tests"),
               SUITE_MODULE="Suite_Run_Fixture", SUITE_LOG_DIR=os.path.join(logdir, "run"))
    cmd = ["unshare", "-n", "sh", "-c", 'ip link set lo up && exec "$@"', "sh",
           os.path.join(ROOT, "suite", "run")] + options + [cfg] + names
    try:
        p = subprocess.run(cmd, cwd=ROOT, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           stdin=subprocess.DEVNULL, timeout=HANG_GUARD)
        return p.stdout.decode(errors="replace"), p.returncode, env["SUITE_LOG_DIR"]
    except subprocess.TimeoutExpired as e:
        return (e.stdout or b"").decode(errors="replace") + "\n(hung)", None, env["SUITE_LOG_DIR"]


def rows(out):
    """The lines printed as test cases ended (not the summary's copies)."""
    return [m.groups() for m in map(ROW_RE.match, out.splitlines()) if m]


def left_behind(logdir):
    """Processes still working in the run's directory: ttcn3_start and all
    it starts (MC, HC, MTC, PTCs) run there."""
    out = []
    for d in os.listdir("/proc"):
        try:
            if d.isdigit() and os.readlink("/proc/%s/cwd" % d) == logdir:
                out.append(d)
        except OSError:
            pass
    return out


def check(label, problems):
    print(("ok - " + label) if not problems else ("not ok - %s: %s" % (label, "; ".join(problems))))


def test_control_part(out, rc, logdir):
    p = []
    got = rows(out)
    want = [("1", "4", "TC_pass", "pass"), ("2", "4", "TC_fail", "fail"),
            ("3", "4", "TC_error", "error"), ("4", "4", "TC_hang", "pass")]
    if [g[:4] for g in got] != want:
        p.append("rows %s" % got)
    else:
        if got[0][4] is not None:
            p.append("a reason for pass: %s" % got[0][4])
        if FAIL_REASON not in (got[1][4] or ""):
            p.append("fail reason %r" % got[1][4])
        if ERROR_TEXT not in (got[2][4] or ""):
            p.append("error without the runtime's error text: %r" % got[2][4])
    if rc != 1:
        p.append("exit status %s" % rc)
    if "4 test cases: 2 pass, 1 fail, 1 error" not in out:
        p.append("no summary")
    check("control part: one line per test case as it ends, with [i/N] from the announcement", p)

    p = []
    path = os.path.join(logdir, "junit.xml")
    if "junit: " + path not in out:
        p.append("path not printed")
    try:
        suite = ET.parse(path).getroot()
    except (OSError, ET.ParseError) as e:
        check("control part: JUnit report", ["unreadable: %s" % e])
        return
    for attr, value in (("tests", "4"), ("failures", "1"), ("errors", "1")):
        if suite.get(attr) != value:
            p.append("%s=%s" % (attr, suite.get(attr)))
    cases = {c.get("name"): c for c in suite.iter("testcase")}
    if sorted(cases) != ["TC_error", "TC_fail", "TC_hang", "TC_pass"]:
        p.append("test cases %s" % sorted(cases))
    else:
        if len(cases["TC_pass"]) != 0:
            p.append("TC_pass has %s" % [c.tag for c in cases["TC_pass"]])
        failure = cases["TC_fail"].find("failure")
        if failure is None or FAIL_REASON not in failure.text:
            p.append("TC_fail: no failure with the reason")
        error = cases["TC_error"].find("error")
        if error is None or ERROR_TEXT not in error.text:
            p.append("TC_error: no error with the runtime's text")
    if [f for f in os.listdir(logdir) if f.startswith("junit-")]:
        p.append("leftover plugin files")
    check("control part: JUnit report with a pass, a fail with its reason and an error", p)


def test_stopped(label, out, rc, logdir, want_rows, bound_words):
    p = []
    if rc is None:
        p.append("suite/run itself hung")
    elif rc != 3:
        p.append("exit status %s" % rc)
    if [g[:4] for g in rows(out)] != want_rows:
        p.append("rows %s" % rows(out))
    stop = [l for l in out.splitlines() if l.startswith("suite/run: stopped the run")]
    if not stop or "TC_hang had been running" not in stop[0] or bound_words not in stop[0]:
        p.append("stop message %s" % stop)
    if "junit: none" not in out:
        p.append("a JUnit report claimed")
    left = left_behind(logdir)
    if left:
        p.append("processes left behind: %s" % left)
    check(label, p)


def main():
    exe = os.path.join(BUILD, "bin", "module-tests")
    if not os.access(exe, os.X_OK):
        print("not ok - suite/run: %s missing (make)" % exe)
        return
    runs = {
        "control": (False, [], []),
        "control-hang": (True, ["--margin=2"], []),
        "named": (False, [], ["TC_fail", "Suite_Run_Fixture.TC_pass"]),
        "named-hang": (True, ["--margin=1", "--case-allowance=2"], ["TC_pass", "TC_hang"]),
    }
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(runs)) as pool:
        results = dict(zip(runs, pool.map(lambda n: run(n, *runs[n]), runs)))

    test_control_part(*results["control"])
    test_stopped("control part outliving the announced sum: stopped, nothing left running",
                 *results["control-hang"],
                 [("1", "4", "TC_pass", "pass"), ("2", "4", "TC_fail", "fail"), ("3", "4", "TC_error", "error")],
                 "guard timers' sum of 3 s + 2 s (--margin)")
    out, rc, _ = results["named"]
    got = [g[:4] for g in rows(out)]
    check("named test cases: N is their count",
          [] if got == [("1", "2", "TC_fail", "fail"), ("2", "2", "TC_pass", "pass")] and rc == 1
          else ["rows %s, exit status %s" % (got, rc)])
    test_stopped("named test case outliving its allowance: stopped, nothing left running",
                 *results["named-hang"], [("1", "2", "TC_pass", "pass")],
                 "2 named test cases x 2 s (--case-allowance) + 1 s (--margin)")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
