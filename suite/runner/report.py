"""This module reports a run. It prints the line of each test case and the
summary after the run, names what is left at the gateway, has junit write
the JUnit report, and gives the exit status."""

import os
import signal
import socket
import tempfile
import time

from . import common, junit
from .common import CLEANUP_CASE, EXIT_FAILED, EXIT_NOT_RUN, EXIT_STOPPED, HELD_FILE


def cleanup_text(ended):
    """The line of the deletion of what the test cases left, once it ended."""
    n, verdict, reason, seconds = ended
    return "suite/run: deleted what the test cases left at the gateway (%s): %s %.1f s%s" % (
        "no contexts" if not n else "%d context%s" % (n, "" if n == 1 else "s"), verdict, seconds,
        (" (" + reason + ")") if reason else "")


def format_row(index, total, name, verdict, seconds, reason):
    place = "[%d/%s]" % (index, total if total is not None else "?")
    return "%-8s %-55s %-6s %6.1f s%s" % (place, name, verdict, seconds, (" (" + reason + ")") if reason else "")


def held_line(logdir):
    """The line of what the executor's register on disk lists once the run
    has ended, or None when it lists nothing (then the file goes)."""
    path = os.path.join(logdir, HELD_FILE)
    try:
        with open(path, errors="replace") as f:
            status = f.readline()
            n = sum(1 for line in f if line.strip() and not line.startswith("#"))
    except FileNotFoundError:
        return None
    except OSError as e:
        return "what is left at the gateway is not known: %s (%s)" % (path, e.strerror or e)
    broken = not status.startswith("# complete")
    if n == 0 and not broken:
        try:
            os.remove(path)
        except OSError:
            pass
        return None
    return "%d context%s left at the gateway, listed in %s%s" % (
        n, "" if n == 1 else "s", path,
        " (the list may lack some: %s)" % status.strip("# \n").replace("INCOMPLETE, ", "") if broken else "")


def report_cases(progress, ended, signals):
    """The rows for the report: what ended, then what did not, as errors."""
    if progress.stop:
        why = progress.stop["why"]
    elif ended == "signal":
        why = "interrupted by %s" % signal.Signals(signals.caught).name
    elif ended == "bound":
        why = "the run was stopped at its bound of %s" % progress.bound_text()
    elif progress.startup_error:
        why = progress.startup_error
    else:
        why = "the run ended before it"
    cases = list(progress.rows)
    if progress.current:
        name, began, _ = progress.current
        cases.append((name, "error", "did not end: " + why, time.monotonic() - began))
    names, count = progress.not_run()
    cases += [(name, "error", "did not run: " + why, 0.0) for name in names]
    if count > 0:
        label = "control" if progress.total is None else "control: %d test case%s that did not run" % (
            count, "" if count == 1 else "s")
        cases.append((label, "error", "did not run: " + why, 0.0))
    if progress.cleanup_ended and progress.cleanup_ended[1] != "pass":
        _, verdict, reason, seconds = progress.cleanup_ended
        cases.append((CLEANUP_CASE, verdict, reason, seconds))
    return cases


def junit_report(opts, progress, ended, signals, logdir, started_at, record=None):
    """Writes the report in the log directory, or where it fits when that
    has no room (the temporary directory); gives the line that says where."""
    label = "+".join(os.path.splitext(os.path.basename(c))[0] for c in opts["configs"])
    name = common.MODULE + "." + label
    args = (name, name, report_cases(progress, ended, signals),
            time.strftime("%Y-%m-%dT%H:%M:%S", time.localtime(started_at)), socket.gethostname(),
            time.time() - started_at)
    elsewhere = os.path.join(tempfile.gettempdir(), "junit-%s.xml" % os.path.basename(logdir))
    problem = None
    for path in (os.path.join(logdir, "junit.xml"), elsewhere):
        try:
            junit.write(path, *args)
        except OSError as e:
            if record:
                record.note(os.path.basename(path), e)
            problem = problem or e.strerror or str(e)
            try:
                os.remove(path + ".tmp")
            except OSError:
                pass
            continue
        return "junit: " + path + (" (not in the log directory, which would not take it: %s)" % problem
                                   if problem else "")
    return "junit: not written (%s)" % problem


