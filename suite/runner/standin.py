"""With --standin the suite runs against the gateway stand-in
(tests/ggsn/ggsn_standin.py) in a private network namespace. This module
starts the stand-in with its options and reads what it holds at the end.
It also captures the packets (--capture)."""

import os
import select
import shutil
import socket
import subprocess
import sys
import threading
import time

from .common import ENTRY, ROOT
from .configs import config_settings
from .logs import LogFile, LogRecord, copy_on
from .stopping import stop_process

STANDIN = os.path.join(ROOT, "tests", "ggsn", "ggsn_standin.py")
NETNS_ADDRS = ["127.23.42.1/32", "127.0.0.6/32"]
# room for the 1000 contexts of the load test, so the pool test ends too
STANDIN_DEFAULT_ARGS = ["--pool-size", "1000"]
STANDIN_READY_WAIT = 30.0
# how long the stand-in's control socket may take to answer at the end
STANDIN_ASK_WAIT = 5.0
# TEICs the line of what the stand-in holds names at most
STANDIN_HELD_SHOWN = 10


def in_namespace(argv):
    """suite/run with argv again, inside a private network namespace of
    its own with the stand-in's addresses: (command, environment)."""
    setup = "ip link set lo up" + "".join(" && ip addr add %s dev lo" % a for a in NETNS_ADDRS)
    env = dict(os.environ, SUITE_RUN_IN_NETNS="1")
    cmd = ["unshare", "-n", "sh", "-c", setup + ' && exec "$@"', "sh", sys.executable, ENTRY] + argv
    return cmd, env


def diameter_args(configs):
    """The stand-in's --diameter option, for a Diameter-driven configuration."""
    settings = {}
    for config in configs:
        settings.update(config_settings(config))
    if settings.get("m_ggsn_impl") != "GGSN_IMPL_OPEN5GS":
        return []
    # a short reconnect timer (Tc), so that each test case's new listen is met at once
    out = ["--diameter", settings.get("m_bind_ip_gtpc", "127.23.42.1"), "--diameter-tc", "1"]
    # no VTY to set the MTU through: the gateway comes configured with it
    if settings.get("m_configured_mtu", "").isdigit():
        out += ["--mtu", settings["m_configured_mtu"]]
    # and with the echo interval the configuration says it has
    if settings.get("mp_ggsn_echo_interval", "").isdigit():
        out += ["--echo-interval", settings["mp_ggsn_echo_interval"]]
    if settings.get("mp_ggsn_gpdu_txseq") == "true":
        out += ["--gpdu-txseq"]
    return out


def start_standin(args, logdir, signals, record=None):
    path = os.path.join(logdir, "standin.log")
    log = LogFile(path, record or LogRecord())
    # a session of its own: a terminal's Ctrl-C is ours to act on, not its
    proc = subprocess.Popen([sys.executable, STANDIN] + STANDIN_DEFAULT_ARGS + args, stdout=subprocess.PIPE,
                            stderr=log.f or subprocess.DEVNULL, stdin=subprocess.DEVNULL, cwd=logdir,
                            start_new_session=True)
    fd, pending = proc.stdout.fileno(), b""
    deadline = time.monotonic() + STANDIN_READY_WAIT
    problem = None
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            problem = "the stand-in did not say ready within %g s" % STANDIN_READY_WAIT
            break
        r, _, _ = select.select([fd, signals.rfd], [], [], left)
        if signals.caught is not None:
            return proc, None
        if fd not in r:
            continue
        chunk = os.read(fd, 4096)
        log.write(chunk)
        if not chunk:
            problem = "the stand-in exited at start"
            break
        pending += chunk
        if b"ready" in pending.split(b"\n")[:-1]:
            break
    if problem:
        stop_process(proc)
        return None, "%s (see %s)" % (problem, path)
    # what it prints later goes to its log, so that it never blocks on a full pipe
    threading.Thread(target=copy_on, args=(fd, log), daemon=True).start()
    return proc, None


def standin_holdings(path):
    """The stand-in's answer to "contexts" on its control socket ("ok N
    TEIC..."), or what kept it from answering."""
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(STANDIN_ASK_WAIT)
            s.connect(path)
            s.sendall(b"contexts\n")
            answer = b""
            while not answer.endswith(b"\n"):
                chunk = s.recv(65536)
                if not chunk:
                    break
                answer += chunk
    except OSError as e:
        return "not asked: %s" % (e.strerror or e)
    return answer.decode(errors="replace").strip()


def holdings_line(answer):
    words = answer.split()
    if len(words) < 2 or words[0] != "ok" or not words[1].isdigit():
        return "stand-in: what it holds at the end of the run is not known (%s)" % answer
    teics = words[2:]
    shown = ", ".join(teics[:STANDIN_HELD_SHOWN]) + (", ..." if len(teics) > STANDIN_HELD_SHOWN else "")
    return "stand-in: %s PDP context%s held at the end of the run%s" % (
        words[1], "" if words[1] == "1" else "s", (" (TEIC " + shown + ")") if teics else "")


def start_capture(path, logdir):
    if not shutil.which("tcpdump"):
        return None, "--capture needs tcpdump (apt-get install tcpdump)"
    log = open(os.path.join(logdir, "capture.log"), "wb")
    proc = subprocess.Popen(["tcpdump", "-i", "lo", "-U", "-w", path], stdout=log, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL, start_new_session=True)
    # it is capturing once it says so
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and proc.poll() is None:
        with open(log.name, "rb") as f:
            if b"listening on" in f.read():
                return proc, None
        time.sleep(0.05)
    stop_process(proc)
    return None, "tcpdump did not start capturing (see %s)" % log.name
