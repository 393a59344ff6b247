#!/usr/bin/env python3
"""suite/run on a tiny suite of its own (Suite_Run_Fixture in the
module-test executable), in a private network namespace: the lines it
prints as test cases end, the JUnit report (checked against junit.xsd with
xmllint, for every verdict and for hostile reason texts), the user
mistakes it names in one line, the stop of a run that outlives its bound
or gets a signal (nothing of the run left running), and the handling of
the logs. Prints TAP lines."""

import concurrent.futures
import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from suite_run_module import load_run  # noqa: E402
BUILD = os.path.abspath(os.environ.get("BUILD_DIR", os.path.join(ROOT, "build")))
LOGS = os.path.join(BUILD, "test-logs", "suite_run")
XSD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "junit.xsd")
ROW_RE = re.compile(r"^\[(\d+)/(\d+|\?)\]\s+(TC_\w+)\s+(\w+)\s+\d+\.\d s(?: \((.*)\))?$")
# a hung run must end long before this; only a guard against a stuck test
HANG_GUARD = 120

FAIL_REASON = "answer <late> & 'wrong'"
# as the report writes it: the runtime's quoting of the charstring undone
INCONC_REASON = 'banner ]]> <b>&amp; "q" \\x01 end'
ERROR_TEXT = 'str2int(), which is "no answer"'
PORT_WARNING = "Test port parameter frob is not supported on port P."


def fixture_env(logdir, **extra):
    env = dict(os.environ, BUILD_DIR=BUILD, SUITE_EXE=os.path.join(BUILD, "bin", "module-tests"),
               SUITE_MODULE="Suite_Run_Fixture")
    env.pop("SUITE_LOG_DIR", None)
    if logdir:
        env["SUITE_LOG_DIR"] = logdir
    env.update(extra)
    return env


def fixture_cfg(logdir, hang=False, extra=""):
    cfg = os.path.join(logdir, "fixture.cfg")
    with open(cfg, "w") as f:
        f.write("[MODULE_PARAMETERS]\n")
        if hang:
            f.write("Suite_Run_Fixture.mp_hang := 1000.0\n")
        f.write("[LOGGING]\nConsoleMask := ERROR | WARNING | TESTCASE | VERDICTOP | USER\n")
        f.write(extra)
    return cfg


def netns(cmd):
    return ["unshare", "-n", "sh", "-c", 'ip link set lo up && exec "$@"', "sh"] + cmd


def run(name, hang, options, names, extra="", with_cfg=True):
    """suite/run's output, exit status and log directory."""
    logdir = os.path.join(LOGS, name)
    shutil.rmtree(logdir, ignore_errors=True)
    os.makedirs(logdir)
    cfg = [fixture_cfg(logdir, hang, extra)] if with_cfg else []
    env = fixture_env(os.path.join(logdir, "run"))
    cmd = netns([os.path.join(ROOT, "suite", "run")] + options + cfg + names)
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
    it starts (MC, HC, MTC, PTCs) and the stand-in run there."""
    out = []
    for d in os.listdir("/proc"):
        try:
            if d.isdigit() and os.readlink("/proc/%s/cwd" % d) == logdir:
                with open("/proc/%s/cmdline" % d, "rb") as f:
                    out.append("%s %s" % (d, f.read().replace(b"\0", b" ").decode(errors="replace")[:60]))
        except OSError:
            pass
    return out


def check(label, problems):
    print(("ok - " + label) if not problems else ("not ok - %s: %s" % (label, "; ".join(problems))))


# --- the JUnit report ----------------------------------------------------------

def validate(path):
    """Problems of a JUnit report: against the schema, then as parsed."""
    p = subprocess.run(["xmllint", "--noout", "--schema", XSD, path], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT)
    if p.returncode != 0:
        return None, ["xmllint: " + p.stdout.decode(errors="replace").strip().replace("\n", " | ")[:400]]
    return ET.parse(path).getroot(), []


def report_cases(root):
    """{name: (child tag or None, message)} of a parsed report."""
    out = {}
    for c in root.iter("testcase"):
        child = list(c)[0] if len(c) else None
        out[c.get("name")] = (child.tag if child is not None else None,
                              child.get("message") if child is not None else None)
    return out


def test_report_texts(run_mod):
    """Every verdict, and reasons a peer may have put anything into, as
    the console brings them (bytes): the report is valid and each reason
    reads back as it was printed."""
    hostile = [
        ("CDATA end", b"VTY banner ]]> here", "VTY banner ]]> here"),
        ("markup", b"<reason a=\"1\">&amp; &lt;</reason>", '<reason a="1">&amp; &lt;</reason>'),
        ("quotes", b"it's \"quoted\"", "it's \"quoted\""),
        ("control characters", b"bell \x07 nul \x00 esc \x1b[0m tab\tend", None),
        ("not UTF-8", b"octets \xff\xfe\xc3( end", "octets \\xff\\xfe\\xc3( end"),
        ("UTF-8", "Grüße ✓".encode(), "Grüße ✓"),
        # a charstring as the runtime writes it: quoted, escaped, char() for what it does not print
        ("the runtime's quoting", b'"VTY command \\"mtu 1400 apply\\" failed:\\n\\\\ " & char(0, 0, 0, 7) & '
         b'" " & char(0, 0, 0, 195) & char(0, 0, 0, 188)', 'VTY command "mtu 1400 apply" failed:\n\\ \\x07 \u00fc'),
        ("quotes within other text", b'pre "line1\\nline2" post', 'pre "line1\\nline2" post'),
    ]
    with tempfile.TemporaryDirectory() as d:
        opts = run_mod.options.parse_args(["x.cfg"] + ["TC_%d" % i for i in range(len(hostile) + 5)])
        progress = run_mod.progress.Progress(opts, 0.0)
        verdicts = ["pass", "fail", "inconc", "none", "error"] + ["fail", "error", "inconc"] * 3
        saved = run_mod.common.say
        run_mod.common.say = lambda text: None
        try:
            for i, verdict in enumerate(verdicts[:len(hostile) + 5]):
                reason = b"" if i < 5 and verdict in ("pass", "none") else (
                    hostile[i - 5][1] if i >= 5 else b"plain " + verdict.encode())
                progress.take(run_mod.console.parse("MTC@host: Test case TC_%d started." % i), 1.0)
                line = b"MTC@host: Test case TC_%d finished. Verdict: %s" % (i, verdict.encode())
                if reason:
                    line += b" reason: " + reason
                progress.take(run_mod.console.parse(line.decode(errors="backslashreplace")), 2.0)
        finally:
            run_mod.common.say = saved
        path = run_mod.junit.write(
            os.path.join(d, "junit.xml"), "M.cfg", "M.cfg", run_mod.report.report_cases(progress, "ended", None),
            "2024-01-02T03:04:05", "host", 1.5)
        root, p = validate(path)
        if root is not None:
            got = report_cases(root)
            want_tag = {"pass": None, "fail": "failure", "error": "error", "inconc": "skipped", "none": "failure"}
            for i, verdict in enumerate(verdicts[:len(hostile) + 5]):
                tag, message = got.get("TC_%d" % i, ("missing", None))
                if tag != want_tag[verdict]:
                    p.append("TC_%d (%s) as %s" % (i, verdict, tag))
                if i >= 5:
                    label, _, want = hostile[i - 5]
                    if want is not None and message != want:
                        p.append("%s: message %r" % (label, message))
                    if want is None and (not message or "\\x07" not in message or "\\x00" not in message):
                        p.append("%s: message %r" % (label, message))
                elif verdict == "none" and message != "no verdict set":
                    p.append("none: message %r" % message)
            suite = root.find("testsuite")
            counts = {k: suite.get(k) for k in ("tests", "failures", "errors", "skipped")}
            if counts != {"tests": "13", "failures": "5", "errors": "4", "skipped": "3"}:
                p.append("counts %s" % counts)
    check("JUnit report: each verdict (none a failure, \"no verdict set\") and hostile reason texts (CDATA end, "
          "markup, quotes, control characters, non-UTF-8 octets, the runtime's quoting) fit the schema and read back "
          "as the text they are", p)


def test_named_as_the_executor_takes_them(results):
    """MODULE.control runs the control part, MODULE.* every test case of
    the module in the executable's order, as the executor takes them."""
    out, rc, _ = results["control-by-name"]
    got = [g[:4] for g in rows(out)]
    want = [("1", "6", "TC_pass", "pass"), ("2", "6", "TC_hang", "pass"), ("3", "6", "TC_fail", "fail"),
            ("4", "6", "TC_inconc", "inconc"), ("5", "6", "TC_none", "none"), ("6", "6", "TC_error", "error")]
    check("Suite_Run_Fixture.control runs the control part", [] if got == want and rc == 1 else
          ["rows %s, exit status %s: %r" % (got, rc, out[-300:])])
    out, rc, _ = results["all-by-pattern"]
    got = [g[2] for g in rows(out)]
    n = {g[1] for g in rows(out)}
    check("'Suite_Run_Fixture.*' runs every test case of the module", [] if got == FIXTURE_CASES and rc == 1 and
          n == {str(len(FIXTURE_CASES))} else ["rows %s of %s, exit status %s: %r" % (got, n, rc, out[-300:])])


