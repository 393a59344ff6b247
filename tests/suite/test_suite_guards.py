#!/usr/bin/env python3
"""The control part's guard timers against the waits of its test cases.

Each test case of suite/Pelrimo.ttcn declares next to it the waits it makes
(a PlannedCase constant: the test case and its Waits), and the control part
derives its guard from them. This test reads the suite's modules, counts in
each test case's body, through the suite's functions and altsteps it calls,
the timers it starts (T_default periods, pauses of mp_t3_response, waits for
the gateway's echo request, VTY commands, timers of fixed duration) and
fails when a test case has no declaration, when the control part runs one
otherwise than through the declarations, or when a declaration counts fewer
waits of a kind than the body makes. Prints TAP lines;
--print shows the counts of every test case.

Counting rules: every start of a timer counts once (a wait that waits again
stays bounded by the timer's one period); a timer whose expiry only repeats
the wait paces sends and bounds nothing; the set-up and the clean-up around
a test case (f_init, f_delete_held, f_shutdown, f_shutdown_helper) are the
guard's frame, not its waits. A wait inside a loop cannot be counted and is
reported, as is a duration this test cannot tell.
"""

import glob
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SUITE_DIR = os.path.join(ROOT, "suite")
MODULE = os.path.join(SUITE_DIR, "Pelrimo.ttcn")

KINDS = ("t_default", "t3", "echo", "vty", "seconds")
# what a declaration may hold beside its waits, which no body shows: the
# contexts a test case may hold at once, for its clean-up
DECLARED_ONLY = ("held",)
# what the guard's frame covers: set-up (with the wait for the Diameter
# links, its set-up against a Diameter-driven gateway), clean-up and the
# final pause
FRAME = {"f_init", "f_init_diameter", "f_delete_held", "f_shutdown", "f_shutdown_helper", "f_held_release"}
# VTY commands: each waits at most the VTY's reply timeout
VTY_CALLS = {"f_vty_transceive", "f_vty_enter_config", "f_logp", "f_vty_set_prompts"}
# durations of a kind other than fixed seconds, as the suite writes them
DURATIONS = {
    "int2float(mp_t3_response)": "t3",
    "int2float(g_use_echo_intval)+1.0": "echo",
}


