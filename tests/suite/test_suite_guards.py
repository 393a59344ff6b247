#!/usr/bin/env python3
"""The control part's guard timers against the waits of its test cases.

The control part of suite/Pelrimo.ttcn runs its test cases from one
ordered list (c_plan, a Plan constant), each entry with the waits the test
case makes, or omit for the default allowance (c_default_waits); its
guard is derived from those. This test reads the suite's module and every
module it imports (and they import), counts in each test case's body,
through the functions and altsteps it calls in any of them, the timers it
starts (T_default periods, pauses of mp_t3_response, waits for the
gateway's echo request, VTY commands, timers of fixed duration) and fails
when a test case does not stand in the plan exactly once, when its waits
(or the default allowance) count fewer waits of a kind than the body
makes, when it declares waits of its own that the default allowance
covers, when the plan names what is no test case, or when the control
part runs one otherwise than through the one list. Prints TAP lines;
--print shows the counts of every test case.

Counting rules: every start of a timer counts once (a wait that waits again
stays bounded by the timer's one period); a timer whose expiry only repeats
the wait paces sends and bounds nothing; the set-up and the clean-up around
a test case (f_init, f_cleanup, f_shutdown, f_shutdown_helper) are the
guard's frame, not its waits. A call is the definition of its own module
or, failing that, of a module it imports (a call named with its module, of
that module). A wait inside a loop cannot be counted and is reported, as is
a duration this test cannot tell.
"""

import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "suite"))
sys.dont_write_bytecode = True
from plan_source import (KINDS, CONST_RE, block, declared, default_waits, module_sources,  # noqa: E402
                         plan_entries, strip, value)

# the plan constants: the ordered list (Plan) and single entries (PlannedCase)
PLAN_KIND_RE = re.compile(r"\bconst\s+(Plan|PlannedCase)\s+(\w+)\s*:=")

MODULE = "Pelrimo"
# what the guard's frame covers: set-up (with the wait for the Diameter
# links, its set-up against a Diameter-driven gateway), clean-up and the
# final pause
FRAME = {"f_init", "f_init_diameter", "f_cleanup", "f_shutdown", "f_shutdown_helper", "f_held_delete_over"}
# VTY commands: each waits at most the VTY's reply timeout
VTY_CALLS = {"f_vty_transceive", "f_vty_enter_config", "f_logp", "f_vty_set_prompts"}
# durations of a kind other than fixed seconds, as the suite writes them
DURATIONS = {
    "int2float(mp_t3_response)": "t3",
    "int2float(g_use_echo_intval)+1.0": "echo",
}


def call_argument(text, start):
    """Gives what a call's parentheses hold, text[start] being just after its '('."""
    depth, j = 1, start
    while depth:
        depth += {"(": 1, ")": -1}.get(text[j], 0)
        j += 1
    return text[start:j - 1]


DEF_RE = re.compile(r"\b(function|altstep|testcase)\s+(\w+)\s*\(")
IMPORT_RE = re.compile(r"\bimport\s+from\s+(\w+)")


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


class Analysis:
    """The definitions of the suite's module and of the modules it imports,
    each under (module, name), and what the counting needs beside them."""

    def __init__(self, sources, main):
        """sources: {module name: source text}; main: the suite's module."""
        self.main = main
        texts = {name: strip(text) for name, text in sources.items()}
        self.module = texts[main]
        self.defs, self.imports, self.consts, self.timers = {}, {}, {}, set()
        for name, text in texts.items():
            for fname, d in definitions(text).items():
                self.defs[(name, fname)] = d
            self.imports[name] = IMPORT_RE.findall(text)
            self.timers.update(re.findall(r"\btimer\s+(\w+)", text))
            # the suite's own constants win over the others'
            if name != main:
                self.consts.update(CONST_RE.findall(text))
        self.consts.update(CONST_RE.findall(self.module))

    def resolve(self, module, name, qualifier=None):
        """The definition a call of name in module means: its module's own,
        else an imported module's; of the named module when qualified."""
        if qualifier is not None:
            return (qualifier, name) if (qualifier, name) in self.defs else None
        if (module, name) in self.defs:
            return (module, name)
        for imported in self.imports.get(module, []):
            if (imported, name) in self.defs:
                return (imported, name)
        return None

    def own(self, name):
        """The suite module's definition of name, or None."""
        return self.defs.get((self.main, name))


