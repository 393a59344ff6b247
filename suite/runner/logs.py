"""This module keeps the logs of a run in a directory of its own, locked
while its run goes on and compressed once it has ended; only the last few
stay. Its log files take what they can, so that a full disk does not
lose the run."""

import concurrent.futures
import fcntl
import gzip
import os
import re
import shutil
import time

from .common import BUILD, fail

RUN_DIR_RE = re.compile(r"^\d{8}-\d{6}-\d+$")
# in a run's directory while its run goes on: locked by it, with its pid
LOCK_FILE = "run.lock"


# --- the logs' files, which a full disk must not turn into a lost run --------

class LogRecord:
    """The record keeps what could not be written to the run's log
    directory. The run goes on, and a line at its end says the logs are
    incomplete, and why."""

    def __init__(self):
        self.failed = {}               # file name: why, the first time

    def note(self, name, error):
        self.failed.setdefault(name, error.strerror or str(error))

    def line(self, logdir):
        if not self.failed:
            return None
        by_why = {}
        for name, why in self.failed.items():
            by_why.setdefault(why, []).append(name)
        return "suite/run: the logs are incomplete: %s (in %s)" % (
            "; ".join("%s: %s" % (", ".join(names), why) for why, names in by_why.items()), logdir)


class LogFile:
    """A file of the logs that takes what it can: once a write fails
    (the disk full), the rest is dropped and the record says so."""

    def __init__(self, path, record):
        self.name, self.record, self.f = os.path.basename(path), record, None
        try:
            self.f = open(path, "wb")
        except OSError as e:
            record.note(self.name, e)

    def write(self, data):
        if self.f is None:
            return
        try:
            self.f.write(data)
            self.f.flush()
        except OSError as e:
            self.record.note(self.name, e)
            self.close()

    def close(self):
        if self.f is not None:
            try:
                self.f.close()
            except OSError:
                pass
            self.f = None


def copy_on(fd, log):
    """Copies what fd brings to log until its end; what log cannot take is
    read all the same, so that the writer never blocks on a full pipe."""
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            return
        if not chunk:
            return
        log.write(chunk)


# --- the log directories: one per run, compressed, the last few kept ---------

def make_log_dir(opts):
    """(the directory of older runs to prune or None, this run's directory)."""
    explicit = os.environ.get("SUITE_LOG_DIR")
    parent = None if explicit else (opts["log_dir"] or os.path.join(BUILD, "suite-logs"))
    logdir = os.path.abspath(explicit or os.path.join(
        parent, time.strftime("%Y%m%d-%H%M%S") + "-%d" % os.getpid()))
    try:
        os.makedirs(logdir, exist_ok=True)
        probe = os.path.join(logdir, ".write-test")
        open(probe, "w").close()
        os.remove(probe)
    except OSError as e:
        where = explicit and "SUITE_LOG_DIR" or "--log-dir=DIR"
        fail("cannot write the logs to %s (%s); choose another directory with %s" % (
            os.path.dirname(logdir) if parent else logdir, e.strerror or e, where))
    return parent, logdir


def lock_log_dir(logdir):
    """Marks the run's directory as the directory of a run that goes on,
    so that no other run prunes it: a lock that ends with this process
    (a kill too), in a file that names it. Gives the open file, or None
    when it cannot be made (a full disk): then the run goes on unmarked."""
    try:
        lock = open(os.path.join(logdir, LOCK_FILE), "a+")
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        lock.truncate(0)
        lock.write("%d\n" % os.getpid())
        lock.flush()
    except OSError:
        return None
    return lock


def unlock_log_dir(logdir, lock):
    if lock is not None:
        try:
            os.remove(os.path.join(logdir, LOCK_FILE))
        except OSError:
            pass
        lock.close()


def still_running(path):
    """Returns whether a run's directory belongs to a run that goes on, which holds its lock."""
    try:
        with open(os.path.join(path, LOCK_FILE)) as f:
            fcntl.flock(f, fcntl.LOCK_SH | fcntl.LOCK_NB)
    except FileNotFoundError:
        return False
    except OSError:
        return True
    return False


def compress_logs(logdir):
    """gzips the runtime's and the stand-in's logs, a few at a time;
    returns the size of the directory after it, and how many stayed as
    they were for want of room."""
    kept = []

    def one(path):
        try:
            with open(path, "rb") as src, gzip.open(path + ".gz", "wb", compresslevel=6) as dst:
                shutil.copyfileobj(src, dst, 1 << 20)
        except OSError:
            # the log stays whole, uncompressed
            kept.append(path)
            try:
                os.remove(path + ".gz")
            except OSError:
                pass
            return
        os.remove(path)
    paths = [os.path.join(logdir, n) for n in os.listdir(logdir) if n.endswith(".log")]
    # the largest first, so that the last to finish is a small one
    paths.sort(key=os.path.getsize, reverse=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        list(pool.map(one, paths))
    return sum(os.path.getsize(os.path.join(logdir, n)) for n in os.listdir(logdir)), len(kept)


def prune_runs(parent, keep, logdir):
    if not parent or keep <= 0:
        return
    runs = sorted(n for n in os.listdir(parent) if RUN_DIR_RE.match(n) and os.path.isdir(os.path.join(parent, n)))
    for name in runs[:-keep]:
        path = os.path.join(parent, name)
        if path != logdir and not still_running(path):
            shutil.rmtree(path, ignore_errors=True)
