"""This module stops a run. Every wait sees the signals a run acts on
through a pipe. A file asks the executor to stop, and a kill ends
ttcn3_start and everything below it. A watchdog kills whatever the run
started once suite/run is gone, however it ends."""

import atexit
import ctypes
import os
import select
import signal
import subprocess
import time

from . import common
from .report import held_line

SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
# the process that runs again inside the namespace says on this descriptor
# that its signal handlers are in place
READY_FD_ENV = "SUITE_RUN_READY_FD"


# --- signals: noted, and seen by every wait through a pipe -------------------

class Signals:
    """The first signal, and whether a second came; early holds those that
    came before (suite/run notes them from its first line on)."""

    def __init__(self, early=()):
        self.caught = early[0] if early else None  # the first signal
        self.again = len(early) > 1   # a second came: the run stops at once
        self.rfd, wfd = os.pipe()
        os.set_blocking(self.rfd, False)
        os.set_blocking(wfd, False)
        signal.set_wakeup_fd(wfd)
        for s in SIGNALS:
            signal.signal(s, self.note)
        # the process that started us inside the namespace may forward now
        ready = os.environ.pop(READY_FD_ENV, None)
        if ready is not None:
            try:
                os.write(int(ready), b"r")
                os.close(int(ready))
            except (OSError, ValueError):
                pass

    def note(self, signum, frame):
        if self.caught is None:
            self.caught = signum
        else:
            self.again = True

    def drain(self):
        try:
            while os.read(self.rfd, 512):
                pass
        except OSError:
            pass


def run_in_netns(cmd, env, signals):
    """Runs cmd (suite/run again, inside the namespace) and gives its exit
    status. It runs in a session of its own, so that a terminal's Ctrl-C
    reaches it once, forwarded: once it says that its own handlers are in
    place, not while its interpreter starts, where it would be a traceback
    of it. A signal before that stops it here."""
    rfd, wfd = os.pipe()
    child = subprocess.Popen(cmd, env=dict(env, **{READY_FD_ENV: str(wfd)}), pass_fds=(wfd,),
                             start_new_session=True)
    os.close(wfd)
    ready = False
    while signals.caught is None and not ready:
        r, _, _ = select.select([rfd, signals.rfd], [], [])
        signals.drain()
        if rfd in r:
            # a byte once it is ready; nothing when it ended before
            ready = os.read(rfd, 1) == b"r"
            if not ready:
                break
    os.close(rfd)
    if not ready:
        if child.poll() is None:
            child.kill()
        rc = child.wait()
        if signals.caught is not None:
            return interrupted(signals.caught)
        return 128 - rc if rc < 0 else rc

    def forward(signum, frame):
        try:
            child.send_signal(signum)
        except OSError:
            pass
    for s in SIGNALS:
        signal.signal(s, forward)
    if signals.caught is not None:
        forward(signals.caught, None)
    rc = child.wait()
    return 128 - rc if rc < 0 else rc


def interrupted(signum):
    """Says that a signal came before the run started; its exit status."""
    common.say("suite/run: interrupted by %s before the run started" % signal.Signals(signum).name)
    return 128 + signum


# --- the stop file, which asks the executor to stop --------------------------

def ask_stop(path, why):
    """Asks the executor to stop: the file it looks for, holding why, made
    whole at once. What kept it from being made, or None."""
    try:
        with open(path + ".new", "w") as f:
            f.write(why + "\n")
        os.replace(path + ".new", path)
    except OSError as e:
        return e.strerror or str(e)
    return None


# --- a watchdog: whatever we start ends when we do, however we end -----------

# Every process a run starts carries the run's mark in this variable of its
# environment (an inner run, the marks of the runs around it too), which
# no reparenting or new session takes from it.
MARKS_VAR = "SUITE_RUN_MARKS"


def start_watchdog(logdir=None):
    """Starts a process of its own session that outlives us: once we are
    gone, it kills every process that carries our mark (and says what is
    left at the gateway when we did not end as we should). Gives its pid;
    what we start from now on carries the mark."""
    mark = "%d-%s" % (os.getpid(), os.urandom(6).hex())
    rfd, wfd = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            watchdog(rfd, wfd, mark, logdir)
        finally:
            os._exit(0)
    os.close(rfd)
    # our normal end is said; a death is the pipe's end alone
    atexit.register(tell_watchdog, wfd)
    os.environ[MARKS_VAR] = (os.environ.get(MARKS_VAR, "") + " " + mark).strip()
    return pid


def tell_watchdog(wfd):
    try:
        os.write(wfd, b".")
    except OSError:
        pass


def watchdog(rfd, wfd, mark, logdir):
    os.setsid()
    os.close(wfd)
    signal.set_wakeup_fd(-1)
    for s in SIGNALS:
        signal.signal(s, signal.SIG_IGN)
    said = b""
    while True:
        chunk = os.read(rfd, 16)
        if not chunk:
            break
        said += chunk
    for _ in range(100):
        live = marked(mark)
        if not live:
            break
        stop_and_kill(live)
        time.sleep(0.05)
    if not said and logdir:
        left = held_line(logdir)
        if left:
            common.say("suite/run was killed; " + left)


def stop_and_kill(pids):
    """Stops every process first, so that none forks a new one while the
    others are killed, then kills them; those already gone are passed over."""
    for sig in (signal.SIGSTOP, signal.SIGKILL):
        for p in pids:
            try:
                os.kill(p, sig)
            except OSError:
                pass


def marked(mark):
    """The live processes that carry the mark, we aside."""
    out = []
    for d in os.listdir("/proc"):
        if not d.isdigit() or int(d) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % d, "rb") as f:
                env = f.read()
        except OSError:
            continue
        for kv in env.split(b"\0"):
            if kv.startswith(MARKS_VAR.encode() + b"=") and mark.encode() in kv.split(b"=", 1)[1].split():
                out.append(int(d))
    return out


# --- stopping a run: ttcn3_start and everything below it ---------------------

def become_subreaper():
    """Orphans of our children (an MTC whose host controller died) become
    ours, so that a stopped run leaves none behind."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0)   # PR_SET_CHILD_SUBREAPER
    except (OSError, AttributeError):
        pass


def process_table():
    """{pid: (parent pid, state)} of every process we can see."""
    out = {}
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % d) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        out[int(d)] = (int(fields[1]), fields[0])
    return out


def descendants(table, roots):
    found, todo = set(), list(roots)
    while todo:
        p = todo.pop()
        if p in found:
            continue
        found.add(p)
        todo.extend(c for c, (pp, _) in table.items() if pp == p)
    return found


def kill_run(proc, spare):
    """Kills proc (ttcn3_start) and every process below it or left to us by
    it, except the processes in spare (the stand-in). Each round stops them
    first, so that none forks a new one while the others are killed."""
    me = os.getpid()
    for _ in range(100):
        table = process_table()
        roots = [p for p, (pp, _) in table.items() if pp == me and p not in spare]
        live = [p for p in descendants(table, roots) if table.get(p, (0, "Z"))[1] != "Z"]
        if not live:
            break
        stop_and_kill(live)
        time.sleep(0.05)
        reap(spare | {proc.pid})
    proc.wait()
    reap(spare)


def reap(spare):
    for p, (pp, state) in process_table().items():
        if pp == os.getpid() and p not in spare and state == "Z":
            try:
                os.waitpid(p, os.WNOHANG)
            except ChildProcessError:
                pass


def stop_process(proc):
    if proc is not None and proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
