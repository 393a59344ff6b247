"""This module runs suite/run from start to end. It checks everything
before the start, runs the suite under ttcn3_start (with the stand-in,
the capture and the watchdog), follows its console, and reports the run
once it has ended."""

import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from . import common, logs, options, report, standin, stopping
from .common import EXE, EXIT_NOT_RUN, Fatal, fail
from .configs import check_configs, write_config
from .console import Reader
from .progress import Progress


def main(early=()):
    """suite/run with the command line's arguments; early holds the
    signals that came before its handlers were in place. Gives the exit
    status."""
    # from the start: a signal while the names are checked stops as one later does
    signals = stopping.Signals(early)
    lock = None
    try:
        opts = options.parse_args(sys.argv[1:])
        if not os.path.isfile(EXE):
            fail("%s not built (make)" % EXE)
        known = options.test_cases()
        if opts["list"]:
            for line in options.listing(known):
                common.say(line)
            return 0
        check_configs(opts)
        options.resolve_names(opts, known)
        options.check_cases(opts, known)
        opts["cleanup"] = options.cleanup_case(opts["cases"], known)
        if opts["standin"] and os.geteuid() != 0:
            fail("--standin needs root: the stand-in runs in a network namespace of its own "
                 "(sudo suite/run --standin ...); against a gateway, leave --standin out")
        if opts["standin"] and not os.path.isfile(standin.STANDIN):
            fail("no stand-in at " + standin.STANDIN)
        if opts["standin"] and os.environ.get("SUITE_RUN_IN_NETNS") != "1":
            # again, inside a private network namespace of our own
            stopping.start_watchdog()
            cmd, env = standin.in_namespace(sys.argv[1:])
            if signals.caught is None:
                return stopping.run_in_netns(cmd, env, signals)
        else:
            parent, logdir = logs.make_log_dir(opts)
            lock = logs.lock_log_dir(logdir)
            opts["watchdog"] = stopping.start_watchdog(logdir)
    except Fatal as e:
        # what a signal cut short is no mistake of the user's
        if signals.caught is not None:
            return stopping.interrupted(signals.caught)
        common.say("suite/run: %s" % e)
        return EXIT_NOT_RUN
    if signals.caught is not None:
        if lock is not None:
            logs.unlock_log_dir(logdir, lock)
        return stopping.interrupted(signals.caught)
    for text in options.allowance_warnings(opts):
        common.say("suite/run: warning: " + text)
    started_at = time.time()
    record = logs.LogRecord()
    progress, ended = run(opts, logdir, signals, record)
    finish(opts, progress, ended, signals, logdir, started_at, record)
    logs.unlock_log_dir(logdir, lock)
    logs.prune_runs(parent, opts["keep_runs"], logdir)
    return report.exit_status(progress, ended, signals)


def run(opts, logdir, signals, record):
    """Runs the suite; returns its progress and how it ended ("ended",
    "bound", "signal" or "start" when the stand-in, the capture or the
    configuration did not)."""
    # a short path: a socket's path has room for about 100 characters
    run_dir = tempfile.mkdtemp(prefix="suite-run-")
    stop_file = os.path.join(run_dir, "stop")
    try:
        cfg = write_config(opts, logdir, stop_file)
    except OSError as e:
        shutil.rmtree(run_dir, ignore_errors=True)
        progress = Progress(opts, time.monotonic())
        progress.startup_error = "cannot write the run's configuration in %s (%s)" % (logdir, e.strerror or e)
        common.say("suite/run: " + progress.startup_error)
        return progress, "start"
    module = common.MODULE
    targets = (opts["cases"] + ([module + "." + opts["cleanup"]] if opts["cleanup"] else [])) or \
        [module + ".control"]
    stopping.become_subreaper()
    progress = Progress(opts, time.monotonic())
    helpers = []
    try:
        if opts["capture"]:
            capture, problem = standin.start_capture(opts["capture"], logdir)
            if problem:
                progress.startup_error = problem
                common.say("suite/run: " + problem)
                return progress, "start"
            helpers.append(capture)
        if opts["standin"]:
            control = os.path.join(run_dir, "control")
            args = ["--control", control] + standin.diameter_args(opts["configs"]) + opts["standin_args"]
            standin_proc, problem = standin.start_standin(args, logdir, signals, record)
            if problem:
                progress.startup_error = problem
                common.say("suite/run: " + problem)
                return progress, "start"
            helpers.insert(0, standin_proc)
        if signals.caught is not None:
            return progress, "signal"
        progress = Progress(opts, time.monotonic())
        console_log = logs.LogFile(os.path.join(logdir, "console.txt"), record)
        proc = subprocess.Popen(["ttcn3_start", EXE, cfg] + targets, cwd=logdir, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, start_new_session=True)
        try:
            if follow(proc, progress, console_log, signals, stop_file):
                proc.wait()
        finally:
            console_log.close()
            # what is still there (all of it, when the run was killed)
            stopping.kill_run(proc, {h.pid for h in helpers} | {opts["watchdog"]})
        if opts["standin"]:
            progress.standin_left = standin.holdings_line(standin.standin_holdings(control))
        return progress, progress.stop["kind"] if progress.stop else "ended"
    finally:
        for h in helpers:
            stopping.stop_process(h)
        shutil.rmtree(run_dir, ignore_errors=True)


