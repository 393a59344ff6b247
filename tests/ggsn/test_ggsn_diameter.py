#!/usr/bin/env python3
"""The GGSN stand-in's Diameter links (--diameter), seen from a policy
server and a charging server of our own on SCTP (libusrsctp, raw IP) in
a private network namespace: the capabilities exchange on Gx and on Gy,
watchdog answers, and a new association after the old one is aborted;
and, with a fake socket layer, a send that meets the link's close.
Prints TAP lines."""

import os
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
STANDIN = os.path.join(HERE, "ggsn_standin.py")
sys.path.insert(0, os.path.join(HERE, "..", "support"))
SUITE, GGSN = "127.23.42.1", "127.0.0.6"


def tap(name, problem):
    print(("ok - %s" % name) if problem is None else ("not ok - %s: %s" % (name, problem)), flush=True)


def read(wire, so, timeout=8.0):
    data, end = b"", time.time() + timeout
    while time.time() < end:
        n, chunk, flags, ppid = wire.recv_once(so)
        if n < 0:
            time.sleep(0.01)
            continue
        if n == 0:
            return None
        if flags & wire.MSG_NOTIFICATION:
            continue
        data += chunk
        if flags & wire.MSG_EOR:
            return wire.parse(data), ppid
    return None


def accept(wire, port, out, listeners):
    try:
        listeners[port] = wire.listen(SUITE, port)
        out[port] = wire.accept(listeners[port])
    except OSError as e:
        out[port] = e


def in_namespace():
    import diameter_wire as wire
    wire.init_stack()
    socks, listeners = {}, {}
    threads = [threading.Thread(target=accept, args=(wire, p, socks, listeners), daemon=True)
               for p in (3868, 3869)]
    for t in threads:
        t.start()
    proc = subprocess.Popen([sys.executable, STANDIN, "--diameter", SUITE, "--gtpc", GGSN + ":2123",
                             "--gtpu", GGSN + ":2152", "--vty", "none"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        for t in threads:
            t.join(15)
        for port, app in ((3868, "gx"), (3869, "gy")):
            so = socks.get(port)
            if not isinstance(so, int):
                tap("%s association opened" % app, "none: %r" % (so,))
                continue
            tap("%s association opened" % app, None)
            got = read(wire, so)
            if got is None:
                tap("%s CER" % app, "none")
                continue
            m, ppid = got
            a = m["avps"]
            problems = []
            if m["cmd"] != 257 or not m["flags"] & 0x80 or ppid != 46:
                problems.append("cmd %d flags %02x ppid %d" % (m["cmd"], m["flags"], ppid))
            if wire.first(a, 264) != b"ggsn.localdomain" or wire.first(a, 296) != b"localdomain":
                problems.append("origin %r %r" % (wire.first(a, 264), wire.first(a, 296)))
            if wire.first(a, 257) != b"\0\1" + bytes(map(int, GGSN.split("."))):
                problems.append("Host-IP-Address %r" % wire.first(a, 257))
            if app == "gx":
                vsai = wire.first(a, 260)
                inner = wire.parse_avps(vsai) if vsai else []
                if (wire.first_u32(inner, 266), wire.first_u32(inner, 258)) != (10415, 16777238):
                    problems.append("Vendor-Specific-Application-Id %r" % inner)
            elif wire.first_u32(a, 258) != 4:
                problems.append("Auth-Application-Id %r" % wire.first_u32(a, 258))
            tap("%s CER" % app, "; ".join(problems) or None)
            wire.send(so, wire.message(0, 257, 0, m["hbh"], m["ete"], [
                wire.u32(268, 2001), wire.text(264, "srv.localdomain"), wire.text(296, "localdomain"),
                wire.address(257, SUITE), wire.u32(266, 10415), wire.text(269, "test", mandatory=False)]))
            wire.send(so, wire.message(0x80, 280, 0, 0x1234, 0x5678, [
                wire.text(264, "srv.localdomain"), wire.text(296, "localdomain")]))
            got = read(wire, so)
            ok = got and got[0]["cmd"] == 280 and not got[0]["flags"] & 0x80 and \
                (got[0]["hbh"], got[0]["ete"]) == (0x1234, 0x5678) and wire.first_u32(got[0]["avps"], 268) == 2001
            tap("%s DWR answered with 2001 and its identifiers" % app, None if ok else "got %r" % (got,))
        # the suite aborts at the end of a test case; the next one listens anew
        so = socks.get(3869)
        if isinstance(so, int):
            wire.abort(so)
            time.sleep(1.0)
            got = read(wire, wire.accept(listeners[3869]))
            tap("gy connected again after an abort, with a CER",
                None if got and got[0]["cmd"] == 257 else "got %r" % (got,))
    finally:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
    os._exit(0)


class RacyLock:
    """The link's lock, but a sender first lets a closing thread run: the
    window between taking the socket and sending on it, made wide."""

    def __init__(self, sender):
        self.lock, self.sender = threading.Lock(), sender
        self.in_window, self.closer_done = threading.Event(), threading.Event()

    def __enter__(self):
        if threading.current_thread() is self.sender:
            self.in_window.set()
            self.closer_done.wait(0.5)
        self.lock.acquire()

    def __exit__(self, *exc):
        self.lock.release()


def send_meets_close():
    """A send on the main loop while the link's thread drops the
    association must never reach the closed socket."""
    import ggsn_diameter

    class FakeWire:
        closed, sent_on_closed = set(), []

        def send(self, so, octets):
            if so in self.closed:
                self.sent_on_closed.append(so)

        def abort(self, so):
            self.closed.add(so)

    fake = FakeWire()
    real, ggsn_diameter.wire = ggsn_diameter.wire, fake
    try:
        link = ggsn_diameter.Link("gx", GGSN, (SUITE, 3868), b"", None, None)
        link.so, link.up = 1234, True
        lock = link.lock = RacyLock(threading.current_thread())

        def close():
            lock.in_window.wait(1.0)
            link.drop()
            lock.closer_done.set()
        closer = threading.Thread(target=close)
        closer.start()
        link.send(b"x")
        closer.join(2)
        tap("a send meeting the link's close never uses the closed socket",
            "sent on it" if fake.sent_on_closed else None)
    finally:
        ggsn_diameter.wire = real


def main():
    if os.environ.get("GGSN_DIA_TEST_NETNS") == "1":
        in_namespace()
    sys.path.insert(0, HERE)
    send_meets_close()
    try:
        import ctypes
        ctypes.CDLL("libusrsctp.so.2")
    except OSError:
        print("ok - stand-in Diameter links # SKIP no libusrsctp")
        return
    setup = "ip link set lo up && ip addr add %s/32 dev lo && ip addr add %s/32 dev lo" % (SUITE, GGSN)
    env = dict(os.environ, GGSN_DIA_TEST_NETNS="1")
    r = subprocess.run(["unshare", "-n", "sh", "-c", setup + ' && exec "$@"', "sh", sys.executable,
                        os.path.abspath(__file__)], env=env, timeout=120)
    if r.returncode != 0:
        print("not ok - stand-in Diameter links: exit %d" % r.returncode)


if __name__ == "__main__":
    main()
