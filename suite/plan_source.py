"""This module reads what the suite's TTCN-3 source declares of its test
cases from the source itself. It reads the control part's plan (the test
cases in the order they run, each with the waits it declares, or none for
the default allowance c_default_waits), the implementation of the gateway that a test case needs
(c_impl_needs), the module constants and the defaults of the module
parameters. suite/run reads it for --list and for its warnings before a
run; tests/suite/test_suite_guards.py counts the waits of the test cases'
bodies against it. A source that is not there reads as one that declares
nothing."""

import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

KINDS = ("t_default", "t3", "echo", "vty", "seconds")
# A declaration may hold more than its waits, which no body shows: the
# contexts a test case may hold at once, for its clean-up.
DECLARED_ONLY = ("held",)

CONST_RE = re.compile(r"\bconst\s+(?:float|integer)\s+(\w+)\s*:=\s*([^;]+);")
# a constant of plan entries, or of one
PLAN_RE = re.compile(r"\bconst\s+(?:Plan|PlannedCase)\s+(\w+)\s*:=\s*\{")
# An entry names its test case, its configurations, then omit or its waits.
ENTRY_RE = re.compile(r"\{\s*(?:tc\s*:=\s*)?refers\((\w+)\)\s*,\s*(?:confs\s*:=\s*)?(\w+)\s*,"
                      r"\s*(?:waits\s*:=\s*)?(omit\b|\{)")
DEFAULT_RE = re.compile(r"\bconst\s+Waits\s+c_default_waits\s*:=\s*\{")
WAIT_RE = re.compile(r"\{\s*(\w+)\s*:=\s*([^}]+?)\s*\}")
NEEDS_RE = re.compile(r"\bconst\s+ImplNeeds\s+c_impl_needs\s*:=\s*\{(.*?)\}\s*;", re.S)
NEED_RE = re.compile(r"\{\s*(?:tc\s*:=\s*)?\"(\w+)\"\s*,\s*(?:impl\s*:=\s*)?(\w+)\s*\}")
IMPORT_RE = re.compile(r"\bimport\s+from\s+(\w+)")
MODULEPAR_RE = re.compile(r"\b(?:integer|float|boolean|charstring|\w+)\s+(m\w*)\s*:=\s*([^;]+);")


def strip(text, keep_strings=False):
    """The source without comments; string contents replaced by nothing
    unless kept."""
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
            out.append(text[i:j + 1] if keep_strings else '""')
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


def value(expr, consts):
    """The number an expression of numbers and constants stands for, or
    None when it is not one."""
    expr = re.sub(r"\s+", "", expr)
    names = {}
    for k, v in consts.items():
        if re.search(r"\b%s\b" % re.escape(k), expr):
            names[k] = value(v, consts) if isinstance(v, str) else v
    py = re.sub(r"int2float\(", "float(", expr)
    py = re.sub(r"float2int\(", "int(", py)
    try:
        return float(eval(py, {"__builtins__": {}, "float": float, "int": int}, names))
    except Exception:
        return None


def plan_entries(text):
    """[(constant, test case, configurations, text of its waits or None
    for omit)] of the plan constants of a comment-free source, in order."""
    out = []
    for m in PLAN_RE.finditer(text):
        _, end = block(text, m.end() - 1)
        body = text[m.end() - 1:end]
        for e in ENTRY_RE.finditer(body):
            waits = None
            if e.group(3) == "{":
                waits = block(body, e.end() - 1)[0]
            out.append((m.group(1), e.group(1), e.group(2), waits))
    return out


def default_waits(text):
    """The text of c_default_waits of a comment-free source, or None."""
    m = DEFAULT_RE.search(text)
    return block(text, m.end() - 1)[0] if m else None


def module_sources(root=ROOT):
    """{module name: path of its source} of every TTCN-3 unit of modules.mk."""
    out = {}
    try:
        with open(os.path.join(root, "modules.mk")) as mk:
            for line in mk:
                m = re.match(r"^\s*(?:TTCN_MODULES|TEST_MODULES)\s*\+=\s*(\S+)", line)
                if m:
                    out[os.path.basename(m.group(1))] = os.path.join(root, m.group(1) + ".ttcn")
    except OSError:
        pass
    return out