def test_console_mask(results):
    """A configuration whose ConsoleMask lacks TESTCASE and USER, for every
    component or for the MTC alone: suite/run adds them, and the run reads
    as it ran."""
    for name, label in (("console-mask", "for every component"), ("console-mask-mtc", "for the MTC")):
        out, rc, _ = results[name]
        got = [g[2:4] for g in rows(out)]
        check("a ConsoleMask %s without TESTCASE and USER: suite/run adds them" % label,
              [] if got == [("TC_pass", "pass"), ("TC_fail", "fail")] and rc == 1 and
              "1 of 2 test cases pass, 1 fail" in out.splitlines()
              else ["rows %s, exit status %s: %r" % (got, rc, out[-300:])])
    out, rc, _ = results["allowance-warning"]
    lines = out.splitlines()
    want = "suite/run: warning: TC_left_on_error may wait 100 s of its own, more than its --case-allowance of 2 s"
    first_row = [i for i, l in enumerate(lines) if ROW_RE.match(l)]
    check("a named test case that may wait longer than --case-allowance: warned of before it starts",
          [] if want in lines and first_row and lines.index(want) < first_row[0] and rc == 0
          else ["exit status %s: %r" % (rc, out[-400:])])


def test_control_part(out, rc, logdir):
    p = []
    got = rows(out)
    want = [("1", "6", "TC_pass", "pass"), ("2", "6", "TC_hang", "pass"), ("3", "6", "TC_fail", "fail"),
            ("4", "6", "TC_inconc", "inconc"), ("5", "6", "TC_none", "none"), ("6", "6", "TC_error", "error")]
    if [g[:4] for g in got] != want:
        p.append("rows %s" % got)
    else:
        if got[0][4] is not None:
            p.append("a reason for pass: %s" % got[0][4])
        if FAIL_REASON not in (got[2][4] or ""):
            p.append("fail reason %r" % got[2][4])
        if ERROR_TEXT not in (got[5][4] or ""):
            p.append("error without the runtime's error text: %r" % got[5][4])
    if rc != 1:
        p.append("exit status %s" % rc)
    lines = out.splitlines()
    if not lines or lines[0] != ("suite/run: running 6 test cases; stopped if not done within 2 min 5 s "
                                 "(guard timers 5 s + --margin 120 s)"):
        p.append("first line %r" % (lines[:1]))
    if "2 of 6 test cases pass, 1 fail, 1 inconc, 1 none, 1 error" not in lines:
        p.append("no summary")
    check("control part: the bound first, one line per test case as it ends, with [i/N] from the "
          "announcement, then the summary", p)

    p = []
    first = [i for i, l in enumerate(lines) if l == "suite/run: warning: " + PORT_WARNING]
    row1 = [i for i, l in enumerate(lines) if ROW_RE.match(l)]
    if len(first) != 1 or not row1 or first[0] > row1[0]:
        p.append("warning lines %s, first row at %s" % (first, row1[:1]))
    if "      6 x " + PORT_WARNING not in lines:
        p.append("no count in the summary: %s" % [l for l in lines if "x Test" in l])
    check("a test port parameter no port takes: its warning once, before the first test case's line, "
          "and how often it came in the summary", p)

    p = []
    path = os.path.join(logdir, "junit.xml")
    if "junit: " + path not in out:
        p.append("path not printed")
    root, problems = validate(path)
    p += problems
    if root is not None:
        suite = root.find("testsuite")
        for attr, value in (("tests", "6"), ("failures", "2"), ("errors", "1"), ("skipped", "1"),
                            ("name", "Suite_Run_Fixture.fixture")):
            if suite.get(attr) != value:
                p.append("%s=%s" % (attr, suite.get(attr)))
        if not suite.get("hostname") or not suite.get("timestamp"):
            p.append("no host name or time stamp")
        if {c.get("classname") for c in suite.iter("testcase")} != {"Suite_Run_Fixture.fixture"}:
            p.append("class names %s" % {c.get("classname") for c in suite.iter("testcase")})
        got = report_cases(root)
        want = {"TC_pass": (None, None), "TC_hang": (None, None), "TC_none": ("failure", "no verdict set")}
        for name, value in want.items():
            if got.get(name) != value:
                p.append("%s: %s" % (name, got.get(name)))
        for name, tag, text in (("TC_fail", "failure", FAIL_REASON), ("TC_inconc", "skipped", INCONC_REASON),
                                ("TC_error", "error", ERROR_TEXT)):
            if got.get(name, (None,))[0] != tag or text not in (got[name][1] or ""):
                p.append("%s: %s" % (name, got.get(name)))
    if [f for f in os.listdir(logdir) if f.startswith("junit-")]:
        p.append("leftover plugin files")
    check("control part: JUnit report fits the schema; fail a failure, error an error, inconc skipped, none a "
          "failure \"no verdict set\", each with its reason as text; class name with the configuration", p)

    p = []
    names = os.listdir(logdir)
    if [n for n in names if n.endswith(".log")]:
        p.append("uncompressed logs %s" % [n for n in names if n.endswith(".log")])
    if not any(n.endswith(".log.gz") and "TC_fail" in n and "mtc" in n for n in names):
        p.append("no compressed log of TC_fail's MTC: %s" % names)
    if "compressed)" not in out:
        p.append("the logs line does not say so")
    check("logs: one runtime log per component and test case, compressed once the run has ended", p)


def check_not_run(got, out, names, why):
    """Problems with the test cases that did not run: each its own error in
    the report with why, none lumped together, and the console's summary
    names them."""
    p = []
    for name in names:
        tag, message = got.get(name, ("missing", None))
        if tag != "error" or not (message or "").startswith("did not run: " + why):
            p.append("report: %s %s" % (name, (tag, message)))
    lumped = [n for n in got if not n.startswith("TC_")]
    if lumped:
        p.append("report: entries %s" % lumped)
    if names and "  did not run: " + " ".join(names) not in out.splitlines():
        p.append("the summary does not name %s" % names)
    return p


def test_stopped(label, out, rc, logdir, want_rows, bound_words, want_status=3, stop_words="stopped the run",
                 not_run=()):
    p = []
    if rc is None:
        p.append("suite/run itself hung")
    elif rc != want_status:
        p.append("exit status %s" % rc)
    if [g[:4] for g in rows(out)] != want_rows:
        p.append("rows %s" % rows(out))
    stop = [l for l in out.splitlines() if l.startswith("suite/run: " + stop_words)]
    if not stop or "TC_hang had been running" not in stop[0] or bound_words not in stop[0]:
        p.append("stop message %s" % stop)
    if "Traceback" in out:
        p.append("a traceback")
    root, problems = validate(os.path.join(logdir, "junit.xml"))
    p += problems
    if root is not None:
        got = report_cases(root)
        for _, _, name, verdict in want_rows:
            if got.get(name, ("missing",))[0] != {"pass": None, "fail": "failure", "error": "error", "inconc": "skipped",
                                                       "none": "failure"}[verdict]:
                p.append("report: %s %s" % (name, got.get(name)))
        if got.get("TC_hang", ("missing",))[0] != "error" or "did not end" not in (got["TC_hang"][1] or ""):
            p.append("report: TC_hang %s" % (got.get("TC_hang"),))
        p += check_not_run(got, out, list(not_run), "the run was stopped at its bound")
    left = left_behind(logdir)
    if left:
        p.append("processes left behind: %s" % left)
    check(label, p)


# --- signals -------------------------------------------------------------------

def signalled(name, sig, group=False, standin=False, control=False):
    """A run that is signalled once its first test case has ended (or, with
    the stand-in, once its first test case started): output, exit status,
    log directory."""
    logdir = os.path.join(LOGS, name)
    shutil.rmtree(logdir, ignore_errors=True)
    os.makedirs(logdir)
    if standin:
        env = dict(os.environ, BUILD_DIR=BUILD, SUITE_LOG_DIR=os.path.join(logdir, "run"))
        cmd = [os.path.join(ROOT, "suite", "run"), "--standin", "TC_pdp4_act_deact", "TC_pdp6_act_deact"]
        wait_for = "suite/run: running"
    elif control:
        env = fixture_env(os.path.join(logdir, "run"))
        cmd = netns([os.path.join(ROOT, "suite", "run"), fixture_cfg(logdir, hang=True)])
        wait_for = "[1/6]"
    else:
        env = fixture_env(os.path.join(logdir, "run"))
        cmd = netns([os.path.join(ROOT, "suite", "run"), fixture_cfg(logdir, hang=True), "TC_pass", "TC_hang"])
        wait_for = "[1/2]"
    proc = subprocess.Popen(cmd, cwd=ROOT, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL, start_new_session=group)
    out = []
    deadline = time.monotonic() + HANG_GUARD
    for raw in proc.stdout:
        out.append(raw.decode(errors="replace"))
        if raw.decode(errors="replace").startswith(wait_for):
            break
    time.sleep(0.5)
    if group:
        # as a terminal's Ctrl-C: to every process of the foreground group
        os.killpg(proc.pid, sig)
    else:
        proc.send_signal(sig)
    try:
        rest, _ = proc.communicate(timeout=max(deadline - time.monotonic(), 1))
        out.append(rest.decode(errors="replace"))
        rc = proc.returncode
    except subprocess.TimeoutExpired:
        proc.kill()
        rc = None
    time.sleep(0.3)
    return "".join(out), rc, env["SUITE_LOG_DIR"]