def follow(proc, progress, console_log, signals, stop_file):
    """Copies the run's output to console_log and gives the events its
    lines tell to progress, until the executor ends (True). The first
    signal, or the bound, asks the executor to stop (stop_file): the test
    case that runs ends through its clean-up and the control part deletes
    what is left, each in the time progress gives it. A second signal (or
    any signal after the bound), or a step that outlives its time, ends
    the following (False), so that the run is killed."""
    fd = proc.stdout.fileno()
    reader = Reader()
    while True:
        now = time.monotonic()
        stop = progress.stop
        if stop is None and (signals.caught is not None or now >= progress.deadline):
            kind = "signal" if signals.caught is not None else "bound"
            why = "interrupted by %s" % signal.Signals(signals.caught).name if kind == "signal" else \
                "the run was stopped at its bound of %s" % progress.bound_text()
            progress.begin_stop(kind, why, stopping.ask_stop(stop_file, why), now)
            continue
        if stop is not None and (signals.again or (stop["kind"] == "bound" and signals.caught is not None)):
            stop["killed"] = "a signal stopped it at once"
            return False
        if stop is not None and now >= progress.deadline:
            stop["killed"] = stop["waited"]
            return False
        r, _, _ = select.select([fd, signals.rfd], [], [], max(0.0, min(progress.deadline - now, 1.0)))
        signals.drain()
        if fd not in r:
            continue
        chunk = os.read(fd, 65536)
        now = time.monotonic()
        if not chunk:
            for ev in reader.end():
                progress.take(ev, now)
            return True
        console_log.write(chunk)
        for ev in reader.feed(chunk):
            progress.take(ev, now)


def finish(opts, progress, ended, signals, logdir, started_at, record):
    """Reports the ended run: prints the summary and the paths of the report
    and the logs, and compresses the logs (not after a signal)."""
    progress.held_left = report.held_line(logdir)
    report.summary(progress, ended, signals, logdir)
    if progress.standin_left:
        common.say(progress.standin_left)
    common.say(report.junit_report(opts, progress, ended, signals, logdir, started_at, record))
    if not progress.rows and ended == "ended" and not progress.startup_error:
        common.say("suite/run: nothing ran; the end of %s:" % os.path.join(logdir, "console.txt"))
        try:
            with open(os.path.join(logdir, "console.txt"), errors="replace") as f:
                for line in f.read().splitlines()[-15:]:
                    common.say("  " + line)
        except OSError as e:
            common.say("  (%s)" % (e.strerror or e))
    if record.line(logdir):
        common.say(record.line(logdir))
    if ended == "signal":
        common.say("logs: %s (not compressed)" % logdir)
    else:
        size, kept = logs.compress_logs(logdir)
        common.say("logs: %s (%.1f MB, compressed%s)" % (
            logdir, size / 1e6, "; %d not, for want of room" % kept if kept else ""))
    if opts["capture"]:
        common.say("capture: " + opts["capture"])