def summary_line(progress):
    rows = progress.rows
    counts = {}
    for _, verdict, _, _ in rows:
        counts[verdict] = counts.get(verdict, 0) + 1
    names, count = progress.not_run()
    total = progress.total if progress.total is not None else len(rows) + (1 if progress.current else 0)
    parts = ["%d %s" % (counts[v], v) for v in ("fail", "inconc", "none", "error") if v in counts]
    parts += ["%d %s" % (n, v) for v, n in counts.items() if v not in ("pass", "fail", "inconc", "none", "error")]
    if progress.current:
        parts.append("1 did not end")
    missing = len(names) + count
    if missing > 0:
        parts.append("%d did not run" % missing)
    return ", ".join(["%d of %d test case%s pass" % (counts.get("pass", 0), total, "" if total == 1 else "s")]
                     + parts)


def wrapped(head, words, width=100):
    """head and the words, as many to a line as width allows, the next
    lines indented as far as the first word."""
    groups, cur = [], []
    for w in words:
        if cur and len(head) + 1 + len(" ".join(cur + [w])) > width:
            groups.append(cur)
            cur = []
        cur.append(w)
    groups.append(cur)
    return [(head if i == 0 else " " * len(head)) + " " + " ".join(g) for i, g in enumerate(groups)]


def summary(progress, ended, signals, logdir):
    running, what = "", None
    if progress.current:
        what, began = progress.current[0], progress.current[1]
    elif progress.cleanup and progress.cleanup[1] is not None:
        what, began = "the deletion of what the test cases left at the gateway", progress.cleanup[1]
    if what:
        running = "; %s had been running for %.0f s" % (what, time.monotonic() - began)
    stop = progress.stop
    if stop and stop["killed"]:
        running += (": " if running else "; ") + stop["killed"]
    elif stop and stop["running"]:
        running = "; %s ended through its clean-up" % stop["running"][0]
    if stop and ended == "bound":
        common.say("suite/run: stopped the run, which outlived its bound of %s%s" % (stop["bound"], running))
    elif ended == "bound":
        common.say("suite/run: stopped the run, which outlived its bound of %s%s" % (progress.bound_text(), running))
    elif ended == "signal":
        common.say("suite/run: stopped the run on %s%s" % (signal.Signals(signals.caught).name, running))
    elif what:
        common.say("suite/run: %s started but did not finish" % what)
    common.say(summary_line(progress))
    for i, (name, verdict, reason, seconds) in enumerate(progress.rows):
        if verdict != "pass":
            common.say("  " + format_row(i + 1, progress.total, name, verdict, seconds, reason))
    names, _ = progress.not_run()
    if names:
        for line in wrapped("  did not run:", names):
            common.say(line)
    if progress.cleanup_ended and progress.cleanup_ended[1] != "pass":
        common.say("  " + cleanup_text(progress.cleanup_ended))
    if progress.held_left:
        common.say(progress.held_left)
    if progress.warnings:
        common.say("warnings about parameters:")
        for text, n in progress.warnings.items():
            common.say("  %5d x %s" % (n, text))


def exit_status(progress, ended, signals):
    if ended == "signal":
        return 128 + signals.caught
    if ended == "bound":
        return EXIT_STOPPED
    if not progress.rows:
        return EXIT_NOT_RUN
    names, count = progress.not_run()
    if names or count or progress.current or any(r[1] != "pass" for r in progress.rows):
        return EXIT_FAILED
    if progress.cleanup_ended and progress.cleanup_ended[1] != "pass":
        return EXIT_FAILED
    return 0