# the fixture's control part, stopped in TC_hang: the test cases it did not reach
CONTROL_NOT_RUN = ["TC_fail", "TC_inconc", "TC_none", "TC_error"]


def test_signalled(label, sig, out, rc, logdir, standin=False, control=False):
    p = []
    if rc != 128 + sig:
        p.append("exit status %s" % rc)
    if "Traceback" in out:
        p.append("a traceback")
    name = signal.Signals(sig).name
    if "suite/run: stopped the run on %s" % name not in out:
        p.append("no stop line")
    if not re.search(r"^\d+ of %d test cases pass" % (6 if control else 2), out, re.M):
        p.append("no summary")
    if "junit: " + os.path.join(logdir, "junit.xml") not in out or "logs: " + logdir not in out:
        p.append("no paths")
    root, problems = validate(os.path.join(logdir, "junit.xml"))
    p += problems
    if root is not None:
        got = report_cases(root)
        cases = ("TC_pdp4_act_deact", "TC_pdp6_act_deact") if standin else ("TC_pass", "TC_hang")
        if control:
            cases += tuple(CONTROL_NOT_RUN)
            p += check_not_run(got, out, CONTROL_NOT_RUN, "interrupted by " + name)
        if sorted(got) != sorted(cases):
            p.append("report holds %s" % sorted(got))
        elif not any(tag == "error" and "interrupted by " + name in (msg or "") for tag, msg in got.values()):
            p.append("report: %s" % got)
        if not standin and got.get("TC_pass") != (None, None):
            p.append("report: TC_pass %s" % (got.get("TC_pass"),))
    left = left_behind(logdir)
    if left:
        p.append("processes left behind: %s" % left)
    if [f for f in os.listdir(logdir) if f.startswith("junit-")]:
        p.append("empty plugin files")
    check(label, p)


# --- a stopped run cleans up, or says what it left --------------------------------

# The pool test against a stand-in whose pool never runs out, stopped while
# it fills the pool: (name, signals to suite/run, the first some seconds
# after the run began, the next two seconds after it, when the Creates
# still unanswered at the first have been answered: what they created
# is listed too; options)
POOL_STOPS = [
    ("pool-sigint", [signal.SIGINT], []),
    ("pool-sigterm-twice", [signal.SIGTERM, signal.SIGTERM], []),
    ("pool-bound", [], ["--case-allowance=12", "--margin=1"]),
]
# a pool as large as the test case can fill in its time
ENDLESS_POOL = ["--standin-arg=--pool4=10.0.0.0/8", "--standin-arg=--pool-size=100000000"]
LEFT_LINE_RE = re.compile(r"^(\d+) contexts? left at the gateway, listed in (\S+)$", re.M)
STANDIN_LEFT_RE = re.compile(r"^stand-in: (\d+) PDP contexts? held at the end of the run(?: \(TEIC ([^)]*)\))?$", re.M)


