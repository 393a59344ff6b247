#!/usr/bin/env python3
"""Stand-in Diameter peer (the gateway's Diameter client, or a server for
client mode) for the emulation tests. It speaks SCTP through libusrsctp
(raw IP, blackhole 2, as the transport port does) and reads and writes
Diameter octets with its own reading of RFC 6733 (struct, no suite code).

  dia_peer.py LOCAL_IP LOCAL_PORT STEP...

Steps, run in order once "ready" is printed:

  connect:IP:PORT[:LPORT]  open a new association from LOCAL_PORT or LPORT;
                      it becomes the current one
  listen:IP:PORT      listen on IP:PORT and take one association
  use:N               make the N-th association (from 0) the current one
  cer[:APP[:keep]]    send a CER (Vendor-Specific-Application-Id APP, or
                      Auth-Application-Id 4 when APP is "auth"), read the
                      CEA and report it (keep: keep the report for tell)
  dwr[:KIND]          send a DWR and report the DWA; KIND "noorigin" leaves
                      out Origin-Host and Origin-Realm, "app" gives it
                      application id 4 (no DWA is then awaited)
  ccr[:K=V,...]       send a CCR with Session-Id SID (default "ccr-1"),
                      end-to-end id ETE (hex), User-Name USER, Subscription-
                      Id IMSI; WAIT=1 reads the answer and reports it
  answer-cer[:HOW]    read a CER, report it, answer: HOW "ok" (default) a
                      CEA 2001, "none" nothing, "dwr" a DWR instead, "bad"
                      a CEA whose Origin-Host is no DiameterIdentity
  junk                send five octets that are no Diameter message
  send:HEX[:WHAT[:keep]]  send the octets HEX as one message; WHAT (such
                      as "answer") reads the next message and reports it as
                      WHAT, with ids=echoed when it has the identifiers of HEX
  dpr[:CAUSE]         send a DPR (Disconnect-Cause CAUSE, default 0), read
                      the DPA and keep its report as "dpa", then close the
                      association (RFC 6733 5.4: the DPR's sender does)
  tell                send the reports kept so far, on the current association
  recv:WHAT           read the next message and report it as WHAT, ids as
                      for the last send:HEX
  abort               abort the current association
  shutdown            close the current association gracefully (SCTP SHUTDOWN)
  sleep:SECONDS

A report is a CCR (command 272, application 4) whose Session-Id is the
text "report <what> k=v ...", sent on the current association; the
emulation passes it to the test in raw mode. A report is kept for later
where the association it came on cannot carry it: one the emulation
closes, or one without a capabilities exchange. After the steps the peer
waits; it exits on SIGTERM, when the other side ends one of its
associations, or after a minute.
"""

import ctypes
import os
import signal
import socket
import struct
import sys
import time

# the SCTP and Diameter pieces are shared with the gateway stand-in
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from diameter_wire import (VENDOR_3GPP, avp, first, message, parse, parse_avps, recv_once,  # noqa: E402
                           sockaddr, text, u32)
import diameter_wire as wire  # noqa: E402

lib = wire.lib()
SOL_SOCKET, SO_LINGER, MSG_NOTIFICATION = wire.SOL_SOCKET, wire.SO_LINGER, wire.MSG_NOTIFICATION


def check(ok, what):
    if not ok:
        err = ctypes.get_errno()
        sys.exit("dia_peer: %s failed: %s" % (what, socket.errno.errorcode.get(err, err)))


def new_socket(local_ip, local_port):
    try:
        return wire.new_socket(local_ip, local_port)
    except OSError as e:
        sys.exit("dia_peer: " + e.strerror)


def reading(m, ppid):
    """Gives what the peer saw of a message, as k=v words."""
    a = m["avps"]
    words = ["flags=%02x" % m["flags"], "cmd=%d" % m["cmd"], "app=%d" % m["app"], "ppid=%d" % ppid]
    for name, code in (("result", 268), ("state", 278)):
        d = first(a, code)
        if d is not None:
            words.append("%s=%d" % (name, struct.unpack("!I", d)[0]))
    for name, code in (("host", 264), ("realm", 296), ("session", 263)):
        d = first(a, code)
        if d is not None:
            words.append("%s=%s" % (name, d.decode(errors="replace")))
    d = first(a, 257)
    if d is not None:
        words.append("ip=" + (socket.inet_ntoa(d[2:6]) if d[:2] == b"\0\1" and len(d) == 6 else d.hex()))
    d = first(a, 258)
    if d is not None:
        words.append("authapp=%d" % struct.unpack("!I", d)[0])
    d = first(a, 260)
    if d is not None:
        g = parse_avps(d)
        words.append("vsai=%d:%d" % (struct.unpack("!I", first(g, 266))[0], struct.unpack("!I", first(g, 258))[0]))
    d = first(a, 279)
    if d is not None:
        words.append("failed=" + ",".join(str(c) for c, _, _ in parse_avps(d)))
    d = first(a, 281)
    if d is not None:
        words.append("errmsg=" + d.decode(errors="replace").replace(" ", "_"))
    return words


