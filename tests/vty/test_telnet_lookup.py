#!/usr/bin/env python3
"""The telnet port's map against a name server that never answers: the name
lookup must end within the port's connect timeout. Runs
VTY_Tests.TC_connect_lookup_bounded in a private network and mount
namespace whose resolv.conf points at a local UDP socket that swallows
every query. Prints TAP lines."""

import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(os.environ.get("BUILD_DIR", os.path.join(ROOT, "build")))
TEST_EXE = os.path.join(BUILD, "bin", "module-tests")
RESOLVER_TIMEOUT = 5    # seconds each query waits, in the namespace's resolv.conf


def outside():
    with tempfile.TemporaryDirectory() as tmp:
        conf = os.path.join(tmp, "resolv.conf")
        with open(conf, "w") as f:
            f.write("nameserver 127.0.0.1\noptions timeout:%d attempts:1\n" % RESOLVER_TIMEOUT)
        setup = "ip link set lo up && mount --bind %s /etc/resolv.conf" % conf
        cmd = ["unshare", "-n", "-m", "sh", "-c", setup + ' && exec "$@"', "sh",
               sys.executable, os.path.abspath(__file__), "--inside", tmp]
        proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
        out = proc.stdout.decode(errors="replace")
        sys.stdout.write(out)
        if "ok - " not in out:
            print("not ok - name lookup test: could not run (%s)" % out.strip().replace("\n", " | "))


def swallow(sock):
    while True:
        sock.recvfrom(4096)


def inside(tmp):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 53))
    threading.Thread(target=swallow, args=(sock,), daemon=True).start()

    start = time.monotonic()
    try:
        socket.getaddrinfo("gw.example", 4242)
    except socket.gaierror:
        pass
    took = time.monotonic() - start
    if took < RESOLVER_TIMEOUT - 1:
        print("not ok - the name server swallows queries: a lookup ended after %.1f s" % took)
        return
    print("ok - the name server swallows queries (a lookup waits %.1f s)" % took)

    cfg = os.path.join(tmp, "run.cfg")
    with open(cfg, "w") as f:
        f.write('[INCLUDE]\n"%s"\n' % os.path.join(ROOT, "tests", "vty", "vty.cfg"))
        f.write('[LOGGING]\nLogFile := "%s/%%e.%%h-%%r.%%s"\n' % tmp)
        f.write("ConsoleMask := ERROR | WARNING | TESTCASE | VERDICTOP\n")
    proc = subprocess.run(["ttcn3_start", TEST_EXE, cfg, "VTY_Tests.TC_connect_lookup_bounded"],
                          cwd=tmp, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240,
                          stdin=subprocess.DEVNULL)
    out = proc.stdout.decode(errors="replace")
    m = re.search(r"Test case TC_connect_lookup_bounded finished\. Verdict: (\w+)(.*)", out)
    if m and m.group(1) == "pass":
        print("ok - the map's lookup ends within the connect timeout")
    else:
        fails = [l for l in out.splitlines() if "setverdict(fail)" in l or "error" in l.lower()]
        print("not ok - the map's lookup ends within the connect timeout: %s" %
              (" | ".join(fails[:2]) or (m.group(0) if m else "no verdict")))


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--inside":
        inside(sys.argv[2])
    else:
        outside()
