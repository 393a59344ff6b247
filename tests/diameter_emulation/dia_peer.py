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
  cer[:APP]           send a CER (Vendor-Specific-Application-Id APP, or
                      Auth-Application-Id 4 when APP is "auth"), read the
                      CEA and report it
  dwr[:KIND]          send a DWR and report the DWA; KIND "noorigin" leaves
                      out Origin-Host and Origin-Realm, "app" gives it
                      application id 4 (no DWA is then awaited)
  ccr[:K=V,...]       send a CCR with Session-Id SID (default "ccr-1"),
                      end-to-end id ETE (hex), User-Name USER, Subscription-
                      Id IMSI; WAIT=1 reads the answer and reports it
  answer-cer[:HOW]    read a CER, report it, answer: HOW "ok" (default) a
                      CEA 2001, "none" nothing, "dwr" a DWR instead
  junk                send five octets that are no Diameter message
  abort               abort the current association
  sleep:SECONDS

A report is a CCR (command 272, application 4) whose Session-Id is the
text "report <what> k=v ...", sent on the current association; the
emulation passes it to the test in raw mode. After the steps the peer
waits; it exits on SIGTERM, when the other side ends one of its
associations, or after a minute.
"""

import ctypes
import signal
import socket
import struct
import sys
import time

AF_INET, SOCK_STREAM, IPPROTO_SCTP = 2, 1, 132
SOL_SOCKET, SO_LINGER = 1, 13
SCTP_NODELAY, SCTP_RECVRCVINFO = 0x04, 0x1F
SCTP_SENDV_SNDINFO, MSG_NOTIFICATION = 1, 0x2000
PPID_DIAMETER = 46

lib = ctypes.CDLL("libusrsctp.so.2", use_errno=True)
lib.usrsctp_socket.restype = ctypes.c_void_p
lib.usrsctp_socket.argtypes = [ctypes.c_int] * 3 + [ctypes.c_void_p] * 2 + [ctypes.c_uint32, ctypes.c_void_p]
lib.usrsctp_accept.restype = ctypes.c_void_p
lib.usrsctp_accept.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
for fn in ("usrsctp_bind", "usrsctp_connect"):
    getattr(lib, fn).argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint32]
lib.usrsctp_listen.argtypes = [ctypes.c_void_p, ctypes.c_int]
lib.usrsctp_setsockopt.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_uint32]
lib.usrsctp_set_non_blocking.argtypes = [ctypes.c_void_p, ctypes.c_int]
lib.usrsctp_close.argtypes = [ctypes.c_void_p]
lib.usrsctp_sendv.restype = ctypes.c_ssize_t
lib.usrsctp_sendv.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_void_p, ctypes.c_int,
                              ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint, ctypes.c_int]
lib.usrsctp_recvv.restype = ctypes.c_ssize_t
lib.usrsctp_recvv.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p, ctypes.c_void_p,
                              ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]


class SockaddrIn(ctypes.Structure):
    _fields_ = [("family", ctypes.c_uint16), ("port", ctypes.c_uint16), ("addr", ctypes.c_uint8 * 4),
                ("zero", ctypes.c_uint8 * 8)]


class SndInfo(ctypes.Structure):
    _fields_ = [("sid", ctypes.c_uint16), ("flags", ctypes.c_uint16), ("ppid", ctypes.c_uint32),
                ("context", ctypes.c_uint32), ("assoc_id", ctypes.c_uint32)]


class RcvInfo(ctypes.Structure):
    _fields_ = [("sid", ctypes.c_uint16), ("ssn", ctypes.c_uint16), ("flags", ctypes.c_uint16),
                ("ppid", ctypes.c_uint32), ("tsn", ctypes.c_uint32), ("cumtsn", ctypes.c_uint32),
                ("context", ctypes.c_uint32), ("assoc_id", ctypes.c_uint32)]


def sockaddr(ip, port):
    sa = SockaddrIn()
    sa.family = AF_INET
    sa.port = socket.htons(port)
    sa.addr[:] = list(socket.inet_aton(ip))
    return sa


def check(ok, what):
    if not ok:
        err = ctypes.get_errno()
        sys.exit("dia_peer: %s failed: %s" % (what, socket.errno.errorcode.get(err, err)))


def new_socket(local_ip, local_port):
    so = lib.usrsctp_socket(AF_INET, SOCK_STREAM, IPPROTO_SCTP, None, None, 0, None)
    check(so, "usrsctp_socket")
    on = ctypes.c_int(1)
    lib.usrsctp_setsockopt(so, IPPROTO_SCTP, SCTP_RECVRCVINFO, ctypes.byref(on), 4)
    lib.usrsctp_setsockopt(so, IPPROTO_SCTP, SCTP_NODELAY, ctypes.byref(on), 4)
    sa = sockaddr(local_ip, local_port)
    check(lib.usrsctp_bind(so, ctypes.byref(sa), ctypes.sizeof(sa)) == 0, "usrsctp_bind")
    return so


def recv_once(so):
    """One non-blocking read: (count or -1, octets, msg_flags, ppid)."""
    buf = ctypes.create_string_buffer(65536)
    info = RcvInfo()
    infolen, infotype, flags = ctypes.c_uint32(ctypes.sizeof(info)), ctypes.c_uint(0), ctypes.c_int(0)
    frm, frmlen = SockaddrIn(), ctypes.c_uint32(ctypes.sizeof(SockaddrIn))
    lib.usrsctp_set_non_blocking(so, 1)
    n = lib.usrsctp_recvv(so, buf, len(buf), ctypes.byref(frm), ctypes.byref(frmlen), ctypes.byref(info),
                          ctypes.byref(infolen), ctypes.byref(infotype), ctypes.byref(flags))
    return n, buf.raw[:max(n, 0)], flags.value, socket.ntohl(info.ppid)


# ---- Diameter octets (RFC 6733 sections 3 and 4) ---------------------------

VENDOR_3GPP = 10415


def avp(code, data, vendor=None, mandatory=True):
    flags = (0x80 if vendor is not None else 0) | (0x40 if mandatory else 0)
    head = 12 if vendor is not None else 8
    out = struct.pack("!IB", code, flags) + (head + len(data)).to_bytes(3, "big")
    if vendor is not None:
        out += struct.pack("!I", vendor)
    return out + data + b"\0" * (-len(data) % 4)


def u32(code, value, **kw):
    return avp(code, struct.pack("!I", value), **kw)


def text(code, value, **kw):
    return avp(code, value.encode(), **kw)


def message(flags, cmd, app, hbh, ete, avps):
    body = b"".join(avps)
    return (struct.pack("!B", 1) + (20 + len(body)).to_bytes(3, "big") + struct.pack("!B", flags)
            + cmd.to_bytes(3, "big") + struct.pack("!III", app, hbh, ete) + body)


def parse_avps(data):
    """(code, vendor, data) of each AVP; nested groups stay as octets."""
    out = []
    while len(data) >= 8:
        code, flags = struct.unpack("!IB", data[:5])
        length = int.from_bytes(data[5:8], "big")
        head = 12 if flags & 0x80 else 8
        vendor = struct.unpack("!I", data[8:12])[0] if flags & 0x80 else None
        if length < head or length > len(data):
            raise ValueError("AVP %d length %d" % (code, length))
        out.append((code, vendor, data[head:length]))
        data = data[length + (-length % 4):]
    return out


def parse(data):
    if len(data) < 20:
        raise ValueError("%d octets" % len(data))
    length = int.from_bytes(data[1:4], "big")
    if data[0] != 1 or length != len(data):
        raise ValueError("version %d length %d of %d" % (data[0], length, len(data)))
    m = {"flags": data[4], "cmd": int.from_bytes(data[5:8], "big")}
    m["app"], m["hbh"], m["ete"] = struct.unpack("!III", data[8:20])
    m["avps"] = parse_avps(data[20:])
    return m


def first(m_avps, code):
    return next((d for c, _, d in m_avps if c == code), None)


def reading(m, ppid):
    """What the peer saw of a message, as k=v words."""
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
    return words


# ---- the peer -------------------------------------------------------------

class Peer:
    def __init__(self, local_ip, local_port):
        self.local = (local_ip, local_port)
        self.assocs = []
        self.cur = None
        self.next_id = 0x10000001

    def ident(self):
        self.next_id += 1
        return self.next_id

    def send(self, octets):
        info = SndInfo(0, 0, socket.htonl(PPID_DIAMETER), 0, 0)
        n = lib.usrsctp_sendv(self.cur, octets, len(octets), None, 0, ctypes.byref(info), ctypes.sizeof(info),
                              SCTP_SENDV_SNDINFO, 0)
        check(n == len(octets), "usrsctp_sendv")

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

    def report(self, what, words):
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

    def cer(self, app="16777238"):
        hbh, ete = self.ident(), self.ident()
        app_avp = u32(258, 4) if app == "auth" else avp(260, u32(266, VENDOR_3GPP) + u32(258, int(app)))
        self.send(message(0x80, 257, 0, hbh, ete, [
            text(264, "ggsn.localdomain"), text(296, "localdomain"), avp(257, b"\0\1" + socket.inet_aton("127.0.0.6")),
            u32(266, VENDOR_3GPP), text(269, "dia_peer", mandatory=False), app_avp]))
        got = self.recv("CEA")
        if got:
            self.report("cea", reading(*got) + self.ids_echoed(got[0], hbh, ete))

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
        elif how == "dwr":
            self.send(message(0x80, 280, 0, self.ident(), self.ident(),
                              [text(264, "ggsn.localdomain"), text(296, "localdomain")]))
        if how != "none":
            ids = "ids=%s" % ("nonzero" if m["hbh"] and m["ete"] else "zero")
            self.report("cer", reading(m, ppid) + [ids])

    def junk(self):
        self.send(b"\x01\x00\x00\x05\x80")

    def abort(self):
        linger = struct.pack("ii", 1, 0)
        lib.usrsctp_setsockopt(self.cur, SOL_SOCKET, SO_LINGER, linger, len(linger))
        lib.usrsctp_close(self.cur)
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
    lib.usrsctp_init(0, None, None)
    lib.usrsctp_sysctl_set_sctp_blackhole(2)
    lib.usrsctp_sysctl_set_sctp_rto_initial_default(200)
    lib.usrsctp_sysctl_set_sctp_rto_min_default(100)
    lib.usrsctp_sysctl_set_sctp_rto_max_default(500)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    peer = Peer(local_ip, local_port)
    print("ready", flush=True)
    for step in steps:
        name, _, arg = step.partition(":")
        args = arg.split(":") if arg else []
        getattr(peer, name.replace("-", "_"))(*args)
    peer.idle()


if __name__ == "__main__":
    main()