def pool_stopped(name, sigs, options):
    """suite/run --standin TC_addr_pool_exhaustion stopped as POOL_STOPS
    says: output, exit status, log directory."""
    logdir = os.path.join(LOGS, name)
    shutil.rmtree(logdir, ignore_errors=True)
    os.makedirs(logdir)
    env = dict(os.environ, BUILD_DIR=BUILD, SUITE_LOG_DIR=os.path.join(logdir, "run"))
    proc = subprocess.Popen([os.path.join(ROOT, "suite", "run"), "--standin"] + ENDLESS_POOL + options +
                            ["TC_addr_pool_exhaustion"], cwd=ROOT, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    out = []
    for raw in proc.stdout:
        out.append(raw.decode(errors="replace"))
        if out[-1].startswith("suite/run: running"):
            break
    for i, sig in enumerate(sigs):
        if i == 0:
            time.sleep(8.0)
        else:
            # a second signal during the clean-up: once it has begun (on a
            # loaded host that takes longer than the stop's 0.2 s), not at
            # a fixed time after the first, which may still find Creates
            # in flight
            for raw in proc.stdout:
                out.append(raw.decode(errors="replace"))
                if out[-1].startswith("suite/run: deleting the "):
                    break
            time.sleep(0.2)
        proc.send_signal(sig)
    try:
        out.append(proc.communicate(timeout=HANG_GUARD * 3)[0].decode(errors="replace"))
    except subprocess.TimeoutExpired:
        proc.kill()
        out.append(proc.communicate()[0].decode(errors="replace") + "\n(hung)")
    time.sleep(0.3)
    return "".join(out), proc.returncode, env["SUITE_LOG_DIR"]


def test_pool_stopped(name, sigs, options, out, rc, logdir):
    p = []
    lines = out.splitlines()
    if "Traceback" in out:
        p.append("a traceback")
    left = left_behind(logdir)
    if left:
        p.append("processes left behind: %s" % left)
    how = "on %s" % sigs[0].name if sigs else "at its bound of"
    began = [l for l in lines if l.startswith("suite/run: stopping the run %s" % how)]
    if not began or "TC_addr_pool_exhaustion ends through its clean-up" not in began[0]:
        p.append("no line of the stop: %s" % [l for l in lines if l.startswith("suite/run:")])
    deleting = [l for l in lines if re.match(r"suite/run: deleting the \d+ contexts TC_addr_pool_exhaustion holds at "
                                             r"the gateway, within ", l)]
    if not deleting:
        p.append("no line of the deletion as it starts")
    standin = STANDIN_LEFT_RE.search(out)
    listed = LEFT_LINE_RE.search(out)
    if len(sigs) < 2:
        label = "the pool test against a stand-in whose pool never runs out, stopped %s: it ends through its " \
                "clean-up and nothing is left at the stand-in" % (("by " + sigs[0].name) if sigs else "at the bound")
        want = 128 + sigs[0] if sigs else 3
        why = "interrupted by %s" % sigs[0].name if sigs else "the run was stopped at its bound of"
        got = [r for r in rows(out) if r[2] == "TC_addr_pool_exhaustion"]
        if not got or got[0][3] != "error" or why not in (got[0][4] or ""):
            p.append("rows %s" % rows(out))
        if not standin or standin.group(1) != "0":
            p.append("the stand-in holds: %s" % (standin.group(0) if standin else "not said"))
        if listed or os.path.exists(os.path.join(logdir, "held-contexts.txt")):
            p.append("a list of what is left: %s" % (listed.group(0) if listed else "a file"))
    else:
        label = "the pool test stopped by a second %s during its clean-up: what is left at the stand-in is " \
                "listed, and the summary says how many" % sigs[1].name
        want = 128 + sigs[0]
        if not listed or not standin:
            p.append("the summary's lines %s, %s" % (listed and listed.group(0), standin and standin.group(0)))
        else:
            n, path, held = int(listed.group(1)), listed.group(2), int(standin.group(1))
            with open(path) as f:
                teids = {l.split()[1][2:] for l in f if l.strip() and not l.startswith("#")}
            shown = [t.strip() for t in (standin.group(2) or "").split(",") if t.strip() not in ("", "...")]
            # the list may hold what the gateway deleted but did not answer yet, never less
            if len(teids) != n or not held <= n <= held + 100 or n == 0 or not set(shown) <= teids:
                p.append("%d listed (%d lines), the stand-in holds %d, of them %s not listed" % (
                    n, len(teids), held, sorted(set(shown) - teids)))
        root, problems = validate(os.path.join(logdir, "junit.xml"))
        p += problems
        if root is not None:
            got = report_cases(root).get("TC_addr_pool_exhaustion", ("missing", None))
            if got[0] != "error" or "did not end: interrupted by %s" % sigs[0].name not in (got[1] or ""):
                p.append("report: %s" % (got,))
    if rc != want:
        p.append("exit status %s" % rc)
    check(label, p)


# --- kill -9: whatever suite/run starts ends with it -------------------------------

def environ_of(pid):
    try:
        with open("/proc/%d/environ" % pid, "rb") as f:
            return f.read().split(b"\0")
    except OSError:
        return []


def with_mark(mark):
    """The processes that carry the test's mark in their environment,
    as "pid command"."""
    out = []
    for d in os.listdir("/proc"):
        if d.isdigit() and ("TEST_KILL_MARK=" + mark).encode() in environ_of(int(d)):
            try:
                with open("/proc/%s/cmdline" % d, "rb") as f:
                    out.append("%s %s" % (d, f.read().replace(b"\0", b" ").decode(errors="replace")[:70]))
            except OSError:
                pass
    return out


# (name, what is killed: the suite/run started ("outer"), with --standin
# the one it runs in the namespace ("inner"))
KILLS = [
    ("kill-outer", "outer", True),
    ("kill-inner", "inner", True),
    ("kill-plain", "outer", False),
]


def killed(name, target, standin):
    """suite/run running the load test against the stand-in, or the
    fixture's hanging test case (its component spinning) without it,
    killed by SIGKILL a few seconds in: (the processes of the run still
    there a while after, the outer suite/run's exit status, log
    directory)."""
    logdir = os.path.join(LOGS, name)
    shutil.rmtree(logdir, ignore_errors=True)
    os.makedirs(logdir)
    mark = "%s-%d-%d" % (name, os.getpid(), time.monotonic_ns())
    if standin:
        env = dict(os.environ, BUILD_DIR=BUILD, SUITE_LOG_DIR=os.path.join(logdir, "run"), TEST_KILL_MARK=mark)
        cmd = [os.path.join(ROOT, "suite", "run"), "--standin", "TC_lots_of_concurrent_pdp_ctx"]
    else:
        env = dict(fixture_env(os.path.join(logdir, "run")), TEST_KILL_MARK=mark)
        cmd = netns([os.path.join(ROOT, "suite", "run"), fixture_cfg(logdir, hang=True), "TC_hang"])
    proc = subprocess.Popen(cmd, cwd=ROOT, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL)
    for raw in proc.stdout:
        if raw.decode(errors="replace").startswith("suite/run: running"):
            break
    time.sleep(6.0 if standin else 1.0)
    victim = proc.pid
    if target == "inner":
        inner = [int(p.split()[0]) for p in with_mark(mark)
                 if b"SUITE_RUN_IN_NETNS=1" in environ_of(int(p.split()[0])) and "suite/run" in p]
        victim = min(inner) if inner else None
    if victim is not None:
        os.kill(victim, signal.SIGKILL)
    try:
        rc = proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        rc = None
    left = with_mark(mark)
    for _ in range(100):
        if not left:
            break
        time.sleep(0.1)
        left = with_mark(mark)
    proc.stdout.close()
    return left if victim is not None else ["no inner suite/run found"], rc, env["SUITE_LOG_DIR"]


def test_killed(name, target, standin, left, rc, logdir):
    p = []
    if left:
        p.append("still running: %s" % left)
    # the outer suite/run killed, or its exit status for the inner one killed
    if rc != (-signal.SIGKILL if target == "outer" else 128 + signal.SIGKILL):
        p.append("exit status %s" % rc)
    if standin:
        path = os.path.join(logdir, "held-contexts.txt")
        try:
            with open(path) as f:
                listed = [l for l in f if l.strip() and not l.startswith("#")]
        except OSError:
            listed = []
        if not listed:
            p.append("no list of what is left at the gateway in %s" % path)
    what = {"outer": "suite/run --standin", "inner": "the suite/run it runs in the namespace"}[target] \
        if standin else "suite/run without --standin"
    check("kill -9 of %s: no process of the run is left%s" % (
        what, ", what it left at the gateway is listed" if standin else ""), p)


# --- a full disk loses no verdict -------------------------------------------------

FULL_DISK_CASES = ["TC_pdp4_act_deact", "TC_pdp6_act_deact", "TC_pdp46_act_deact", "TC_echo_req_resp",
                   "TC_pdp4_act_deact_ipcp", "TC_pdp4_act_deact_pcodns"]


def full_disk():
    """suite/run --standin with --log-dir on a file system of 100 KiB (a
    tmpfs in a mount namespace of its own), which the runtime's logs of
    the second test case or so fill, before the console has much: output,
    exit status."""
    logdir = os.path.join(LOGS, "full-disk")
    shutil.rmtree(logdir, ignore_errors=True)
    os.makedirs(logdir)
    small = os.path.join(logdir, "small")
    os.makedirs(small)
    env = dict(os.environ, BUILD_DIR=BUILD)
    env.pop("SUITE_LOG_DIR", None)
    script = 'mount -t tmpfs -o size=100k tmpfs "$1" && shift && exec "$@"'
    cmd = ["unshare", "-m", "sh", "-c", script, "sh", small, os.path.join(ROOT, "suite", "run"), "--standin",
           "--log-dir=" + small] + FULL_DISK_CASES
    try:
        p = subprocess.run(cmd, cwd=ROOT, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           stdin=subprocess.DEVNULL, timeout=HANG_GUARD * 3)
        return p.stdout.decode(errors="replace"), p.returncode
    except subprocess.TimeoutExpired as e:
        return (e.stdout or b"").decode(errors="replace") + "\n(hung)", None


def test_full_disk(out, rc):
    p = []
    lines = out.splitlines()
    if "Traceback" in out:
        p.append("a traceback")
    if [r[2] for r in rows(out)] != FULL_DISK_CASES:
        p.append("rows %s" % rows(out))
    if not any(re.match(r"^\d+ of %d test cases pass" % len(FULL_DISK_CASES), l) for l in lines):
        p.append("no summary")
    incomplete = [l for l in lines if l.startswith("suite/run: the logs are incomplete") and
                  "No space left on device" in l]
    if not incomplete:
        p.append("no line that names the logs as incomplete and why")
    junit = [l for l in lines if l.startswith("junit: ")]
    path = junit[0][len("junit: "):].split(" (")[0] if junit else None
    if not path or not os.path.isabs(path):
        p.append("the report's line %s" % junit)
    elif path.startswith(os.path.join(LOGS, "full-disk", "small")):
        pass   # it fitted there; gone with the namespace's mount
    else:
        root, problems = validate(path)
        p += problems
        if root is not None and sorted(report_cases(root)) != sorted(FULL_DISK_CASES):
            p.append("report holds %s" % sorted(report_cases(root)))
        os.remove(path)
    want = 0 if all(r[3] == "pass" for r in rows(out)) else 1
    if rc != want:
        p.append("exit status %s" % rc)
    check("--log-dir on a full disk: every verdict and the summary on the console, the report where it fits, "
          "a line naming the logs incomplete, the exit status of the verdicts", p)


# --- user mistakes ---------------------------------------------------------------

# label, arguments (CFG: the fixture's configuration), configuration text,
# the first line (a prefix), exit status
MISTAKES = [
    ("a misspelt test case beside a right one", ["CFG", "TC_pass", "TC_pas"], "",
     "suite/run: no test case TC_pas in Suite_Run_Fixture (did you mean TC_pass? suite/run --list shows them)",
     2),
    ("a test case of an unknown module", ["CFG", "Nowhere.TC_pass"], "",
     "suite/run: no test case Nowhere.TC_pass in Nowhere (suite/run --list shows them)", 2),
    ("a configuration path without .cfg", ["suite/ggsn-suite", "TC_pass"], "",
     "suite/run: no configuration file suite/ggsn-suite", 2),
    ("a configuration that does not exist", ["nothere.cfg"], "", "suite/run: no configuration file nothere.cfg", 2),
    ("a configuration including one that does not exist", ["CFG", "TC_pass"], '[INCLUDE]\n"gone.cfg"\n',
     "suite/run: CFG includes gone.cfg, which does not exist", 2),
    ("an unknown option", ["--frobnicate", "CFG"], "", "suite/run: unknown option --frobnicate (suite/run --help)", 2),
    ("a margin that is no number", ["--margin=soon", "CFG"], "", "suite/run: --margin needs a number of seconds", 2),
    ("a negative number of runs to keep", ["--keep-runs=-1", "CFG"], "",
     "suite/run: --keep-runs needs a number of runs (0 keeps every run)", 2),
    ("--capture without --standin", ["--capture=x.pcap", "CFG"], "",
     "suite/run: --capture needs --standin", 2),
    ("a misspelt module parameter", ["CFG", "TC_pass"], "[MODULE_PARAMETERS]\nSuite_Run_Fixture.mp_hnag := 1.0\n",
     "suite/run: Error while setting parameter field 'Suite_Run_Fixture.mp_hnag' to '1.000000': Module parameter "
     "cannot be set, because no parameter with name 'mp_hnag' exists in module 'Suite_Run_Fixture'.", 2),
    # the runtime's line that names file and line, not its "Error was found in the configuration file"
    ("a configuration with a syntax error", ["CFG", "TC_pass"], "[MODULE_PARAMETERS\n",
     "suite/run: Parse error in configuration file `CFG': in line 4, ", 2),
    ("a directory for a configuration", ["suite"], "",
     "suite/run: suite is a directory, not a configuration file", 2),
    ("a directory path for a configuration", ["CFG", "tests/", "TC_pass"], "",
     "suite/run: tests/ is a directory, not a configuration file", 2),
    ("an option without its value", ["CFG", "--log-dir"], "", "suite/run: --log-dir needs a directory", 2),
    ("an option with an empty value", ["--capture=", "CFG"], "", "suite/run: --capture needs a file", 2),
    ("the control part beside a test case", ["CFG", "Suite_Run_Fixture.control", "TC_pass"], "",
     "suite/run: Suite_Run_Fixture.control runs the control part: name it alone", 2),
    ("every test case of a module that has none", ["CFG", "Nowhere.*"], "",
     "suite/run: no test case in Nowhere (suite/run --list shows them)", 2),
]


def test_mistake(row, result):
    label, _, _, want, status = row
    out, rc, logdir = result
    cfg = os.path.join(os.path.dirname(logdir), "fixture.cfg")
    want = want.replace("CFG", cfg)
    lines = out.splitlines()
    p = []
    if not lines or not lines[0].startswith(want):
        p.append("first line %r" % lines[:1])
    if rc != status:
        p.append("exit status %s" % rc)
    if rows(out):
        p.append("test cases ran: %s" % rows(out))
    if "Traceback" in out:
        p.append("a traceback")
    check("user mistake, %s: one line naming it, exit status %d" % (label, status), p)


def run_mistake(i, row):
    _, args, cfg_text, _, _ = row
    logdir = os.path.join(LOGS, "mistake%02d" % i)
    shutil.rmtree(logdir, ignore_errors=True)
    os.makedirs(logdir)
    cfg = fixture_cfg(logdir, extra=cfg_text)
    env = fixture_env(os.path.join(logdir, "run"))
    cmd = netns([os.path.join(ROOT, "suite", "run")] + [cfg if a == "CFG" else a for a in args])
    p = subprocess.run(cmd, cwd=ROOT, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       stdin=subprocess.DEVNULL, timeout=HANG_GUARD)
    return p.stdout.decode(errors="replace"), p.returncode, env["SUITE_LOG_DIR"]


# the fixture's test cases, in the order the executable lists them
FIXTURE_CASES = ["TC_pass", "TC_fail", "TC_inconc", "TC_none", "TC_error", "TC_hang", "TC_left_on_error"]


def test_list():
    env = fixture_env(None)
    p = subprocess.run([os.path.join(ROOT, "suite", "run"), "--list"], env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=60)
    got = p.stdout.decode().split()
    check("--list prints the executable's test cases of the module",
          [] if sorted(got) == sorted(FIXTURE_CASES) and p.returncode == 0
          else ["%s, exit status %s" % (got, p.returncode)])
    # the suite's own: which need the Diameter-driven gateway
    env = dict(os.environ, BUILD_DIR=BUILD)
    env.pop("SUITE_EXE", None)
    env.pop("SUITE_MODULE", None)
    p = subprocess.run([os.path.join(ROOT, "suite", "run"), "--list"], env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=60)
    lines = p.stdout.decode().splitlines()
    needs = {l.split()[0]: " ".join(l.split()[1:]) for l in lines if l.strip()}
    want = "(needs the Diameter-driven gateway: m_ggsn_impl := GGSN_IMPL_OPEN5GS)"
    problems = []
    for name in ("TC_gy_charging_cc_time", "TC_gy_charging_volume_quota_threshold"):
        if needs.get(name) != want:
            problems.append("%s: %r" % (name, needs.get(name)))
    others = {n: t for n, t in needs.items() if t and not n.startswith("TC_gy_")}
    if others or "TC_pdp4_act_deact" not in needs or p.returncode != 0:
        problems.append("others %s, exit status %s" % (others, p.returncode))
    check("--list names the implementation a test case needs", problems)


ALLOWANCE_WARNINGS = [
    # label, --case-allowance, the named test cases, the warnings
    # the pool test's two 120 s phases
    ("a named test case that may wait longer than --case-allowance: warned of, both figures named", 60,
     ["TC_addr_pool_exhaustion", "TC_pdp4_act_deact", "TC_lots_of_concurrent_pdp_ctx"],
     ["TC_addr_pool_exhaustion may wait 240 s of its own, more than its --case-allowance of 60 s"]),
    # periods of T_default count as long as T_default lasts: the default
    # allowance of twelve is 36 s
    ("a named test case whose T_default periods exceed --case-allowance: warned of", 30,
     ["TC_pdp4_act_update_teid"],
     ["TC_pdp4_act_update_teid may wait 36 s of its own, more than its --case-allowance of 30 s"]),
]


def test_allowance_warnings(run_mod):
    """A named test case whose declared waits exceed --case-allowance is
    warned of, with both figures."""
    saved_module = run_mod.common.MODULE
    run_mod.common.MODULE = "Pelrimo"
    try:
        for label, allowance, cases, want in ALLOWANCE_WARNINGS:
            opts = run_mod.options.parse_args(["--case-allowance=%d" % allowance,
                                               os.path.join(ROOT, "suite", "standin.cfg")] + cases)
            got = run_mod.options.allowance_warnings(opts)
            check(label, [] if got == want else ["%r" % got])
    finally:
        run_mod.common.MODULE = saved_module


def as_nobody(cmd, env):
    nobody = pwd.getpwnam("nobody")
    return subprocess.run(["setpriv", "--reuid=%d" % nobody.pw_uid, "--regid=%d" % nobody.pw_gid,
                           "--clear-groups"] + cmd, env=env, cwd="/", stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=60)


def test_not_root():
    """Run as nobody: --standin says it needs root; a log directory nobody
    can write is named, with how to choose another."""
    if not shutil.which("setpriv") or os.geteuid() != 0:
        print("ok - not root # SKIP needs root and setpriv")
        return
    # nobody must reach the executable and the script
    probe = as_nobody(["test", "-x", os.path.join(ROOT, "suite", "run")], os.environ)
    if probe.returncode != 0:
        print("ok - not root # SKIP nobody cannot reach the work tree")
        return
    p = as_nobody([os.path.join(ROOT, "suite", "run"), "--standin", "TC_pdp4_act_deact"],
                  dict(os.environ, BUILD_DIR=BUILD))
    out = p.stdout.decode(errors="replace")
    check("--standin as another user than root: says it needs root, exit status 2",
          [] if out.startswith("suite/run: --standin needs root") and p.returncode == 2
          else ["%r, exit status %s" % (out[:200], p.returncode)])
    with tempfile.TemporaryDirectory() as d:
        os.chmod(d, 0o755)
        locked = os.path.join(d, "suite-logs")
        os.makedirs(locked)
        cfg = fixture_cfg(d)
        p = as_nobody([os.path.join(ROOT, "suite", "run"), "--log-dir=" + locked, cfg, "TC_pass"],
                      fixture_env(None))
        out = p.stdout.decode(errors="replace")
        want = "suite/run: cannot write the logs to %s (Permission denied); choose another directory with " \
               "--log-dir=DIR" % locked
        check("logs where the user cannot write: the directory is named, with how to choose another",
              [] if out.startswith(want) and p.returncode == 2 else ["%r, exit status %s" % (out[:300], p.returncode)])


def test_keep_runs():
    """Three runs into one log directory with --keep-runs=2: the newest two
    stay, and what is not a run's directory is left alone."""
    with tempfile.TemporaryDirectory() as d:
        cfg = fixture_cfg(d)
        parent = os.path.join(d, "logs")
        os.makedirs(os.path.join(parent, "mine"))
        made = []
        for _ in range(3):
            p = subprocess.run(netns([os.path.join(ROOT, "suite", "run"), "--log-dir=" + parent,
                                      "--keep-runs=2", cfg, "TC_pass"]), env=fixture_env(None), cwd=ROOT,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=HANG_GUARD)
            m = re.search(r"^logs: (\S+)", p.stdout.decode(), re.M)
            made.append(os.path.basename(m.group(1)) if m else None)
            time.sleep(1.1)   # run directories are named by the second
        left = sorted(os.listdir(parent))
        check("--keep-runs=2: the last two runs stay, other directories too",
              [] if left == sorted(made[1:] + ["mine"]) else ["made %s, left %s" % (made, left)])


def test_option_forms(run_mod):
    """Each option with a value takes it after "=" or as the next argument,
    as the usual option parsers do; a value that begins with "-" too (the
    stand-in's own options)."""
    spaced = ["--standin", "--standin-arg", "--fault", "--standin-arg", "slow-create=5", "--margin", "5",
              "--case-allowance", "7.5", "--keep-runs", "3", "--log-dir", "/tmp/x", "--capture", "run.pcap",
              "x.cfg", "TC_a"]
    joined = ["--standin", "--standin-arg=--fault", "--standin-arg=slow-create=5", "--margin=5",
              "--case-allowance=7.5", "--keep-runs=3", "--log-dir=/tmp/x", "--capture=run.pcap", "x.cfg", "TC_a"]
    try:
        got = run_mod.options.parse_args(spaced)
        want = run_mod.options.parse_args(joined)
        p = [] if got == want else ["%s != %s" % (got, want)]
        if got["standin_args"] != ["--fault", "slow-create=5"] or got["margin"] != 5.0:
            p.append("read as %s" % got)
    except run_mod.common.Fatal as e:
        p = ["refused: %s" % e]
    check("options with values: --log-dir DIR as --log-dir=DIR, and so for each", p)


def early_interrupt(name, args, ready, standin=False):
    """suite/run, interrupted by SIGINT to its process group (a terminal's
    Ctrl-C) once ready(its log directory) holds: output, exit status, and
    whether the moment came before it ended. The executable it runs is
    one that says in the log directory when it lists its test cases and
    then takes a second more for it."""
    logdir = os.path.join(LOGS, name)
    shutil.rmtree(logdir, ignore_errors=True)
    os.makedirs(logdir)
    # the interpreter itself, not what a PATH may put before it (a shim
    # script that takes the Ctrl-C for its own)
    run_cmd = [sys.executable, os.path.join(ROOT, "suite", "run")]
    if standin:
        env = dict(os.environ, BUILD_DIR=BUILD, SUITE_LOG_DIR=os.path.join(logdir, "run"))
        cmd = run_cmd + ["--standin"] + args
        exe = os.path.join(BUILD, "bin", "ggsn-suite")
    else:
        env = fixture_env(os.path.join(logdir, "run"))
        cmd = netns(run_cmd + [fixture_cfg(logdir)] + args)
        exe = env["SUITE_EXE"]
    slow = os.path.join(logdir, "slow-listing")
    with open(slow, "w") as f:
        f.write('#!/bin/sh\nif [ "$1" = -l ]; then : > "%s/listing"; sleep 1; fi\nexec %s "$@"\n' % (logdir, exe))
    os.chmod(slow, 0o755)
    env["SUITE_EXE"] = slow
    proc = subprocess.Popen(cmd, cwd=ROOT, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL, start_new_session=True)
    deadline = time.monotonic() + 30
    came = False
    while proc.poll() is None and time.monotonic() < deadline:
        if ready(logdir):
            came = True
            os.killpg(proc.pid, signal.SIGINT)
            break
        time.sleep(0.002)
    try:
        out = proc.communicate(timeout=HANG_GUARD)[0].decode(errors="replace")
    except subprocess.TimeoutExpired:
        proc.kill()
        out = proc.communicate()[0].decode(errors="replace") + "\n(hung)"
    return out, proc.returncode, came


def listing(logdir):
    """True when the executable lists its test cases now."""
    return os.path.exists(os.path.join(logdir, "listing"))


def after(seconds):
    began = time.monotonic()
    return lambda logdir: time.monotonic() - began >= seconds


def test_early_interrupt():
    """Ctrl-C before the run starts: while the executable lists its test
    cases (which a terminal's Ctrl-C reached too), and at moments of the
    first half second. suite/run says it was interrupted and exits 130,
    with no traceback of its own and no word of a listing that failed.
    Only while the interpreter starts, before the first line of suite/run
    runs, can it not say so: then the interpreter's own start-up ends."""
    runs = [("while the test cases are listed", "early-list", ["TC_pass"], listing, False, True)]
    runs += [("%.2f s after the start" % d, "early-%02d" % (d * 100), ["TC_pass"], after(d), False, False)
             for d in (0.05, 0.1, 0.2, 0.3, 0.4, 0.5)]
    if os.geteuid() == 0:
        runs += [("--standin, while the test cases are listed", "early-standin-list", ["TC_pdp4_act_deact"],
                  listing, True, True)]
        runs += [("--standin, %.2f s after the start" % d, "early-standin-%02d" % (d * 100), ["TC_pdp4_act_deact"],
                  after(d), True, False) for d in (0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(lambda r: early_interrupt(r[1], r[2], r[3], r[4]), runs))
    for (label, _, _, _, _, must_say), (out, rc, came) in zip(runs, results):
        p = []
        said = "suite/run: interrupted by SIGINT" in out
        # a frame of suite/run past its first line: one of its own
        ours = [m for m in re.findall(r'File "[^"]*suite/run", line (\d+)', out) if m != "0"]
        started = ours or re.search(r"^suite/run: ", out, re.M)
        if not came:
            p.append("it ended before the moment came")
        if ours:
            p.append("a traceback of suite/run")
        if "listed no test cases" in out:
            p.append("a listing that failed")
        if rc == 130 and not said:
            p.append("exit status 130 without saying it was interrupted")
        elif rc != 130 and (must_say or started):
            p.append("exit status %s" % rc)
        if p:
            p.append("output %r" % out[-300:])
        check("Ctrl-C %s: says it was interrupted, exit status 130" % label, p)


def test_keep_runs_running():
    """--keep-runs=1 beside older runs: one still going (its lock held, as
    its suite/run holds it) stays, with its files; one that ended, and one
    whose suite/run died (its lock file left, no longer held), go."""
    with tempfile.TemporaryDirectory() as d:
        cfg = fixture_cfg(d)
        parent = os.path.join(d, "logs")
        running, ended, died = (os.path.join(parent, n) for n in (
            "20200101-000000-1", "20200101-000001-2", "20200101-000002-3"))
        for path in (running, ended, died):
            os.makedirs(path)
            with open(os.path.join(path, "console.txt"), "w") as f:
                f.write("a run's console\n")
        with open(os.path.join(died, "run.lock"), "w") as f:
            f.write("3\n")
        holder = subprocess.Popen([sys.executable, "-c", "import fcntl, sys, time\n"
                                   "f = open(sys.argv[1], 'a'); fcntl.flock(f, fcntl.LOCK_EX)\n"
                                   "print('held', flush=True); time.sleep(120)", os.path.join(running, "run.lock")],
                                  stdout=subprocess.PIPE)
        holder.stdout.readline()
        try:
            subprocess.run(netns([os.path.join(ROOT, "suite", "run"), "--log-dir=" + parent, "--keep-runs=1", cfg,
                                  "TC_pass"]), env=fixture_env(None), cwd=ROOT, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=HANG_GUARD)
        finally:
            holder.kill()
            holder.wait()
        left = sorted(os.listdir(parent))
        p = []
        if len(left) != 2 or left[0] != os.path.basename(running) or \
                not os.path.exists(os.path.join(running, "console.txt")):
            p.append("left %s" % left)
        elif os.path.exists(os.path.join(parent, left[1], "run.lock")):
            p.append("the run's lock stays after it ended")
        check("--keep-runs passes over a run still going (its lock held), not over one that ended or died", p)


def test_standin_ready(run_mod):
    """The stand-in's "ready" is seen when both its lines come at once, and
    the run does not wait for more: a stand-in that then prints no more
    would leave start_standin waiting its full ready wait."""
    with tempfile.TemporaryDirectory() as d:
        fake = os.path.join(d, "fake_standin.py")
        with open(fake, "w") as f:
            f.write("import os, time\nos.write(1, b'listening here\\nready\\n')\ntime.sleep(60)\n")
        standin = run_mod.standin
        standin.STANDIN, standin.STANDIN_DEFAULT_ARGS, standin.STANDIN_READY_WAIT = fake, [], 50.0
        signals = run_mod.stopping.Signals()
        began = time.monotonic()
        proc, problem = run_mod.standin.start_standin([], d, signals)
        took = time.monotonic() - began
        run_mod.stopping.stop_process(proc)
        for s in run_mod.stopping.SIGNALS:
            signal.signal(s, signal.SIG_DFL)
        check("stand-in start: its ready line is seen at once # %.2f s" % took,
              [] if problem is None and took < 40 else ["problem %s after %.1f s" % (problem, took)])


# what the console brings, in chunks as they come: the events' texts, and
# the test cases that started and finished
READER_CASES = [
    ("a line cut between two chunks", [b"MTC@h: Test case TC_a sta", b"rted.\n"],
     [("Test case TC_a started.", "TC_a", None)]),
    ("line breaks with a carriage return", [b"MC2> MTC@h: Test case TC_a finished. Verdict: pass\r\nnext\r\n"],
     [("Test case TC_a finished. Verdict: pass", None, ("TC_a", "pass", "")), ("next", None, None)]),
    ("a last line without its line break", [b"a\nTest case TC_b finished. Verdict: fail reason: \xff end"],
     [("a", None, None), ("Test case TC_b finished. Verdict: fail reason: \\xff end", None,
                          ("TC_b", "fail", "\\xff end"))]),
]


def test_console_reader(run_mod):
    """The console reader: an event per whole line as the chunks come, the
    runtime's prefix taken off, octets that are no UTF-8 spelt out, and a
    last line without its line break at the end."""
    p = []
    for label, chunks, want in READER_CASES:
        reader = run_mod.console.Reader()
        events = [ev for chunk in chunks for ev in reader.feed(chunk)] + reader.end()
        got = [(ev.text, ev.started, ev.finished) for ev in events]
        if got != want:
            p.append("%s: %s" % (label, got))
    check("console reader: an event per whole line, as the chunks come", p)


def test_missing_case_status(run_mod):
    """A named run whose second test case never ran does not exit 0."""
    opts = run_mod.options.parse_args(["x.cfg", "TC_a", "TC_b"])
    progress = run_mod.progress.Progress(opts, 0.0)
    saved = run_mod.common.say
    run_mod.common.say = lambda text: None
    progress.take(run_mod.console.parse("MTC@h: Test case TC_a started."), 1.0)
    progress.take(run_mod.console.parse("MTC@h: Test case TC_a finished. Verdict: pass"), 2.0)
    line = run_mod.report.summary_line(progress)
    run_mod.common.say = saved
    status = run_mod.report.exit_status(progress, "ended", None)
    check("a requested test case that did not run: exit status 1, and the summary says so",
          [] if status == 1 and line == "1 of 2 test cases pass, 1 did not run" else ["%s: %r" % (status, line)])


def test_cleanup_after_last(run_mod):
    """The control part's deletion of what the test cases left, after its
    last: one line of its own, not a test case of the run; and the line of
    what the stand-in holds at the end."""
    opts = run_mod.options.parse_args(["x.cfg"])
    progress = run_mod.progress.Progress(opts, 0.0)
    said = []
    saved = run_mod.common.say
    run_mod.common.say = said.append
    progress.take(run_mod.console.parse("MTC@h: Running 1 test cases, guard timers add up to 60 s"), 0.5)
    progress.take(run_mod.console.parse("MTC@h: Test case TC_a started."), 1.0)
    progress.take(run_mod.console.parse("MTC@h: Test case TC_a finished. Verdict: error"), 2.0)
    progress.take(run_mod.console.parse("MTC@h: Deleting the 3 contexts the test cases left at the gateway"), 2.0)
    progress.take(run_mod.console.parse("MTC@h: Test case TC_delete_left_behind started."), 2.5)
    progress.take(run_mod.console.parse("MTC@h: Test case TC_delete_left_behind finished. Verdict: pass"), 4.0)
    line = run_mod.report.summary_line(progress)
    run_mod.common.say = saved
    want = "suite/run: deleted what the test cases left at the gateway (3 contexts): pass 1.5 s"
    check("the control part's deletion after its last test case: a line of its own, no test case row",
          [] if said[-1] == want and line == "0 of 1 test case pass, 1 error" else ["%r, %r" % (said, line)])
    got = [run_mod.standin.holdings_line(a) for a in ("ok 0", "ok 2 00020001 00040003", "not asked: No such file")]
    check("what the stand-in holds at the end, as the line says it",
          [] if got == ["stand-in: 0 PDP contexts held at the end of the run",
                        "stand-in: 2 PDP contexts held at the end of the run (TEIC 00020001, 00040003)",
                        "stand-in: what it holds at the end of the run is not known (not asked: No such file)"]
          else got)


def test_guard_more(run_mod):
    """A guard the control part extends for what earlier test cases left
    at the gateway: the run's bound grows by as much, and says so."""
    opts = run_mod.options.parse_args(["x.cfg", "--margin=10"])
    progress = run_mod.progress.Progress(opts, 0.0)
    saved = run_mod.common.say
    run_mod.common.say = lambda text: None
    progress.take(run_mod.console.parse("MTC@h: Running 2 test cases, guard timers add up to 60 s"), 0.5)
    progress.take(run_mod.console.parse("MTC@h: Test case TC_a started."), 1.0)
    progress.take(run_mod.console.parse("MTC@h: Test case TC_a finished. Verdict: error"), 2.0)
    progress.take(run_mod.console.parse("MTC@h: The guard of TC_b has 51 s more for what is left at the gateway"), 2.0)
    run_mod.common.say = saved
    text = progress.bound_text()
    check("a guard extended for what is left at the gateway: the bound grows by as much",
          [] if progress.deadline == 121.0 and "51 s" in text else ["deadline %s, %r" % (progress.deadline, text)])


def test_stop_in_closing(run_mod):
    """A signal while the deletion of what the test cases left runs (which
    a stop does not end) or while a test case's clean-up runs: the run
    waits for it within its bound, as the line that started it said."""
    saved = run_mod.common.say
    said = []
    run_mod.common.say = said.append
    p = []
    for label, head in (
            ("the deletion after the last test case", ["Test case TC_a started.", "Test case TC_a finished. Verdict: "
                                                        "pass", "Test case TC_delete_left_behind started."]),
            ("a test case's own clean-up", ["Test case TC_a started."])):
        opts = run_mod.options.parse_args(["x.cfg", "TC_a"])
        opts["cleanup"] = "TC_delete_left_behind"
        progress = run_mod.progress.Progress(opts, 0.0)
        for line in head:
            progress.take(run_mod.console.parse("MTC@h: " + line), 1.0)
        progress.take(run_mod.console.parse(
            "MTC@h: deleting the 1000 contexts still held at the gateway, within 51.000000 s"), 10.0)
        progress.begin_stop("signal", "interrupted by SIGINT", None, 11.0)
        if progress.deadline < 10.0 + 51.0:
            p.append("%s: the run waits until %s" % (label, progress.deadline))
    run_mod.common.say = saved
    check("a stop while a clean-up runs: the run waits for it within its bound", p + (
        [] if any("the deletion of what the test cases left goes on" in l for l in said) else ["lines %s" % said]))


def test_report_elsewhere(run_mod):
    """A log directory that will not take the report: it is written in
    the temporary directory, and the line says where and why."""
    opts = run_mod.options.parse_args(["x.cfg", "TC_a"])
    progress = run_mod.progress.Progress(opts, 0.0)
    record = run_mod.logs.LogRecord()
    with tempfile.TemporaryDirectory() as d:
        gone = os.path.join(d, "20240102-030405-1")
        line = run_mod.report.junit_report(opts, progress, "ended", None, gone, time.time(), record)
    path = os.path.join(tempfile.gettempdir(), "junit-20240102-030405-1.xml")
    p = [] if line == "junit: %s (not in the log directory, which would not take it: No such file or directory)" % (
        path) else ["%r" % line]
    root, problems = validate(path) if os.path.exists(path) else (None, ["no report at %s" % path])
    p += problems
    if "junit.xml" not in record.failed:
        p.append("the record has %s" % record.failed)
    if os.path.exists(path):
        os.remove(path)
    check("a log directory that will not take the report: it is written elsewhere, the line says where and why", p)


class Caught:
    caught = signal.SIGINT


# control part lines before a SIGINT stops it: what the report holds
# beside the test cases that ended and the one running ({name: message})
NOT_RUN_CASES = [
    ("named in order, one of them twice",
     ["Running 4 test cases, guard timers add up to 9 s", 'Test cases in the order they run: "TC_a TC_b TC_a TC_c"'],
     {"TC_a": "did not run: interrupted by SIGINT", "TC_c": "did not run: interrupted by SIGINT"}),
    ("a control part that names none, as an older one",
     ["Running 4 test cases, guard timers add up to 9 s"],
     {"control: 2 test cases that did not run": "did not run: interrupted by SIGINT"}),
    ("names that disagree with the count",
     ["Running 4 test cases, guard timers add up to 9 s", 'Test cases in the order they run: "TC_a TC_b TC_c"'],
     {"control: 2 test cases that did not run": "did not run: interrupted by SIGINT"}),
]


def test_not_run_entries(run_mod):
    """A control part stopped after its first test case ended, in its
    second: the report's entries for what did not run, by name when it
    named them, else as many as it announced in one."""
    saved = run_mod.common.say
    run_mod.common.say = lambda text: None
    for label, head, want in NOT_RUN_CASES:
        progress = run_mod.progress.Progress(run_mod.options.parse_args(["x.cfg"]), 0.0)
        for line in head + ["Test case TC_a started.", "Test case TC_a finished. Verdict: pass",
                            "Test case TC_b started."]:
            progress.take(run_mod.console.parse("MTC@h: " + line), 1.0)
        got = {c[0]: c[2] for c in run_mod.report.report_cases(progress, "signal", Caught)[2:]}
        status = run_mod.report.exit_status(progress, "ended", None)
        check("control part stopped: %s" % label, [] if got == want and status == 1 else ["%s, exit %s" % (got, status)])
    run_mod.common.say = saved


def test_left_behind():
    """A named run whose test case ends on a runtime error while it holds
    a context at the stand-in (a user's test case with a fault): the
    suite's TC_delete_left_behind after it deletes the context, on a line
    of its own, not counted nor reported as a test case of the run."""
    logdir = os.path.join(LOGS, "left-behind")
    shutil.rmtree(logdir, ignore_errors=True)
    os.makedirs(logdir)
    cfg = os.path.join(logdir, "leave.cfg")
    with open(cfg, "w") as f:
        f.write("[MODULE_PARAMETERS]\nSuite_Run_Fixture.mp_leave_context := true\n")
    env = dict(fixture_env(os.path.join(logdir, "run")), SUITE_MODULE="Pelrimo")
    p = subprocess.run([os.path.join(ROOT, "suite", "run"), "--standin", os.path.join(ROOT, "suite", "standin.cfg"),
                        cfg, "Suite_Run_Fixture.TC_left_on_error"], cwd=ROOT, env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=HANG_GUARD)
    out = p.stdout.decode(errors="replace")
    lines = out.splitlines()
    problems = []
    got = rows(out)
    if [g[2:4] for g in got] != [("TC_left_on_error", "error")] or got[0][1] != "1":
        problems.append("rows %s" % got)
    deleted = [i for i, l in enumerate(lines)
               if l.startswith("suite/run: deleted what the test cases left at the gateway (1 context): pass")]
    summary = [i for i, l in enumerate(lines) if l == "0 of 1 test case pass, 1 error"]
    if len(deleted) != 1 or not summary or deleted[0] > summary[0]:
        problems.append("no line of the deletion before the summary %s" % summary)
    if "stand-in: 0 PDP contexts held at the end of the run" not in lines:
        problems.append("the stand-in holds: %s" % [l for l in lines if l.startswith("stand-in:")])
    if p.returncode != 1:
        problems.append("exit status %s" % p.returncode)
    root, bad = validate(os.path.join(env["SUITE_LOG_DIR"], "junit.xml"))
    problems += bad
    if root is not None and sorted(report_cases(root)) != ["TC_left_on_error"]:
        problems.append("report holds %s" % sorted(report_cases(root)))
    check("named run: what its last test case left at the gateway is deleted after it", problems)


def standin_pid(logdir, deadline):
    """The stand-in of a run, once it runs."""
    while time.monotonic() < deadline:
        for d in os.listdir("/proc"):
            try:
                if d.isdigit() and os.readlink("/proc/%s/cwd" % d) == logdir:
                    with open("/proc/%s/cmdline" % d, "rb") as f:
                        if b"ggsn_standin.py" in f.read():
                            return int(d)
            except OSError:
                pass
        time.sleep(0.05)
    return None


def gz_size(path):
    """The uncompressed size of a gzip file (its trailer; files here are < 4 GiB)."""
    with open(path, "rb") as f:
        f.seek(-4, os.SEEK_END)
        return int.from_bytes(f.read(4), "little")


FLOOD_KB, FLOOD_FILES = 2048, 2


def test_flood():
    """A peer beside the stand-in floods the suite's 2123 and 2152 with
    60 KB datagrams through a test case: with the log bound at 2 files of
    2 MiB (by the configuration, over suite/run's own bound), what the
    test case's main component logs stays within it, and the test case
    ends with a verdict, not at the run's bound."""
    logdir = os.path.join(LOGS, "flood")
    shutil.rmtree(logdir, ignore_errors=True)
    os.makedirs(logdir)
    cfg = os.path.join(logdir, "bound.cfg")
    with open(cfg, "w") as f:
        f.write("[LOGGING]\nLogFileSize := %d\nLogFileNumber := %d\n" % (FLOOD_KB, FLOOD_FILES))
    env = dict(os.environ, BUILD_DIR=BUILD, SUITE_LOG_DIR=os.path.join(logdir, "run"))
    proc = subprocess.Popen([os.path.join(ROOT, "suite", "run"), "--standin", "--case-allowance=60",
                             os.path.join(ROOT, "suite", "standin.cfg"), cfg, "TC_pdp4_act_deact"], cwd=ROOT,
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    pid = standin_pid(env["SUITE_LOG_DIR"], time.monotonic() + 30)
    sent = ""
    if pid:
        sent = subprocess.run(["nsenter", "-t", str(pid), "-n", sys.executable,
                               os.path.join(os.path.dirname(os.path.abspath(__file__)), "flood.py"),
                               "--seconds=6", "127.23.42.1", "2123", "2152"],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT).stdout.decode().strip()
    try:
        out = proc.communicate(timeout=HANG_GUARD)[0].decode(errors="replace")
    except subprocess.TimeoutExpired:
        proc.kill()
        out = "(hung)"
    p = []
    got = rows(out)
    if [g[2] for g in got] != ["TC_pdp4_act_deact"] or proc.returncode not in (0, 1):
        p.append("rows %s, exit status %s" % (got, proc.returncode))
    logs = [n for n in os.listdir(env["SUITE_LOG_DIR"]) if "mtc.TC_pdp4_act_deact" in n]
    total = sum(gz_size(os.path.join(env["SUITE_LOG_DIR"], n)) for n in logs if n.endswith(".gz"))
    # a file may pass the size by the one entry that crossed it
    if total > FLOOD_FILES * (FLOOD_KB + 256) * 1024:
        p.append("the test case's MTC logged %d octets in %s" % (total, logs))
    if len(logs) > FLOOD_FILES:
        p.append("files %s" % logs)
    check("a flooding peer (%s): the test case's log stays within its bound # %.1f MB logged, verdict %s" % (
        sent or "did not start", total / 1e6, got[0][3] if got else "none"), p)


def test_capture():
    """--capture writes the run's packets, GTP-C among them."""
    logdir = os.path.join(LOGS, "capture")
    shutil.rmtree(logdir, ignore_errors=True)
    os.makedirs(logdir)
    pcap = os.path.join(logdir, "run.pcap")
    env = dict(os.environ, BUILD_DIR=BUILD, SUITE_LOG_DIR=os.path.join(logdir, "run"))
    if not shutil.which("tcpdump"):
        print("ok - --capture # SKIP no tcpdump")
        return
    p = subprocess.run([os.path.join(ROOT, "suite", "run"), "--standin", "--capture=" + pcap, "TC_echo_req_resp"],
                       cwd=ROOT, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       stdin=subprocess.DEVNULL, timeout=HANG_GUARD)
    out = p.stdout.decode(errors="replace")
    read = subprocess.run(["tcpdump", "-nr", pcap, "udp port 2123"], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL).stdout.decode().splitlines() if os.path.exists(pcap) else []
    check("--capture=FILE: the run's GTP-C packets are in FILE",
          [] if p.returncode == 0 and read and "capture: " + pcap in out
          else ["exit status %s, %d GTP-C packets, output %r" % (p.returncode, len(read), out[-300:])])


def main():
    exe = os.path.join(BUILD, "bin", "module-tests")
    if not os.access(exe, os.X_OK):
        print("not ok - suite/run: %s missing (make)" % exe)
        return
    runs = {
        "control": (False, [], [], "[TESTPORT_PARAMETERS]\n*.P.frob := \"1\"\n"),
        "control-hang": (True, ["--margin=2"], []),
        "named": (False, [], ["TC_fail", "Suite_Run_Fixture.TC_pass"]),
        "named-hang": (True, ["--margin=1", "--case-allowance=2"], ["TC_pass", "TC_hang"]),
        "control-by-name": (False, [], ["Suite_Run_Fixture.control"]),
        "all-by-pattern": (False, [], ["Suite_Run_Fixture.*"]),
        "console-mask": (False, [], ["TC_pass", "TC_fail"], "[LOGGING]\nConsoleMask := ERROR | WARNING\n"),
        "console-mask-mtc": (False, [], ["TC_pass", "TC_fail"], "[LOGGING]\nmtc.ConsoleMask := ERROR |\n  WARNING\n"),
        "allowance-warning": (False, ["--case-allowance", "2"], ["TC_left_on_error"]),
    }
    sigs = {"sigint": (signal.SIGINT, False, False), "sigterm": (signal.SIGTERM, False, False),
            "sighup": (signal.SIGHUP, False, False), "ctrl-c": (signal.SIGINT, True, False),
            "standin-sigterm": (signal.SIGTERM, False, True), "standin-ctrl-c": (signal.SIGINT, True, True),
            "control-sigint": (signal.SIGINT, False, False, True),
            "control-sigterm": (signal.SIGTERM, False, False, True)}
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        results = {n: pool.submit(run, n, *runs[n]) for n in runs}
        mistakes = [pool.submit(run_mistake, i, row) for i, row in enumerate(MISTAKES)]
        signal_runs = {n: pool.submit(signalled, n, *sigs[n]) for n in sigs}
        keep = pool.submit(test_keep_runs)
        keep_running = pool.submit(test_keep_runs_running)
        flood = pool.submit(test_flood)
        left = pool.submit(test_left_behind)
        capture = pool.submit(test_capture)
        pool_stops = [pool.submit(pool_stopped, *row) for row in POOL_STOPS]
        kills = [pool.submit(killed, *row) for row in KILLS]
        disk = pool.submit(full_disk)
        results = {n: f.result() for n, f in results.items()}
        mistakes = [f.result() for f in mistakes]
        signal_runs = {n: f.result() for n, f in signal_runs.items()}
        keep.result()
        keep_running.result()
        flood.result()
        left.result()
        capture.result()
        pool_stops = [f.result() for f in pool_stops]
        kills = [f.result() for f in kills]
        disk = disk.result()

    run_mod = load_run()
    test_report_texts(run_mod)
    test_console_reader(run_mod)
    test_missing_case_status(run_mod)
    test_cleanup_after_last(run_mod)
    test_guard_more(run_mod)
    test_report_elsewhere(run_mod)
    test_stop_in_closing(run_mod)
    test_not_run_entries(run_mod)
    test_allowance_warnings(run_mod)
    test_control_part(*results["control"])
    test_named_as_the_executor_takes_them(results)
    test_console_mask(results)
    test_stopped("control part outliving the announced sum: stopped, reported, nothing left running",
                 *results["control-hang"],
                 [("1", "6", "TC_pass", "pass")], "guard timers' sum of 5 s + 2 s (--margin)",
                 not_run=CONTROL_NOT_RUN)
    out, rc, _ = results["named"]
    got = [g[:4] for g in rows(out)]
    check("named test cases: N is their count",
          [] if got == [("1", "2", "TC_fail", "fail"), ("2", "2", "TC_pass", "pass")] and rc == 1
          else ["rows %s, exit status %s" % (got, rc)])
    test_stopped("named test case outliving its allowance: stopped, reported, nothing left running",
                 *results["named-hang"], [("1", "2", "TC_pass", "pass")],
                 "2 named test cases x 2 s (--case-allowance) + 1 s (--margin)")
    for name, (sig, group, standin, *control) in sigs.items():
        how = "to the process group, as Ctrl-C" if group else "to suite/run"
        where = " (--standin)" if standin else " (control part: the test cases it did not reach by name)" \
            if control else ""
        test_signalled("%s %s%s: run stopped, summary, report, exit status %d, nothing left running" % (
            signal.Signals(sig).name, how, where, 128 + sig),
            sig, *signal_runs[name], standin=standin, control=bool(control))
    for row, result in zip(MISTAKES, mistakes):
        test_mistake(row, result)
    for row, result in zip(POOL_STOPS, pool_stops):
        test_pool_stopped(*row, *result)
    for row, result in zip(KILLS, kills):
        test_killed(*row, *result)
    test_full_disk(*disk)
    test_list()
    test_not_root()
    test_option_forms(run_mod)
    test_early_interrupt()
    test_standin_ready(run_mod)
    sys.stdout.flush()


if __name__ == "__main__":
    main()