def strip(text):
    """The source without comments, string contents replaced by blanks."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif c == '"':
            j = i + 1
            while j < n:
                if text[j] == '"':
                    if text.startswith('""', j):
                        j += 2
                        continue
                    break
                j += 1
            out.append('""')
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def block(text, start):
    """(body, end) of the brace block that opens at text[start] == '{'."""
    depth = 0
    for i in range(start, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return text[start + 1:i], i + 1
    raise ValueError("unbalanced braces")


def call_argument(text, start):
    """What a call's parentheses hold, text[start] being just after its '('."""
    depth, j = 1, start
    while depth:
        depth += {"(": 1, ")": -1}.get(text[j], 0)
        j += 1
    return text[start:j - 1]


DEF_RE = re.compile(r"\b(function|altstep|testcase)\s+(\w+)\s*\(")
CONST_RE = re.compile(r"\bconst\s+(?:float|integer)\s+(\w+)\s*:=\s*([^;]+);")
PLAN_RE = re.compile(r"\bconst\s+PlannedCase\s+(\w+)\s*:=\s*\{\s*(?:tc\s*:=\s*)?refers\((\w+)\)\s*,"
                     r"\s*(?:waits\s*:=\s*)?\{(.*?)\}\s*\}\s*;", re.S)
WAIT_RE = re.compile(r"\{\s*(\w+)\s*:=\s*([^}]+?)\s*\}")


def definitions(text):
    """{name: (kind, body)} of the functions, altsteps and test cases."""
    defs = {}
    for m in DEF_RE.finditer(text):
        # the body opens at the first brace after the parameter list
        depth, i = 0, m.end() - 1
        while i < len(text):
            if text[i] == "(":
                depth += 1
            elif text[i] == ")":
                depth -= 1
                if depth == 0:
                    break
            i += 1
        rest = text[i + 1:]
        semi, brace = rest.find(";"), rest.find("{")
        if brace < 0 or (0 <= semi < brace):
            continue   # external function
        body, _ = block(text, i + 1 + brace)
        defs[m.group(2)] = (m.group(1), body)
    return defs


class Counter:
    def __init__(self, defs, consts, timers):
        self.defs = defs
        self.consts = consts
        self.timers = timers
        self.memo = {}
        self.problems = []

    def value(self, expr):
        expr = re.sub(r"\s+", "", expr)
        names = {k: self.value(v) if isinstance(v, str) else v for k, v in self.consts.items()
                 if re.search(r"\b%s\b" % k, expr)}
        py = re.sub(r"int2float\(", "float(", expr)
        py = re.sub(r"float2int\(", "int(", py)
        try:
            return float(eval(py, {"__builtins__": {}, "float": float, "int": int}, names))
        except Exception:
            return None

    def duration(self, expr, where):
        """(kind, amount) of a timer's or a pause's duration."""
        key = re.sub(r"\s+", "", expr)
        if key in DURATIONS:
            return DURATIONS[key], 1
        v = self.value(key)
        if v is None:
            self.problems.append("%s: cannot tell how long %s is" % (where, expr.strip()))
            return "seconds", 0.0
        return "seconds", v

    def pacing(self, body, timer):
        """A timer whose every expiry only repeats the wait"""
        ends = []
        for m in re.finditer(r"\b%s\.timeout\s*\{" % re.escape(timer), body):
            inner, _ = block(body, m.end() - 1)
            ends.append(inner.strip().endswith("repeat;"))
        return bool(ends) and all(ends)

    def count_text(self, text, name, body):
        got = dict.fromkeys(KINDS, 0)
        got["seconds"] = 0.0
        durations = dict(re.findall(r"\btimer\s+(\w+)\s*:=\s*([^;]+);", body))
        durations.setdefault("T_default", None)
        for m in re.finditer(r"\b(\w+)\.start\s*(\(|;)", text):
            timer = m.group(1)
            if timer not in self.timers:
                continue   # a component's start
            if timer != "T_default" and self.pacing(body, timer):
                continue
            if m.group(2) == "(":
                kind, amount = self.duration(call_argument(text, m.end()), name)
            elif timer == "T_default":
                kind, amount = "t_default", 1
            elif durations.get(timer):
                kind, amount = self.duration(durations[timer], name)
            else:
                self.problems.append("%s: timer %s starts without a duration" % (name, timer))
                continue
            got[kind] += amount
        for m in re.finditer(r"(?<![\w.])(\w+)\s*\(", text):
            callee = m.group(1)
            if text[:m.start()].rstrip().endswith("refers("):
                continue
            if callee == "f_sleep":
                kind, amount = self.duration(call_argument(text, m.end()), name)
                got[kind] += amount
            elif callee in VTY_CALLS:
                got["vty"] += 1
            elif callee in self.defs and callee not in FRAME and callee != name:
                sub = self.count(callee)
                for k in KINDS:
                    got[k] += sub[k]
        return got

    def count(self, name):
        if name in self.memo:
            return self.memo[name]
        self.memo[name] = dict.fromkeys(KINDS, 0)   # a cycle counts nothing twice
        body = self.defs[name][1]
        for m in re.finditer(r"\b(for|while)\s*\(", body):
            i = body.find("{", m.end())
            inner, _ = block(body, i)
            if any(self.count_text(inner, name, body).values()):
                self.problems.append("%s: waits in a loop, which cannot be counted" % name)
        self.memo[name] = self.count_text(body, name, body)
        return self.memo[name]


def declared(waits_text, counter, where):
    got = dict.fromkeys(KINDS, 0)
    got["seconds"] = 0.0
    for kind, expr in WAIT_RE.findall(waits_text):
        if kind in DECLARED_ONLY:
            if counter.value(expr) is None:
                counter.problems.append("%s: cannot tell what %s is" % (where, expr))
            continue
        if kind not in KINDS:
            counter.problems.append("%s: unknown kind of wait %s" % (where, kind))
            continue
        v = counter.value(expr)
        if v is None:
            counter.problems.append("%s: cannot tell what %s is" % (where, expr))
            continue
        got[kind] += v
    return got


def analyse(module, others=""):
    """(module, defs, consts, timers) of the suite module's source and the
    sources of the modules beside it."""
    module = strip(module)
    text = module + "\n" + strip(others)
    defs = definitions(text)
    consts = dict(CONST_RE.findall(text))
    timers = set(re.findall(r"\btimer\s+(\w+)", text))
    return module, defs, consts, timers


def load():
    others = ""
    for path in sorted(glob.glob(os.path.join(SUITE_DIR, "*.ttcn"))):
        if path != MODULE:
            with open(path) as f:
                others += f.read() + "\n"
    with open(MODULE) as f:
        return analyse(f.read(), others)


def show(counts):
    return ", ".join("%s %g" % (k, counts[k]) for k in KINDS if counts[k])


def check(module, defs, consts, timers):
    """[(label, problem or None)]"""
    counter = Counter(defs, consts, timers)
    rows = []
    cases = [n for n, (kind, _) in defs.items() if kind == "testcase" and re.search(
        r"\btestcase\s+%s\s*\(" % n, module)]
    plans = {tc: (const, waits) for const, tc, waits in PLAN_RE.findall(module)}

    # the control part runs what the plan holds, and only that way
    control = re.search(r"\bcontrol\s*\{", module)
    texts = [block(module, control.end() - 1)[0]] if control else []
    texts += [defs[n][1] for n in ("f_plan",) if n in defs]
    runs = sum(len(re.findall(r"\bexecute\s*\(", t)) for t in texts)
    direct = [t for t in texts if re.search(r"\bexecute\s*\(\s*TC_", t)]
    plan_body = defs.get("f_plan", ("", ""))[1]
    planned = re.findall(r"\b(plan_\w+)\b", plan_body)
    by_const = {const: tc for tc, (const, _) in plans.items()}
    label = "the control part runs its test cases through their declarations"
    if not control or runs != 1 or direct or not planned:
        rows.append((label, "control part: %d execute statements, %d by name, %d planned entries"
                     % (runs, len(direct), len(planned))))
    else:
        unknown = [p for p in planned if p not in by_const]
        rows.append((label, ("unknown entries " + ", ".join(unknown)) if unknown else None))

    for tc in cases:
        label = "%s has a guard that covers its waits" % tc
        if tc not in plans:
            rows.append((label, "%s: no PlannedCase declares its waits" % tc))
            continue
        const, waits_text = plans[tc]
        before = len(counter.problems)
        need = counter.count(tc)
        have = declared(waits_text, counter, const)
        problems = counter.problems[before:]
        short = [k for k in KINDS if have[k] + 1e-9 < need[k]]
        if short:
            problems.append("%s declares %s, the test case makes %s" % (const, show(have) or "none", show(need)))
        rows.append((label, "; ".join(problems) or None))

    # the frame's set-up: the VTY commands f_init sends
    label = "the set-up's VTY commands are within c_vty_init_commands"
    before = len(counter.problems)
    init = counter.count_text(defs["f_init"][1], "f_init", defs["f_init"][1]) if "f_init" in defs else None
    allowed = counter.value("c_vty_init_commands") if "c_vty_init_commands" in consts else None
    if init is None or allowed is None:
        rows.append((label, "no f_init or no c_vty_init_commands"))
    elif init["vty"] > allowed:
        rows.append((label, "f_init sends %d, c_vty_init_commands is %g" % (init["vty"], allowed)))
    else:
        rows.append((label, "; ".join(counter.problems[before:]) or None))
    return rows, counter


# Small modules that show what the check catches: (name, changes to
# FIXTURE, text of the problem the check must report or None)
FIXTURE = """
type component X_CT { timer T_default := 3.0; }
const integer c_vty_init_commands := 2;
const float c_pause := 2.5;
function f_init() runs on X_CT { f_vty_transceive(v, "enable"); }
function f_wait() runs on X_CT { T_default.start; alt { [] T_default.timeout { } } }
testcase TC_a() runs on X_CT {
	timer T_pace := 0.1;
	timer T_own;
	f_init();
	f_wait();
	f_wait();
	T_pace.start;
	alt { [] T_pace.timeout { T_pace.start; repeat; } [] T_default.timeout { } }
	/*EXTRA*/
}
const PlannedCase plan_TC_a := { refers(TC_a), { { t_default := 2 } } };
testcase TC_b() runs on X_CT { f_init(); }
const PlannedCase plan_TC_b := { refers(TC_b), { } };
function f_plan() return Plan { return { plan_TC_a }; }
control {
	var Plan p := f_plan();
	for (var integer i := 0; i < lengthof(p); i := i + 1) { execute(derefers(p[i].tc)(), 1.0); }
}
"""
FIXTURE_CASES = [
    ("declarations that cover the waits", [], None),
    ("a declaration one period short", [("t_default := 2", "t_default := 1")],
     "plan_TC_a declares t_default 1, the test case makes t_default 2"),
    ("a test case without declaration", [("const PlannedCase plan_TC_b := { refers(TC_b), { } };", "")],
     "TC_b: no PlannedCase declares its waits"),
    ("a pause the declaration lacks", [("/*EXTRA*/", "f_sleep(c_pause);")],
     "the test case makes t_default 2, seconds 2.5"),
    ("a pause it has", [("/*EXTRA*/", "f_sleep(c_pause);"), ("} } };", "}, { seconds := c_pause } } };")],
     None),
    ("a wait in a loop", [("/*EXTRA*/", "for (var integer i := 0; i < 3; i := i + 1) { f_wait(); }")],
     "waits in a loop"),
    ("a duration that cannot be told", [("/*EXTRA*/", "T_own.start(d);")], "cannot tell how long d is"),
    ("a test case the control part runs by name", [("execute(derefers(p[i].tc)(), 1.0);", "execute(TC_a());")],
     "control part"),
    ("a set-up that sends more VTY commands than allowed",
     [("f_vty_transceive(v, \"enable\");", "f_vty_transceive(v, \"enable\"); f_vty_enter_config(v); f_logp(v, \"x\");")],
     "f_init sends 3, c_vty_init_commands is 2"),
]


def fixture_rows():
    rows = []
    for name, changes, expected in FIXTURE_CASES:
        src = FIXTURE
        for old, new in changes:
            assert old in src, old
            src = src.replace(old, new)
        found = [p for _, p in check(*analyse(src))[0] if p]
        label = "the check on a module with %s" % name
        if expected is None:
            rows.append((label, ("reports " + "; ".join(found)) if found else None))
        elif not any(expected in p for p in found):
            rows.append((label, 'does not report "%s" (reports: %s)' % (expected, "; ".join(found) or "nothing")))
        else:
            rows.append((label, None))
    return rows


def main():
    module, defs, consts, timers = load()
    if "--print" in sys.argv[1:]:
        counter = Counter(defs, consts, timers)
        for n, (kind, _) in defs.items():
            if kind == "testcase":
                print("%-55s %s" % (n, show(counter.count(n)) or "none"))
        for p in counter.problems:
            print("problem: " + p)
        return
    rows = fixture_rows() + check(module, defs, consts, timers)[0]
    for label, problem in rows:
        print(("ok - " + label) if problem is None else ("not ok - %s: %s" % (label, problem)))


if __name__ == "__main__":
    main()
