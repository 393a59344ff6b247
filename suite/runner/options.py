"""This module reads the command line of suite/run: its options, the
configurations and the test cases it names. It checks each before
anything starts, and answers --list and --help."""

import difflib
import os
import subprocess
import sys

# plan_source lies beside suite/run, which puts suite/ on the path
import plan_source
from . import common
from .configs import config_settings
from .common import ROOT, CLEANUP_CASE, EXE, fail

DEFAULT_MARGIN = 120.0
DEFAULT_CASE_ALLOWANCE = 300.0
DEFAULT_KEEP_RUNS = 10
# what each implementation of the gateway is (m_ggsn_impl)
IMPL_TEXT = {"GGSN_IMPL_MIRVANE": "the VTY-configured gateway", "GGSN_IMPL_OPEN5GS": "the Diameter-driven gateway"}

USAGE = """\
suite/run runs the GGSN suite (build/bin/ggsn-suite) against a gateway,
prints each test case's verdict as it ends, then a summary, and writes a
JUnit report and the logs of the run.

  suite/run [OPTIONS] [CONFIG...] [TESTCASE...]
  suite/run --standin [--standin-arg=ARG ...] [--capture=FILE] [OPTIONS] [CONFIG...] [TESTCASE...]
  suite/run --list

CONFIG is an argument that ends in .cfg, holds a "/" or names a file
[suite/ggsn-suite.cfg; with --standin suite/standin.cfg]; where several
set the same, a later one wins. TESTCASE is a name such as
TC_pdp4_act_deact; without any the control part runs, and 'Pelrimo.*'
runs every test case of the module by name.

Options (each value after "=" or as the next argument):
  --list                    print the module's test cases and exit
  --standin                 run against the gateway stand-in, in a private
                            network namespace (root only)
  --standin-arg=ARG         pass ARG to the stand-in (repeatable)
  --capture=FILE            with --standin: write the packets to FILE (pcap)
  --margin=SECONDS          added to the run's bound [%(margin)g]
  --case-allowance=SECONDS  per named test case, and per test case of a
                            control part that announces no sum [%(allowance)g]
  --log-dir=DIR             where each run's log directory is made
                            [build/suite-logs]
  --keep-runs=N             runs kept there, this one included; 0 keeps
                            every run [%(keep)d]

SUITE_LOG_DIR, when set, names the run's log directory itself; then no
older run is removed.

Exit status:
  0      every test case asked for ran and passed, and so did the deletion
         of what they left at the gateway
  1      otherwise
  2      nothing ran: a usage or configuration error, or the run did not start
  3      the run was stopped at its bound
  128+N  stopped by signal N (130 SIGINT, 143 SIGTERM, 129 SIGHUP)

README.md tells the rest: running against your own gateway, what the lines
and the report say, and where the logs are.
""" % {"margin": DEFAULT_MARGIN, "allowance": DEFAULT_CASE_ALLOWANCE, "keep": DEFAULT_KEEP_RUNS}


def seconds_option(name, value):
    try:
        out = float(value)
    except ValueError:
        out = -1.0
    if out < 0:
        fail("%s needs a number of seconds" % name)
    return out


# the options that take a value, after "=" or as the next argument, and
# what a missing or empty one lacks
VALUE_OPTIONS = {"--standin-arg": "an argument", "--margin": "a number of seconds",
                 "--case-allowance": "a number of seconds", "--keep-runs": "a number of runs (0 keeps every run)",
                 "--log-dir": "a directory", "--capture": "a file"}