class Source:
    """One module's declarations."""

    def __init__(self, path):
        try:
            with open(path, errors="replace") as f:
                raw = f.read()
        except (OSError, TypeError):
            raw = ""
        self.text = strip(raw)
        self.consts = dict(CONST_RE.findall(self.text))
        self.imports = IMPORT_RE.findall(self.text)
        # the waits a test case without its own has, or None
        self.default = default_waits(self.text)
        # {test case: the text of the waits it has}
        self.plans = {}
        for _, tc, _, waits in plan_entries(self.text):
            waits = self.default if waits is None else waits
            if waits is not None:
                self.plans[tc] = waits
        kept = strip(raw, keep_strings=True)
        m = NEEDS_RE.search(kept)
        self.needs = dict(NEED_RE.findall(m.group(1))) if m else {}
        self.modulepars = {}
        for m in re.finditer(r"\bmodulepar\b\s*(\{)?", self.text):
            body = block(self.text, m.end() - 1)[0] if m.group(1) else self.text[m.end():].split(";", 1)[0] + ";"
            self.modulepars.update((n, v.strip().strip('"')) for n, v in MODULEPAR_RE.findall(body))


def read_module(name, root=ROOT):
    """The module's declarations. Its constants include those of the
    modules it imports, and they import, as far as modules.mk has their
    sources; the module's own win."""
    paths = module_sources(root)
    source = Source(paths.get(name))
    consts, seen, todo = {}, {name}, list(source.imports)
    while todo:
        other = todo.pop()
        if other in seen or other not in paths:
            continue
        seen.add(other)
        imported = Source(paths[other])
        consts.update(imported.consts)
        todo.extend(imported.imports)
    consts.update(source.consts)
    source.consts = consts
    return source


def declared(waits_text, consts):
    """({kind: amount} of declared waits, [problems]); what is declared
    beside them is only checked to be a number."""
    got = dict.fromkeys(KINDS, 0)
    got["seconds"] = 0.0
    problems = []
    for kind, expr in WAIT_RE.findall(waits_text):
        if kind in DECLARED_ONLY:
            if value(expr, consts) is None:
                problems.append("cannot tell what %s is" % expr)
            continue
        if kind not in KINDS:
            problems.append("unknown kind of wait %s" % kind)
            continue
        v = value(expr, consts)
        if v is None:
            problems.append("cannot tell what %s is" % expr)
            continue
        got[kind] += v
    return got, problems


def wait_units(suite, vty, settings):
    """Returns how long one wait of each kind lasts in a run of these module
    parameter settings ({name without module: value text}), as the suite's
    f_guard_units gives it; suite and vty are the Sources of the suite and
    of its VTY functions. None where it cannot be told."""
    def number(name, source):
        text = settings.get(name, source.modulepars.get(name))
        return value(text, {}) if text is not None else None
    impl = settings.get("m_ggsn_impl", suite.modulepars.get("m_ggsn_impl"))
    echo = number("mp_ggsn_echo_interval", suite) if impl == "GGSN_IMPL_OPEN5GS" else \
        value(suite.consts.get("c_echo_intval", ""), suite.consts)
    return {"t_default": value(suite.consts.get("c_t_default", ""), suite.consts),
            "t3": number("mp_t3_response", suite),
            "echo": None if echo is None else echo + 1.0,
            "vty": number("mp_vty_reply_timeout", vty)}


def own_waits(suite, vty, tc, settings):
    """Returns how long a test case of the control part waits of its own at
    most, by its declaration, in seconds; None when that is not known."""
    if tc not in suite.plans:
        return None
    have, problems = declared(suite.plans[tc], suite.consts)
    units = wait_units(suite, vty, settings)
    total = have["seconds"]
    for kind in KINDS[:-1]:
        if have[kind]:
            if units[kind] is None:
                return None
            total += have[kind] * units[kind]
    return None if problems else total
