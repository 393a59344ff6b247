"""This module reads the configurations of a run in the runtime's order
and checks that each exists. It writes the run's own configuration,
which includes them and adds what suite/run needs."""

import os

from .common import HELD_FILE, fail
from .console import NEEDS as CONSOLE_NEEDS

# the runtime's own console mask where no configuration sets one
CONSOLE_DEFAULT = "ERROR | WARNING | ACTION | TESTCASE | STATISTICS"
# what one component may log in one test case: a flooding peer fills this,
# not the disk; a test case of the Diameter-driven control part writes far less
LOG_FILE_KB = 65536
LOG_FILE_NUMBER = 4


def read_config(path):
    """A configuration's module parameter settings {name without module:
    value text}, the paths it includes, and its [LOGGING] settings {name as
    written (mtc.ConsoleMask): value text, over several lines too}."""
    out, includes, logging, section, last = {}, [], {}, None, None
    with open(path, errors="replace") as f:
        for raw in f:
            line = raw.split("#", 1)[0].split("//", 1)[0].strip()
            if line.startswith("[") and line.endswith("]"):
                section, last = line[1:-1].strip(), None
            elif section == "INCLUDE" and line.startswith('"'):
                includes.append(os.path.join(os.path.dirname(path), line.strip('"')))
            elif section == "MODULE_PARAMETERS" and ":=" in line:
                name, value = (p.strip() for p in line.split(":=", 1))
                out[name.split(".")[-1]] = value.strip('"')
            elif section == "LOGGING" and ":=" in line:
                last, value = (p.strip() for p in line.split(":=", 1))
                logging[last] = value
            elif section == "LOGGING" and line and last:
                logging[last] += " " + line
    return out, includes, logging


def config_settings(path, seen=None, part=0):
    """Module parameter settings (part 2: [LOGGING] settings) of a
    configuration and what it includes, in the runtime's order: the file's
    own settings, then its includes in turn, each winning over what came
    before: {name: value text}."""
    seen = seen or set()
    path = os.path.abspath(path)
    if path in seen or not os.path.isfile(path):
        return {}
    seen.add(path)
    read = read_config(path)
    out = read[part]
    for inc in read[1]:
        out.update(config_settings(inc, seen, part))
    return out


def check_configs(opts):
    todo = [(os.path.abspath(a), a, None) for a in opts["config_args"]]
    seen = set()
    while todo:
        path, shown, parent = todo.pop(0)
        if path in seen:
            continue
        seen.add(path)
        if not os.path.isfile(path):
            if parent:
                fail("%s includes %s, which does not exist" % (parent, shown))
            fail("no configuration file %s" % shown)
        if not os.access(path, os.R_OK):
            fail("cannot read the configuration file %s" % shown)
        todo += [(inc, os.path.relpath(inc, os.path.dirname(path)), shown) for inc in read_config(path)[1]]



def write_config(opts, logdir, stop_file):
    # the console shows what suite/run reads: the configurations' ConsoleMask,
    # for every component and for the MTC, with TESTCASE and USER added,
    # in a file included after them, which wins over them
    logging = {}
    for config in opts["configs"]:
        logging.update(config_settings(config, part=2))
    masks = {k: v for k, v in logging.items() if k.split(".")[-1] == "ConsoleMask"}
    console = os.path.join(logdir, "console.cfg")
    with open(console, "w") as f:
        f.write("[LOGGING]\n")
        generic = masks.get("ConsoleMask", masks.get("*.ConsoleMask", CONSOLE_DEFAULT))
        f.write("ConsoleMask := %s | %s\n" % (generic, CONSOLE_NEEDS))
        if "mtc.ConsoleMask" in masks:
            f.write("mtc.ConsoleMask := %s | %s\n" % (masks["mtc.ConsoleMask"], CONSOLE_NEEDS))
    cfg = os.path.join(logdir, "run.cfg")
    with open(cfg, "w") as f:
        f.write("[INCLUDE]\n" + "".join('"%s"\n' % c for c in opts["configs"] + [console]))
        # defaults that a configuration's own [LOGGING] settings win over:
        # one file per component and test case, none growing without bound,
        # and a full disk stops the logging, not the executor
        f.write("[LOGGING]\n")
        f.write('LogFile := "%s/%%e.%%h-%%r.%%c-%%i.%%s"\n' % logdir)
        f.write("LogFileSize := %d\nLogFileNumber := %d\nDiskFullAction := Stop\n" % (
            LOG_FILE_KB, LOG_FILE_NUMBER))
        # the register on disk; the file whose coming asks the executor to stop
        f.write('[MODULE_PARAMETERS]\nPelrimo_Held.mp_held_file := "%s"\n' % os.path.join(logdir, HELD_FILE))
        f.write('Pelrimo_Stop.mp_stop_file := "%s"\n' % stop_file)
    return cfg