def parse_args(argv):
    opts = {"standin": False, "standin_args": [], "margin": DEFAULT_MARGIN, "list": False,
            "allowance": DEFAULT_CASE_ALLOWANCE, "keep_runs": DEFAULT_KEEP_RUNS, "log_dir": None,
            "capture": None, "cleanup": None, "watchdog": None}
    configs, names = [], []
    args = list(argv)
    while args:
        a = args.pop(0)
        name, eq, value = a.partition("=")
        if name in VALUE_OPTIONS:
            if not eq:
                # the next argument, whatever it is (--standin-arg --fault)
                if not args:
                    fail("%s needs %s" % (name, VALUE_OPTIONS[name]))
                value = args.pop(0)
            if value == "" and name != "--standin-arg":
                fail("%s needs %s" % (name, VALUE_OPTIONS[name]))
        if a == "--standin":
            opts["standin"] = True
        elif a == "--list":
            opts["list"] = True
        elif name == "--standin-arg":
            opts["standin_args"].append(value)
        elif name == "--margin":
            opts["margin"] = seconds_option(name, value)
        elif name == "--case-allowance":
            opts["allowance"] = seconds_option(name, value)
        elif name == "--keep-runs":
            if not value.isdigit():
                fail("--keep-runs needs a number of runs (0 keeps every run)")
            opts["keep_runs"] = int(value)
        elif name in ("--log-dir", "--capture"):
            opts[name[2:].replace("-", "_")] = os.path.abspath(value)
        elif a in ("-h", "--help"):
            sys.stdout.write(USAGE)
            sys.exit(0)
        elif a.startswith("-"):
            fail("unknown option %s (suite/run --help)" % a)
        elif os.path.isdir(a):
            fail("%s is a directory, not a configuration file (CONFIG names a file, such as suite/standin.cfg)"
                 % a)
        elif a.endswith(".cfg") or "/" in a or os.path.isfile(a):
            configs.append(a)
        else:
            names.append(a)
    if opts["capture"] and not opts["standin"]:
        fail("--capture needs --standin (against a gateway, capture on the interface towards it)")
    opts["config_args"] = configs
    configs = [os.path.abspath(c) for c in configs]
    if not configs:
        configs = [os.path.join(ROOT, "suite", "standin.cfg" if opts["standin"] else "ggsn-suite.cfg")]
    opts["configs"] = configs
    opts["config"] = configs[0]
    opts["cases"] = [c if "." in c else common.MODULE + "." + c for c in names]
    return opts


def test_cases():
    """The executable's own test cases, as Module.Name."""
    try:
        # a session of its own: a terminal's Ctrl-C is ours to act on, not its
        p = subprocess.run([EXE, "-l"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           stdin=subprocess.DEVNULL, timeout=60, start_new_session=True)
    except (OSError, subprocess.TimeoutExpired) as e:
        fail("%s -l failed: %s" % (EXE, e))
    names = p.stdout.decode(errors="replace").split()
    if p.returncode != 0 or not names:
        fail("%s -l listed no test cases" % EXE)
    return [n for n in names if not n.endswith(".control")]


def resolve_names(opts, known):
    """The names as the executor takes them: MODULE.control is the control
    part (named alone), Module.* every test case of the module, in the
    executable's order (but the clean-up case, which a named run gets
    after its last)."""
    cases, control = [], None
    for name in opts["cases"]:
        module, _, case = name.rpartition(".")
        if case == "control" and module == common.MODULE:
            control = name
        elif case == "*":
            found = [k for k in known
                     if k.rpartition(".")[0] == module and k != common.MODULE + "." + CLEANUP_CASE]
            if not found:
                fail("no test case in %s (suite/run --list shows them)" % module)
            cases += found
        else:
            cases.append(name)
    if control and cases:
        fail("%s runs the control part: name it alone" % control)
    opts["cases"] = cases


def check_cases(opts, known):
    for name in opts["cases"]:
        if name in known:
            continue
        module, _, case = name.rpartition(".")
        near = difflib.get_close_matches(case, [k.rpartition(".")[2] for k in known
                                                if k.startswith(module + ".")], 1)
        hint = ("did you mean %s? " % near[0]) if near else ""
        fail("no test case %s in %s (%ssuite/run --list shows them)" % (
            case if module == common.MODULE else name, module, hint))


def allowance_warnings(opts):
    """The named test cases of the module whose own waits, as the source
    declares them and in the units of the run's configuration, exceed
    --case-allowance: a text for each."""
    suite = plan_source.read_module(common.MODULE)
    vty = plan_source.read_module("Mirvane_VTY_Functions")
    settings = {}
    for config in opts["configs"]:
        settings.update(config_settings(config))
    out = []
    for name in opts["cases"]:
        module, _, case = name.rpartition(".")
        own = plan_source.own_waits(suite, vty, case, settings) if module == common.MODULE else None
        if own is not None and own > opts["allowance"]:
            out.append("%s may wait %g s of its own, more than its --case-allowance of %g s" % (
                case, own, opts["allowance"]))
    return out


def listing(known):
    """--list: the module's test cases, each with the implementation of the
    gateway it needs, if only one can run it."""
    needs = plan_source.read_module(common.MODULE).needs
    out = []
    for name in known:
        module, _, case = name.rpartition(".")
        if module != common.MODULE:
            continue
        need = needs.get(case)
        out.append(case if not need else "%-45s (needs %s: m_ggsn_impl := %s)" % (
            case, IMPL_TEXT.get(need, "another gateway"), need))
    return out


def cleanup_case(cases, known):
    """The test case a named run gets after its last, which deletes what
    the test cases left at the gateway, as the control part does after its
    own last: the module's, when the executable has it and the run does
    not end with it already. None for the control part."""
    full = common.MODULE + "." + CLEANUP_CASE
    if not cases or full not in known or cases[-1] == full:
        return None
    return CLEANUP_CASE