class Counter:
    def __init__(self, analysis):
        self.a = analysis
        self.timers = analysis.timers
        self.memo = {}
        self.problems = []

    def value(self, expr):
        return value(expr, self.a.consts)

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

    def count_text(self, text, key, body):
        """The waits text makes, text being part of the body of the
        definition key (module, name)."""
        module, name = key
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
        # a call, of this or an imported module's definition, or named with its module
        for m in re.finditer(r"(?<![\w.])(?:(\w+)\s*\.\s*)?(\w+)\s*\(", text):
            qualifier, callee = m.group(1), m.group(2)
            if qualifier is not None and qualifier not in self.a.imports:
                continue   # a port's, a timer's or a component's operation
            if text[:m.start()].rstrip().endswith("refers("):
                continue
            if callee == "f_sleep":
                kind, amount = self.duration(call_argument(text, m.end()), name)
                got[kind] += amount
            elif callee in VTY_CALLS:
                got["vty"] += 1
            elif callee not in FRAME:
                sub_key = self.a.resolve(module, callee, qualifier)
                if sub_key is not None and sub_key != key:
                    sub = self.count(sub_key)
                    for k in KINDS:
                        got[k] += sub[k]
        return got

    def count(self, key):
        if key in self.memo:
            return self.memo[key]
        self.memo[key] = dict.fromkeys(KINDS, 0)   # a cycle counts nothing twice
        body = self.a.defs[key][1]
        for m in re.finditer(r"\b(for|while)\s*\(", body):
            i = body.find("{", m.end())
            inner, _ = block(body, i)
            if any(self.count_text(inner, key, body).values()):
                self.problems.append("%s: waits in a loop, which cannot be counted" % key[1])
        self.memo[key] = self.count_text(body, key, body)
        return self.memo[key]


def imported_sources(main, sources):
    """{module: text} of main and every module it imports, and they import,
    as far as modules.mk has their sources (the runtime's own have none)."""
    out, todo = {}, [main]
    while todo:
        name = todo.pop()
        if name in out or name not in sources:
            continue
        with open(sources[name], errors="replace") as f:
            out[name] = f.read()
        todo.extend(IMPORT_RE.findall(strip(out[name])))
    return out


def load():
    return Analysis(imported_sources(MODULE, module_sources(ROOT)), MODULE)


def show(counts):
    return ", ".join("%s %g" % (k, counts[k]) for k in KINDS if counts[k])