# ---- the peer -------------------------------------------------------------

class Peer:
    def __init__(self, local_ip, local_port):
        self.local = (local_ip, local_port)
        self.assocs = []
        self.cur = None
        self.next_id = 0x10000001
        self.sent_ids = (0, 0)
        self.kept = []

    def ident(self):
        self.next_id += 1
        return self.next_id

    def send(self, octets):
        try:
            wire.send(self.cur, octets)
        except OSError as e:
            sys.exit("dia_peer: " + e.strerror)

    def recv(self, what, timeout=10.0):
        """The next whole message on the current association, or None."""
        data = b""
        end = time.time() + timeout
        while time.time() < end:
            n, chunk, flags, ppid = recv_once(self.cur)
            if n < 0:
                time.sleep(0.01)
                continue
            if n == 0:
                return None
            if flags & MSG_NOTIFICATION:
                continue
            data += chunk
            if flags & 0x80:      # MSG_EOR
                return parse(data), ppid
        sys.stderr.write("dia_peer: timeout waiting for %s\n" % what)
        return None

    def report(self, what, words, keep=""):
        if keep == "keep":
            self.kept.append((what, words))
            return
        sid = " ".join(["report", what] + words)
        self.send(message(0x80, 272, 4, self.ident(), self.ident(), [
            text(263, sid), text(264, "ggsn.localdomain"), text(296, "localdomain"),
            text(283, "localdomain"), u32(258, 4), u32(416, 1), u32(415, 0)]))

    def ids_echoed(self, m, hbh, ete):
        return ["ids=%s" % ("echoed" if (m["hbh"], m["ete"]) == (hbh, ete) else "%08x/%08x" % (m["hbh"], m["ete"]))]

    # -- steps --

    def connect(self, ip, port, local_port=None):
        so = new_socket(self.local[0], int(local_port) if local_port else self.local[1])
        sa = sockaddr(ip, int(port))
        check(lib.usrsctp_connect(so, ctypes.byref(sa), ctypes.sizeof(sa)) == 0, "usrsctp_connect")
        self.assocs.append(so)
        self.cur = so

    def listen(self, ip, port):
        ls = new_socket(ip, int(port))
        check(lib.usrsctp_listen(ls, 1) == 0, "usrsctp_listen")
        so = lib.usrsctp_accept(ls, None, None)
        check(so, "usrsctp_accept")
        self.assocs.append(so)
        self.cur = so

    def use(self, n):
        self.cur = self.assocs[int(n)]

    def cer(self, app="16777238", keep=""):
        hbh, ete = self.ident(), self.ident()
        app_avp = u32(258, 4) if app == "auth" else avp(260, u32(266, VENDOR_3GPP) + u32(258, int(app)))
        self.send(message(0x80, 257, 0, hbh, ete, [
            text(264, "ggsn.localdomain"), text(296, "localdomain"), avp(257, b"\0\1" + socket.inet_aton("127.0.0.6")),
            u32(266, VENDOR_3GPP), text(269, "dia_peer", mandatory=False), app_avp]))
        got = self.recv("CEA")
        if got:
            self.report("cea", reading(*got) + self.ids_echoed(got[0], hbh, ete), keep)

    def dwr(self, kind=""):
        hbh, ete = self.ident(), self.ident()
        origin = [] if kind == "noorigin" else [text(264, "ggsn.localdomain"), text(296, "localdomain")]
        self.send(message(0x80, 280, 4 if kind == "app" else 0, hbh, ete, origin + [u32(278, 7)]))
        if kind == "":
            got = self.recv("DWA")
            if got:
                self.report("dwa", reading(*got) + self.ids_echoed(got[0], hbh, ete))

    def ccr(self, fields=""):
        kv = dict(p.split("=", 1) for p in fields.split(",") if p)
        hbh = self.ident()
        ete = int(kv["ETE"], 16) if "ETE" in kv else self.ident()
        avps = [text(263, kv.get("SID", "ccr-1")), text(264, "ggsn.localdomain"), text(296, "localdomain"),
                text(283, "localdomain"), u32(258, 4), u32(416, 1), u32(415, 0)]
        if "USER" in kv:
            avps.append(text(1, kv["USER"]))
        if "IMSI" in kv:
            avps.append(avp(443, u32(450, 1) + text(444, kv["IMSI"])))
        self.send(message(0x80, 272, 4, hbh, ete, avps))
        if kv.get("WAIT") == "1":
            got = self.recv("CCA")
            if got:
                self.report("cca", reading(*got) + self.ids_echoed(got[0], hbh, ete))

    def answer_cer(self, how="ok"):
        got = self.recv("CER")
        if not got:
            return
        m, ppid = got
        if how == "ok":
            self.send(message(0x00, 257, 0, m["hbh"], m["ete"], [
                u32(268, 2001), text(264, "ggsn.localdomain"), text(296, "localdomain"),
                avp(257, b"\0\1" + socket.inet_aton(self.local[0])), u32(266, VENDOR_3GPP),
                text(269, "dia_peer", mandatory=False)]))
        elif how == "bad":
            self.send(message(0x00, 257, 0, m["hbh"], m["ete"], [
                u32(268, 2001), text(264, b"\xff" * 8), text(296, "localdomain"),
                avp(257, b"\0\1" + socket.inet_aton(self.local[0])), u32(266, VENDOR_3GPP),
                text(269, "dia_peer", mandatory=False)]))
        elif how == "dwr":
            self.send(message(0x80, 280, 0, self.ident(), self.ident(),
                              [text(264, "ggsn.localdomain"), text(296, "localdomain")]))
        if how != "none":
            ids = "ids=%s" % ("nonzero" if m["hbh"] and m["ete"] else "zero")
            self.report("cer", reading(m, ppid) + [ids])

    def junk(self):
        self.send(b"\x01\x00\x00\x05\x80")

    def send_octets(self, hexdata, what="", keep=""):
        octets = bytes.fromhex(hexdata)
        self.sent_ids = struct.unpack("!II", octets[12:20]) if len(octets) >= 20 else (0, 0)
        self.send(octets)
        if what:
            self.recv_step(what, keep)

    def recv_step(self, what, keep=""):
        got = self.recv(what)
        if got:
            self.report(what, reading(*got) + self.ids_echoed(got[0], *self.sent_ids), keep)

    def dpr(self, cause="0"):
        hbh, ete = self.ident(), self.ident()
        self.send(message(0x80, 282, 0, hbh, ete, [
            text(264, "ggsn.localdomain"), text(296, "localdomain"), u32(273, int(cause))]))
        got = self.recv("DPA")
        if got:
            self.report("dpa", reading(*got) + self.ids_echoed(got[0], hbh, ete), "keep")
        self.shutdown()

    def tell(self):
        kept, self.kept = self.kept, []
        for what, words in kept:
            self.report(what, words)

    def abort(self):
        wire.abort(self.cur)
        self.assocs[self.assocs.index(self.cur)] = None

    def shutdown(self):
        wire.close(self.cur)
        self.assocs[self.assocs.index(self.cur)] = None

    def idle(self, limit=60.0):
        """Discards what arrives until the other side ends an association
        (as the emulation does when its test case ends, also by a stop
        from another component): a peer left over must not answer for
        the next test case's emulation."""
        end = time.time() + limit
        while time.time() < end:
            for so in self.assocs:
                if so is None:
                    continue
                n = recv_once(so)[0]
                if n == 0 or (n < 0 and ctypes.get_errno() not in (11, 4)):     # EAGAIN, EINTR
                    return
            time.sleep(0.05)

    def sleep(self, seconds):
        time.sleep(float(seconds))


def main():
    local_ip, local_port, steps = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    wire.init_stack()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    peer = Peer(local_ip, local_port)
    print("ready", flush=True)
    for step in steps:
        name, _, arg = step.partition(":")
        args = arg.split(":") if arg else []
        method = {"send": "send_octets", "recv": "recv_step"}.get(name, name.replace("-", "_"))
        getattr(peer, method)(*args)
    peer.idle()


if __name__ == "__main__":
    main()
