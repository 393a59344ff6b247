"""Reads the console of a run: each line becomes an Event that says what
the line tells (a test case started or finished, the control part's
announcements, a clean-up's count, a warning, an error). The reader
prints nothing and keeps no time: the run's progress acts on the events."""

import re

# what the reader needs from the console, which the run's configuration
# shows whatever its own ConsoleMask: the verdicts and the control part's
# announcements
NEEDS = "TESTCASE | USER"

CONSOLE_RE = re.compile(r"^(?:MC\d*> )*(?:\S+@\S+: )?(.*)$")
STARTED_RE = re.compile(r"Test case (\w+) started\.")
FINISHED_RE = re.compile(r"Test case (\w+) finished\. Verdict: (\w+)(?: reason: (.*))?")
ANNOUNCE_RE = re.compile(r"Running (\d+) test cases, guard timers add up to (\d+(?:\.\d*)?) s")
# the control part's next line: its test cases by name, in order
NAMES_RE = re.compile(r'Test cases in the order they run: "?([\w ]*?)"?$')
# a test case's guard, and so the run's bound, extended for what earlier ones left at the gateway
MORE_RE = re.compile(r"The guard of (\w+) has (\d+) s more for what is left at the gateway")
# after its last test case, the control part's deletion of what test cases left at the gateway
CLEANUP_RE = re.compile(r"Deleting the (\d+) contexts? the test cases left at the gateway")
# a clean-up's count of what it deletes (Pelrimo_Held), and its bound
RELEASE_RE = re.compile(r"deleting the (\d+) contexts? still held at the gateway, within (\d+(?:\.\d*)?) s")
ERROR_RE = re.compile(r"Dynamic test case error|Guard timer has expired")
# before the first test case: the runtime's own start-up errors
# (a configuration's syntax error: the line that names file and line, not
# the "Error was found in the configuration file" after it)
STARTUP_ERROR_RE = re.compile(r"^(?:Error\b|\S+: error:|Parse error\b)|\bError while\b")
FROM_HC_RE = re.compile(r"^Error: Error message was received from HC at [^:]*: ")
NOTE_RE = re.compile(r"\s*\(Note: [^)]*Load Test Runtime\)\.?")
PARAM_WARNING_RE = re.compile(r"^Warning: (.*\bparameter\b.*)$", re.I)


class Event:
    """An event holds what one line of the console tells. Each field is None
    (error is False) unless the line tells it; a line may tell several."""

    __slots__ = ("text", "announce", "more", "names", "release", "cleanup", "started", "finished", "warning",
                 "startup_error", "error")

    def __init__(self, text):
        self.text = text               # the line without the runtime's prefix
        self.announce = None           # (test cases, sum of their guard timers)
        self.more = None               # seconds a guard timer got for what is left at the gateway
        self.names = None              # the control part's test cases, in order
        self.release = None            # a clean-up's (contexts, bound)
        self.cleanup = None            # contexts the control part's deletion after its last deletes
        self.started = None            # the name of a test case that started
        self.finished = None           # (name, verdict, reason) of a test case that finished
        self.warning = None            # the text of a warning about a parameter
        self.startup_error = None      # the text of an error of the runtime's start-up
        self.error = False             # a runtime error or an expired guard timer


def parse(raw):
    """The Event of one line of the console."""
    ev = Event(CONSOLE_RE.match(raw).group(1))
    line = ev.text
    m = ANNOUNCE_RE.search(line)
    if m:
        ev.announce = (int(m.group(1)), float(m.group(2)))
    m = MORE_RE.search(line)
    if m:
        ev.more = float(m.group(2))
    m = NAMES_RE.search(line)
    if m:
        ev.names = m.group(1).split()
    m = RELEASE_RE.search(line)
    if m:
        ev.release = (int(m.group(1)), float(m.group(2)))
    m = CLEANUP_RE.search(line)
    if m:
        ev.cleanup = int(m.group(1))
    m = STARTED_RE.match(line)
    if m:
        ev.started = m.group(1)
    m = FINISHED_RE.match(line)
    if m:
        ev.finished = (m.group(1), m.group(2), (m.group(3) or "").strip())
    m = PARAM_WARNING_RE.match(line)
    if m:
        ev.warning = m.group(1).strip()
    if STARTUP_ERROR_RE.search(line):
        ev.startup_error = re.sub(r"\s+", " ", NOTE_RE.sub("", FROM_HC_RE.sub("", line))).strip()
    ev.error = bool(ERROR_RE.search(line))
    return ev


class Reader:
    """Splits what the console brings into lines, as it comes: each whole
    line an Event; the rest waits for its end."""

    def __init__(self):
        self.pending = b""

    def feed(self, chunk):
        self.pending += chunk
        *lines, self.pending = self.pending.split(b"\n")
        return [parse(raw.decode(errors="backslashreplace").rstrip("\r")) for raw in lines]

    def end(self):
        """The Event of a last line without its line break, if there is one."""
        rest, self.pending = self.pending, b""
        return [parse(rest.decode(errors="backslashreplace"))] if rest else []