def check(analysis):
    """[(label, problem or None)]"""
    a = analysis
    module = a.module
    counter = Counter(a)
    rows = []
    cases = [n for (mod, n), (kind, _) in a.defs.items() if mod == a.main and kind == "testcase"]
    entries = plan_entries(module)
    lists = sorted(set(const for kind, const in PLAN_KIND_RE.findall(module) if kind == "Plan"))
    default = default_waits(module)

    # one ordered list, and the control part runs what it holds only that way
    control = re.search(r"\bcontrol\s*\{", module)
    texts = [block(module, control.end() - 1)[0]] if control else []
    texts += [body for (mod, _), (kind, body) in a.defs.items() if mod == a.main and kind == "function"]
    runs = sum(len(re.findall(r"\bexecute\s*\(", t)) for t in texts)
    direct = [t for t in texts if re.search(r"\bexecute\s*\(\s*TC_", t)]
    label = "the control part runs its test cases through one ordered list"
    if not control or runs != 1 or direct or len(lists) != 1:
        rows.append((label, "control part: %d execute statements, %d by name, %d Plan constants (%s)"
                     % (runs, len(direct), len(lists), ", ".join(lists) or "none")))
    else:
        unknown = [tc for _, tc, _, _ in entries if tc not in cases]
        rows.append((label, ("unknown entries " + ", ".join(unknown)) if unknown else None))

    for tc in cases:
        label = "%s stands in the plan once, with waits that cover its body" % tc
        mine = [e for e in entries if e[1] == tc]
        if len(mine) != 1:
            rows.append((label, "%s: %s" % (tc, "not in the control part's plan (%s)" % ", ".join(lists or ["none"])
                                            if not mine else "stands in the plan %d times" % len(mine))))
            continue
        const, _, _, waits_text = mine[0]
        before = len(counter.problems)
        need = counter.count((a.main, tc))
        if waits_text is None and default is None:
            rows.append((label, "%s: no waits of its own and no c_default_waits" % tc))
            continue
        own = waits_text is not None
        have, bad = declared(waits_text if own else default, a.consts)
        problems = counter.problems[before:] + ["%s: %s" % (tc, b) for b in bad]
        if any(have[k] + 1e-9 < need[k] for k in KINDS):
            if own:
                problems.append("%s declares %s, the test case makes %s" % (tc, show(have) or "none", show(need)))
            else:
                problems.append("%s has c_default_waits, %s; the test case makes %s: declare its waits in %s" % (
                    tc, show(have) or "none", show(need), const))
        elif own and const in lists and default is not None and "held" not in waits_text:
            # what the default allowance covers needs no declaration of its own
            base, _ = declared(default, a.consts)
            if all(base[k] + 1e-9 >= need[k] for k in KINDS):
                problems.append("%s declares waits of its own (%s), which c_default_waits covers (%s)" % (
                    tc, show(have) or "none", show(base)))
        rows.append((label, "; ".join(problems) or None))

    # the frame's set-up: the VTY commands f_init sends
    label = "the set-up's VTY commands are within c_vty_init_commands"
    before = len(counter.problems)
    init = a.own("f_init")
    init = counter.count_text(init[1], (a.main, "f_init"), init[1]) if init else None
    allowed = counter.value("c_vty_init_commands") if "c_vty_init_commands" in a.consts else None
    if init is None or allowed is None:
        rows.append((label, "no f_init or no c_vty_init_commands"))
    elif init["vty"] > allowed:
        rows.append((label, "f_init sends %d, c_vty_init_commands is %g" % (init["vty"], allowed)))
    else:
        rows.append((label, "; ".join(counter.problems[before:]) or None))
    return rows, counter


# Small modules that show what the check catches: (name, changes to
# FIXTURE, text of the problem the check must report or None); FIXTURE
# imports FIXTURE_OTHER.
FIXTURE = """
module M {
import from Other all;
type component X_CT { timer T_default := 3.0; }
const integer c_vty_init_commands := 2;
const float c_pause := 2.5;
const Waits c_default_waits := { { t_default := 2 } };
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
	f_brief();
	/*EXTRA*/
}
testcase TC_b() runs on X_CT { f_init(); }
testcase TC_c() runs on X_CT { f_init(); f_wait(); f_sleep(c_pause); }
testcase TC_closing() runs on X_CT { f_init(); }
const Plan c_plan := {
	{ refers(TC_a), c_confs_any, omit },
	{ refers(TC_b), c_confs_any, omit },
	{ refers(TC_c), c_confs_any, { { t_default := 1 }, { seconds := c_pause } } }
};
const PlannedCase c_plan_closing := { refers(TC_closing), c_confs_any, {} };
function f_plan() return Plan { return c_plan; }
control {
	var Plan p := f_plan();
	for (var integer i := 0; i < lengthof(p); i := i + 1) { execute(derefers(p[i].tc)(), 1.0); }
}
}
"""
FIXTURE_OTHER = """
module Other {
function f_brief() { }
function f_long() { f_sleep(100.0); }
}
"""
FIXTURE_CASES = [
    ("declarations that cover the waits", [], None),
    ("a declaration one period short", [("{ t_default := 1 }, { seconds", "{ t_default := 0 }, { seconds")],
     "TC_c declares seconds 2.5, the test case makes t_default 1, seconds 2.5"),
    ("a default allowance one period short", [("{ { t_default := 2 } };", "{ { t_default := 1 } };")],
     "TC_a has c_default_waits, t_default 1; the test case makes t_default 2: declare its waits in c_plan"),
    ("a test case missing from the plan", [("\t{ refers(TC_b), c_confs_any, omit },\n", "")],
     "TC_b: not in the control part's plan (c_plan)"),
    ("a test case that stands in the plan twice", [("{ refers(TC_b), c_confs_any, omit },",
                                                    "{ refers(TC_b), c_confs_any, omit }, { refers(TC_b), c_confs_any, omit },")],
     "TC_b: stands in the plan 2 times"),
    ("a pause the default allowance lacks", [("/*EXTRA*/", "f_sleep(c_pause);")],
     "the test case makes t_default 2, seconds 2.5"),
    ("a pause its own waits have", [("/*EXTRA*/", "f_sleep(c_pause);"),
                                    ("{ refers(TC_a), c_confs_any, omit }",
                                     "{ refers(TC_a), c_confs_any, { { t_default := 2 }, { seconds := c_pause } } }")],
     None),
    ("waits of its own that the default allowance covers", [("{ refers(TC_b), c_confs_any, omit }",
                                                             "{ refers(TC_b), c_confs_any, { { t_default := 1 } } }")],
     "TC_b declares waits of its own (t_default 1), which c_default_waits covers (t_default 2)"),
    ("no default allowance", [("const Waits c_default_waits := { { t_default := 2 } };", "")],
     "TC_a: no waits of its own and no c_default_waits"),
    ("a 100 s wait through a function of another module", [("/*EXTRA*/", "f_long();")],
     "the test case makes t_default 2, seconds 100"),
    ("a 100 s wait through a function named with its module", [("/*EXTRA*/", "Other.f_long();")],
     "the test case makes t_default 2, seconds 100"),
    ("a wait in a loop", [("/*EXTRA*/", "for (var integer i := 0; i < 3; i := i + 1) { f_wait(); }")],
     "waits in a loop"),
    ("a duration that cannot be told", [("/*EXTRA*/", "T_own.start(d);")], "cannot tell how long d is"),
    ("a test case the control part runs by name", [("execute(derefers(p[i].tc)(), 1.0);", "execute(TC_a());")],
     "control part"),
    ("a second ordered list", [("function f_plan()", "const Plan c_more := { };\nfunction f_plan()")],
     "2 Plan constants (c_more, c_plan)"),
    ("a plan entry of no test case", [("{ refers(TC_b), c_confs_any, omit },",
                                       "{ refers(TC_b), c_confs_any, omit }, { refers(TC_z), c_confs_any, omit },")],
     "unknown entries TC_z"),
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
        found = [p for _, p in check(Analysis({"M": src, "Other": FIXTURE_OTHER}, "M"))[0] if p]
        label = "the check on a module with %s" % name
        if expected is None:
            rows.append((label, ("reports " + "; ".join(found)) if found else None))
        elif not any(expected in p for p in found):
            rows.append((label, 'does not report "%s" (reports: %s)' % (expected, "; ".join(found) or "nothing")))
        else:
            rows.append((label, None))
    return rows


def main():
    analysis = load()
    if "--print" in sys.argv[1:]:
        counter = Counter(analysis)
        for (mod, n), (kind, _) in analysis.defs.items():
            if kind == "testcase" and mod == analysis.main:
                print("%-55s %s" % (n, show(counter.count((mod, n))) or "none"))
        for p in counter.problems:
            print("problem: " + p)
        return
    rows = fixture_rows() + check(analysis)[0]
    for label, problem in rows:
        print(("ok - " + label) if problem is None else ("not ok - %s: %s" % (label, problem)))


if __name__ == "__main__":
    main()
