#!/usr/bin/env python3
"""Drives the GGSN stand-in (ggsn_standin.py) with hand-built GTPv1-C and
GTPv1-U datagrams on 127.0.0.1 with ephemeral ports, through its VTY and
through its control socket. Builds its own messages (struct, TS 29.060,
TS 29.281, TS 24.008 PCO, RFC 792/4443/4861) rather than the stand-in's
code, so that a fault on either side shows. Prints TAP lines."""

import ipaddress
import json
import os
import select
import socket
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
STANDIN = os.path.join(HERE, "ggsn_standin.py")
DNS4 = [socket.inet_aton("192.168.100.1"), socket.inet_aton("8.8.8.8")]
DNS6 = [ipaddress.IPv6Address("2001:4860:4860::8888").packed, ipaddress.IPv6Address("2001:4860:4860::8844").packed]
LOCAL = "127.0.0.1"
QUIET = 0.4      # how long "nothing arrives" is watched
HOST = "ggsn"    # the stand-in's VTY host name unless --hostname says otherwise

results = []


def report(name, problem):
    results.append((name, problem))
    print(("ok - %s" % name) if problem is None else ("not ok - %s: %s" % (name, problem)), flush=True)


# --- our own encoders ------------------------------------------------------------

def gtp(mtype, teid, body, seq=None):
    if seq is None:
        return struct.pack("!BBHI", 0x30, mtype, len(body), teid) + body
    return struct.pack("!BBHIHBB", 0x32, mtype, len(body) + 4, teid, seq, 0, 0) + body


def ungtp(data):
    flags, mtype, length, teid = struct.unpack("!BBHI", data[:8])
    assert len(data) == 8 + length, "length field %d for %d octets" % (length, len(data))
    seq, body = None, data[8:]
    if flags & 0x07:
        seq = struct.unpack("!H", data[8:10])[0] if flags & 0x02 else None
        body = data[12:]
    return {"flags": flags, "type": mtype, "teid": teid, "seq": seq, "body": body}


TV = {1: 1, 2: 8, 8: 1, 14: 1, 16: 4, 17: 4, 19: 1, 20: 1, 127: 4}


def ies(body):
    out, pos = [], 0
    while pos < len(body):
        t = body[pos]
        if t < 128:
            n = TV[t]
            out.append((t, body[pos + 1:pos + 1 + n]))
            pos += 1 + n
        else:
            n = struct.unpack("!H", body[pos + 1:pos + 3])[0]
            out.append((t, body[pos + 3:pos + 3 + n]))
            pos += 3 + n
    assert pos == len(body), "elements overrun"
    return out


def tv(t, v):
    return bytes([t]) + v


def tlv(t, v):
    return struct.pack("!BH", t, len(v)) + v


def get(elements, t, nth=0):
    found = [v for k, v in elements if k == t]
    return found[nth] if len(found) > nth else None


def pco(*containers):
    return b"\x80" + b"".join(struct.pack("!HB", i, len(c)) + c for i, c in containers)


def unpco(value):
    assert value[0] == 0x80
    out, pos = [], 1
    while pos < len(value):
        i, n = struct.unpack("!HB", value[pos:pos + 3])
        out.append((i, value[pos + 3:pos + 3 + n]))
        pos += 3 + n
    return out


def ipcp_req(ident, *opts):
    body = b"".join(bytes([o, 6]) + b"\0\0\0\0" for o in opts)
    return struct.pack("!BBH", 1, ident, 4 + len(body)) + body


# the tests' own checksum, apart from the stand-in's, so that the two check each other
def cksum(data):
    if len(data) % 2:
        data += b"\0"
    s = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


def ip4(src, dst, payload, proto=1):
    h = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(payload), 7, 0, 64, proto, 0, src, dst)
    return h[:10] + struct.pack("!H", cksum(h)) + h[12:] + payload


def echo4(src, dst, ident=0x1234, seq=1, data=b"hello"):
    m = struct.pack("!BBHHH", 8, 0, 0, ident, seq) + data
    m = m[:2] + struct.pack("!H", cksum(m)) + m[4:]
    return ip4(src, dst, m)


def ip6(src, dst, icmp_type, rest, code=0):
    m = struct.pack("!BBH", icmp_type, code, 0) + rest
    c = cksum(src + dst + struct.pack("!I3xB", len(m), 58) + m)
    m = m[:2] + struct.pack("!H", c) + m[4:]
    return struct.pack("!IHBB16s16s", 0x60000000, len(m), 58, 255, src, dst) + m


def ll(addr):
    return b"\xfe\x80" + b"\0" * 6 + addr[8:]


def mangle(addr, start=0):
    return addr[:start] + bytes(b ^ 0x11 for b in addr[start:])


def rs(src):
    return ip6(src, ipaddress.IPv6Address("ff02::2").packed, 133, b"\0" * 4)


def ns(src):
    target = src
    dst = ipaddress.IPv6Address("ff02::1:ff00:0").packed[:13] + src[13:]
    return ip6(src, dst, 135, b"\0" * 4 + target)


def echo6(src, dst):
    return ip6(src, dst, 128, struct.pack("!HH", 0x4242, 1) + b"ping6")


def apn(name):
    return b"".join(bytes([len(l)]) + l.encode() for l in name.split("."))


def check_icmp6(pkt):
    """Payload of an IPv6/ICMPv6 packet after a checksum check."""
    plen, nh = struct.unpack("!HB", pkt[4:7])
    src, dst, m = pkt[8:24], pkt[24:40], pkt[40:40 + plen]
    assert nh == 58, "next header %d" % nh
    assert cksum(src + dst + struct.pack("!I3xB", len(m), 58) + m) == 0, "ICMPv6 checksum"
    return src, dst, m


# --- the stand-in and one SGSN ------------------------------------------------------

class Standin:
    def __init__(self, *extra):
        self.c = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.c.bind((LOCAL, 0))
        self.u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.u.bind((LOCAL, 0))
        self.ctl_path = tempfile.mktemp(prefix="ggsn-ctl-")
        cmd = [sys.executable, STANDIN, "--gtpc", LOCAL + ":0", "--gtpu", LOCAL + ":0",
               "--vty", LOCAL + ":0", "--control", self.ctl_path, "--echo-target", LOCAL,
               "--sgsn-gtpc-port", str(self.c.getsockname()[1]),
               "--sgsn-gtpu-port", str(self.u.getsockname()[1])] + list(extra)
        self.log = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=self.log, stdin=subprocess.DEVNULL)
        lines = []
        while True:
            line = self.proc.stdout.readline().decode()
            if not line:
                raise RuntimeError("stand-in exited: %r" % lines)
            lines.append(line.strip())
            if line.strip() == "ready":
                break
        self.lines = lines
        words = dict(w.split("=", 1) for w in lines[0].split()[1:])
        self.gtpc = self.addr(words["gtpc"])
        self.gtpu = self.addr(words["gtpu"])
        self.vty = self.addr(words["vty"])
        self.ctl = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.ctl.connect(self.ctl_path)
        self.ctl_file = self.ctl.makefile("r")
        self.seq = 100
        self.restart = 7

    @staticmethod
    def addr(text):
        h, _, p = text.rpartition(":")
        return (h, int(p))

    def control(self, line):
        self.ctl.sendall((line + "\n").encode())
        return self.ctl_file.readline().strip()

    def state(self):
        return json.loads(self.control("state")[3:])

    def stop(self):
        self.proc.terminate()
        self.proc.wait(5)
        os.unlink(self.ctl_path)

    def drain(self):
        for s in (self.c, self.u):
            while select.select([s], [], [], 0)[0]:
                s.recv(65535)

    def recv(self, sock, timeout=1.5):
        if not select.select([sock], [], [], timeout)[0]:
            return None
        data, src = sock.recvfrom(65535)
        return ungtp(data)

    def request(self, mtype, teid, body, seq=None):
        if seq is None:
            self.seq = (self.seq + 1) & 0xFFFF
            seq = self.seq
        data = gtp(mtype, teid, body, seq)
        self.c.sendto(data, self.gtpc)
        return data

    def transact(self, mtype, teid, body, timeout=1.5):
        self.request(mtype, teid, body)
        m = self.recv(self.c, timeout)
        if m is not None:
            m["ies"] = ies(m["body"])
        return m


class Ctx:
    counter = 0

    def __init__(self, sgsn, apn_name="internet", pdp=0x21, pco_value=None, nsapi=5, restart=None):
        Ctx.counter += 1
        self.s = sgsn
        self.teic = 0x0A000000 + Ctx.counter * 2
        self.teid = 0x0B000000 + Ctx.counter * 2
        self.imsi = bytes.fromhex("6242%010d" % Ctx.counter) + b"\xf1"
        self.nsapi = nsapi
        self.apn, self.pdp, self.pco = apn_name, pdp, pco_value
        self.restart = sgsn.restart if restart is None else restart

    def create_body(self):
        body = (tv(2, self.imsi) + tv(14, bytes([self.restart])) + tv(15, b"\xfc") +
                tv(16, struct.pack("!I", self.teid)) + tv(17, struct.pack("!I", self.teic)) +
                tv(20, bytes([self.nsapi])) + tlv(128, bytes([0xF1, self.pdp])) + tlv(131, apn(self.apn)))
        if self.pco is not None:
            body += tlv(132, self.pco)
        body += (tlv(133, socket.inet_aton(LOCAL)) + tlv(133, socket.inet_aton(LOCAL)) +
                 tlv(134, b"\x11\x21\x43") + tlv(135, b"\x00\x0b\x92\x1f") + tlv(151, b"\x02"))
        return body

    def create(self):
        r = self.s.transact(16, 0, self.create_body())
        if r is None:
            return None
        r["cause"] = get(r["ies"], 1)[0]
        if r["cause"] in (128, 129):
            self.r_teid = struct.unpack("!I", get(r["ies"], 16))[0]
            self.r_teic = struct.unpack("!I", get(r["ies"], 17))[0]
            eua = get(r["ies"], 128)
            self.eua = eua
            self.v4 = self.v6 = None
            if eua and eua[1] == 0x21:
                self.v4 = eua[2:6]
            elif eua and eua[1] == 0x57:
                self.v6 = eua[2:18]
            elif eua and eua[1] == 0x8D:
                self.v4, self.v6 = eua[2:6], eua[6:22]
            p = get(r["ies"], 132)
            self.pco_neg = unpco(p) if p else None
        return r

    def delete(self, seq=None):
        body = tv(19, b"\xff") + tv(20, bytes([self.nsapi]))
        if seq is not None:
            self.s.c.sendto(gtp(20, self.r_teic, body, seq), self.s.gtpc)
            r = self.s.recv(self.s.c)
        else:
            self.s.request(20, self.r_teic, body)
            r = self.s.recv(self.s.c)
        if r is not None:
            r["ies"] = ies(r["body"])
            r["cause"] = get(r["ies"], 1)[0]
        return r

    def update(self, new_teic=None, new_teid=None, pco_value=None):
        self.teic = new_teic or self.teic
        self.teid = new_teid or self.teid
        body = (tv(2, self.imsi) + tv(14, bytes([self.restart])) + tv(16, struct.pack("!I", self.teid)) +
                tv(17, struct.pack("!I", self.teic)) + tv(20, bytes([self.nsapi])))
        if pco_value:
            body += tlv(132, pco_value)
        body += (tlv(133, socket.inet_aton(LOCAL)) + tlv(133, socket.inet_aton(LOCAL)) +
                 tlv(135, b"\x00\x0b\x92\x1f"))
        r = self.s.transact(18, self.r_teic, body)
        if r is not None:
            r["cause"] = get(r["ies"], 1)[0]
            if r["cause"] == 128:
                self.r_teid = struct.unpack("!I", get(r["ies"], 16))[0]
                self.r_teic = struct.unpack("!I", get(r["ies"], 17))[0]
        return r

    def send(self, packet, seq=None):
        self.s.u.sendto(gtp(255, self.r_teid, packet, seq), self.s.gtpu)

    def dns4(self):
        return [c for i, c in self.pco_neg if i == 0x000D][0]


def expect(cond, text):
    if not cond:
        raise AssertionError(text)


def problem(fn, *args):
    """None when fn(*args) passes, otherwise what went wrong."""
    try:
        fn(*args)
        return None
    except AssertionError as e:
        return str(e) or "assertion"
    except Exception as e:       # a crash of the test is a failure too
        return "%s: %s" % (type(e).__name__, e)


def gpdu(s, timeout=1.5):
    m = s.recv(s.u, timeout)
    expect(m is not None, "no G-PDU")
    expect(m["type"] == 255, "message type %d on GTP-U" % m["type"])
    return m


def quiet(s, sock=None):
    m = s.recv(sock or s.u, QUIET)
    expect(m is None, "unexpected message type %s" % (m and m["type"]))


def active(s, **kw):
    ctx = Ctx(s, **kw)
    r = ctx.create()
    expect(r is not None, "no Create response")
    expect(r["cause"] == 128, "cause %d" % r["cause"])
    return ctx


def v6ctx(s, apn_name="inet6", pdp=0x57):
    return active(s, apn_name=apn_name, pdp=pdp, pco_value=pco((0x0003, b"")))


def ra_options(m):
    """(flags octet, [(type, body)]) of a router advertisement."""
    expect(m[0] == 134, "ICMPv6 type %d, not a router advertisement" % m[0])
    flags = m[5]
    opts, pos = [], 16
    while pos < len(m):
        t, n = m[pos], m[pos + 1] * 8
        opts.append((t, m[pos:pos + n]))
        pos += n
    return flags, opts


# --- main behaviours -------------------------------------------------------------------

def t_echo_c(s):
    r = s.transact(1, 0, b"")
    expect(r and r["type"] == 2 and r["seq"] == s.seq and r["teid"] == 0, "echo response %r" % r)
    expect(get(r["ies"], 14) is not None, "no Recovery element")


def t_echo_u(s):
    s.u.sendto(gtp(1, 0, b"", 4711), s.gtpu)
    r = s.recv(s.u)
    expect(r and r["type"] == 2 and r["seq"] == 4711 and r["teid"] == 0, "echo response %r" % r)
    expect(ies(r["body"]) == [(14, b"\0")], "elements %r" % ies(r["body"]))


def t_create_dns4(s):
    ctx = Ctx(s, pco_value=pco((0x000D, b"")))
    r = ctx.create()
    expect(r["type"] == 17 and r["teid"] == ctx.teic and r["seq"] == s.seq, "header %r" % r)
    expect(r["cause"] == 128, "cause %d" % r["cause"])
    expect(ctx.eua[:2] == b"\xf1\x21" and len(ctx.eua) == 6, "EUA %s" % ctx.eua.hex())
    expect(ctx.pco_neg == [(0x000D, DNS4[0]), (0x000D, DNS4[1])], "PCO %r" % ctx.pco_neg)
    expect(get(r["ies"], 133, 1) is not None and get(r["ies"], 8) is not None, "GSN addresses, reordering")
    # its own addresses, TEIDs that are not 0, and its one restart counter
    expect([get(r["ies"], 133, i) for i in (0, 1)] == [socket.inet_aton(s.gtpc[0]), socket.inet_aton(s.gtpu[0])],
           "GSN addresses %r" % [get(r["ies"], 133, i) for i in (0, 1)])
    expect(ctx.r_teic != 0 and ctx.r_teid != 0 and ctx.v4 != bytes(4), "TEIDs or address 0: %r" % r)
    echo = s.transact(1, 0, b"")
    expect(get(r["ies"], 14) == get(echo["ies"], 14), "Recovery %r, then %r" % (get(r["ies"], 14),
                                                                                get(echo["ies"], 14)))
    order = [t for t, _ in r["ies"]]
    expect(order == sorted(order), "elements out of order: %r" % order)
    d = ctx.delete()
    expect(d["cause"] == 128 and d["teid"] == ctx.teic, "delete %r" % d)


CREATE_TABLE = [
    # APN, PDP type, cause, EUA PDP type or None, address length
    ("internet", 0x21, 128, 0x21, 4),
    ("inet6", 0x57, 128, 0x57, 16),
    ("inet46", 0x8D, 128, 0x8D, 20),
    ("inet46", 0x21, 128, 0x21, 4),
    ("internet", 0x8D, 129, 0x21, 4),
    ("inet6", 0x8D, 129, 0x57, 16),
    ("internet", 0x57, 220, None, 0),
    ("inet6", 0x21, 220, None, 0),
    ("nowhere", 0x21, 219, None, 0),
]


def t_create_table(s):
    for a, pdp, cause, eua_type, n in CREATE_TABLE:
        ctx = Ctx(s, apn_name=a, pdp=pdp)
        r = ctx.create()
        expect(r["cause"] == cause, "%s/%02x: cause %d, expected %d" % (a, pdp, r["cause"], cause))
        eua = get(r["ies"], 128)
        if eua_type is None:
            expect(eua is None and get(r["ies"], 16) is None, "%s/%02x: rejection carries EUA or TEID" % (a, pdp))
        else:
            expect(eua[1] == eua_type and len(eua) == 2 + n, "%s/%02x: EUA %s" % (a, pdp, eua.hex()))
            expect(ctx.delete()["cause"] == 128, "delete")


def ipcp_ack(ident, *pairs):
    body = b"".join(bytes([o, 6]) + v for o, v in pairs)
    return struct.pack("!BBH", 2, ident, 4 + len(body)) + body


PAP_60 = bytes.fromhex("0100003c0b7465737475736572310b7465737470617373310000") + b"\0" * 34
PCO_TABLE = [
    # label, request containers, expected answer containers (None: not looked at)
    ("IPCP both DNS, id 17", [(0xC023, b""), (0x8021, ipcp_req(17, 129, 131))],
     [(0x8021, ipcp_ack(17, (129, DNS4[0]), (131, DNS4[1])))]),
    ("IPCP primary only", [(0xC023, b""), (0x8021, ipcp_req(0, 129))],
     [(0x8021, bytes.fromhex("0200000a8106") + DNS4[0])]),
    ("IPCP secondary only", [(0xC023, b""), (0x8021, ipcp_req(0, 131))],
     [(0x8021, bytes.fromhex("0200000a8306") + DNS4[1])]),
    ("IPCP separate", [(0xC023, b""), (0x8021, ipcp_req(0, 129)), (0x8021, ipcp_req(0, 131))],
     [(0x8021, bytes.fromhex("0200000a8106") + DNS4[0]), (0x8021, bytes.fromhex("0200000a8306") + DNS4[1])]),
    ("broken PAP and IPCP", [(0xC023, PAP_60), (0x8021, ipcp_req(0, 129, 131))], None),
    ("link MTU", [(0x0010, b"")], [(0x0010, b"\x05\xdc")]),
    ("DNS v6 on inet46", [(0x0003, b"")], [(0x0003, DNS6[0]), (0x0003, DNS6[1])]),
    ("no PCO asked", None, None),
]


def t_pco_table(s):
    for label, req, want in PCO_TABLE:
        ctx = Ctx(s, apn_name="inet46", pdp=0x8D, pco_value=pco(*req) if req else None)
        r = ctx.create()
        expect(r["cause"] == 128, "%s: cause %d" % (label, r["cause"]))
        got = ctx.pco_neg
        if req is None:
            expect(got is None, "%s: PCO %r" % (label, got))
        elif want is not None:
            expect(got == want, "%s: %r" % (label, got))
        else:
            ids = [i for i, _ in got]
            expect(ids == [0xC023, 0x8021], "%s: identifiers %r" % (label, ids))
            pap = got[0][1]
            expect(pap[0] == 2 and struct.unpack("!H", pap[2:4])[0] == len(pap), "%s: PAP %s" % (label, pap.hex()))
            expect(got[1][1] == ipcp_ack(0, (129, DNS4[0]), (131, DNS4[1])), "%s: IPCP %s" % (label, got[1][1].hex()))
        ctx.delete()


def t_retransmission(s):
    ctx = active(s)
    first = ctx.delete()
    seq = s.seq
    again = ctx.delete(seq=seq)
    expect(again is not None and again["cause"] == 128 and again["teid"] == ctx.teic and again["seq"] == seq,
           "retransmission answered %r" % again)
    third = ctx.delete()
    expect(third["cause"] == 192 and third["teid"] == 0, "new delete answered %r" % third)
    expect(first["cause"] == 128, "first delete")
    # same sender and sequence number, other contents: still the retransmission, not a new request
    ctx2 = active(s)
    s.c.sendto(gtp(20, ctx2.r_teic, tv(19, b"\xff") + tv(20, bytes([ctx2.nsapi])), seq), s.gtpc)
    r = s.recv(s.c)
    expect(r is not None and r["teid"] == ctx.teic and r["seq"] == seq, "other request with old seq: %r" % r)
    expect(s.state()["contexts"] == 1, "the request with the old number was handled")
    # the same number from another port is another sender's request
    other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    other.bind((LOCAL, 0))
    other.sendto(gtp(20, ctx2.r_teic, tv(19, b"\xff") + tv(20, bytes([ctx2.nsapi])), seq), s.gtpc)
    r = s.recv(other)
    other.close()
    expect(r is not None and r["teid"] == ctx2.teic and ies(r["body"])[0] == (1, b"\x80"),
           "same number from another port: %r" % r)


def t_icmp4_dns(s):
    for dns_index in (0, 1):
        ctx = active(s, pco_value=pco((0x000D, b"")))
        dns = [c for i, c in ctx.pco_neg if i == 0x000D][dns_index]
        ctx.send(echo4(ctx.v4, dns))
        m = gpdu(s)
        expect(m["teid"] == ctx.teid and m["seq"] is None, "G-PDU header %r" % m)
        p = m["body"]
        expect(p[0] == 0x45 and cksum(p[:20]) == 0, "IPv4 header")
        expect(p[12:16] == dns and p[16:20] == ctx.v4, "addresses")
        icmp = p[20:]
        expect(icmp[0] == 0 and cksum(icmp) == 0, "ICMP type %d or checksum" % icmp[0])
        expect(icmp[4:] == struct.pack("!HH", 0x1234, 1) + b"hello", "id, seq, data")
        ctx.delete()


def t_icmp4_forged(s):
    ctx = active(s, pco_value=pco((0x000D, b"")))
    forged = ctx.v4[:3] + bytes([ctx.v4[3] ^ 0x11])
    ctx.send(echo4(forged, ctx.dns4()))
    quiet(s)
    ctx.send(rs(ll(ipaddress.IPv6Address("fde4:8dba:82e1:2000:1:2:3:4").packed)))
    quiet(s)
    ctx.delete()


def t_ipv6(s):
    for a, pdp in (("inet6", 0x57), ("inet46", 0x8D)):
        ctx = v6ctx(s, a, pdp)
        link = ll(ctx.v6)
        ctx.send(rs(link))
        m = gpdu(s)
        src, dst, icmp = check_icmp6(m["body"])
        expect(dst == link and src[:2] == b"\xfe\x80", "%s: RA addresses" % a)
        flags, opts = ra_options(icmp)
        expect(flags & 0xC0 == 0, "%s: M or O flag set" % a)
        expect([t for t, _ in opts] == [3, 5], "%s: options %r" % (a, [t for t, _ in opts]))
        expect(opts[0][1][2] == 64 and opts[0][1][16:24] == ctx.v6[:8], "%s: prefix option" % a)
        expect(struct.unpack("!I", opts[1][1][4:8])[0] == 1500, "%s: MTU option" % a)
        ctx.send(ns(link))
        quiet(s)
        glob = ctx.v6[:8] + bytes.fromhex("1234123412341234")
        dns6 = [c for i, c in ctx.pco_neg if i == 0x0003][0]
        ctx.send(echo6(glob, dns6))
        src, dst, icmp = check_icmp6(gpdu(s)["body"])
        expect(icmp[0] == 129 and src == dns6 and dst == glob and icmp[4:] == struct.pack("!HH", 0x4242, 1) + b"ping6",
               "%s: echo reply" % a)
        for label, pkt in (("forged link-local RS", rs(mangle(link, 8))),
                           ("forged global echo", echo6(mangle(glob), dns6)),
                           ("link-local echo to DNS", echo6(link, dns6))):
            ctx.send(pkt)
            m = s.recv(s.u, QUIET)
            expect(m is None, "%s: %s answered" % (a, label))
        if pdp == 0x57:
            ctx.send(echo4(socket.inet_aton("192.168.10.2"), socket.inet_aton("8.8.8.8")))
            quiet(s)
        ctx.delete()


def t_clients_v4(s):
    for txseq in (False, True):
        vty(s, ["enable", "configure terminal", "ggsn ggsn0", "apn internet",
                ("" if txseq else "no ") + "g-pdu tx-sequence-numbers", "end"])
        a, b = active(s), active(s)
        seqs = []
        for _ in range(2):
            a.send(echo4(a.v4, b.v4), seq=9 if txseq else None)
            m = gpdu(s)
            expect(m["teid"] == b.teid, "delivered on TEID %08x, B has %08x" % (m["teid"], b.teid))
            expect(bool(m["flags"] & 0x02) == txseq, "S flag %s with numbering %s" % (m["flags"] & 2, txseq))
            expect(m["body"][16:20] == b.v4 and m["body"][20] == 8, "echo request to B")
            seqs.append(m["seq"])
        if txseq:
            expect(seqs[1] == (seqs[0] + 1) & 0xFFFF, "sequence numbers %r" % seqs)
        a.delete()
        b.delete()


def t_clients_v6(s):
    a, b = v6ctx(s, "inet46", 0x8D), v6ctx(s, "inet46", 0x8D)
    for src, dst in ((ll(a.v6), ll(b.v6)),
                     (a.v6[:8] + bytes.fromhex("1234123412341234"), b.v6[:8] + bytes.fromhex("1234123412341234"))):
        a.send(echo6(src, dst))
        quiet(s)
    a.delete()
    b.delete()


def t_update(s):
    ctx = active(s, pco_value=pco((0x000D, b"")))
    old_teic = ctx.teic
    r = ctx.update(new_teic=ctx.teic ^ 0x11)
    expect(r is not None and r["cause"] == 128 and r["teid"] == old_teic ^ 0x11, "update on TEIC: %r" % r)
    ctx.send(echo4(ctx.v4, ctx.dns4()))
    expect(gpdu(s)["teid"] == ctx.teid, "G-PDU before the TEID update")
    r = ctx.update(new_teid=ctx.teid ^ 0x11, pco_value=pco((0x000D, b"")))
    expect(r["teid"] == ctx.teic and get(r["ies"], 132) is not None, "update response %r" % r)
    ctx.send(echo4(ctx.v4, ctx.dns4()))
    expect(gpdu(s)["teid"] == ctx.teid, "G-PDU after the TEID update")
    d = ctx.delete()
    expect(d["teid"] == ctx.teic and d["cause"] == 128, "delete after update %r" % d)
    r = ctx.update()
    expect(r["cause"] == 192 and r["teid"] == 0, "update of a deleted context %r" % r)


def t_recovery(s):
    a = active(s)
    s.restart = (s.restart + 1) & 0xFF
    b = Ctx(s)
    s.request(16, 0, b.create_body())
    got = {}
    for _ in range(2):
        m = s.recv(s.c)
        expect(m is not None, "only %r" % list(got))
        got[m["type"]] = m
    dreq = got.get(20)
    expect(dreq is not None and dreq["teid"] == a.teic, "no Delete request for A: %r" % got)
    el = ies(dreq["body"])
    expect(get(el, 19) is not None and get(el, 1) is None and get(el, 20) == bytes([a.nsapi]), "elements %r" % el)
    expect(got[17]["teid"] == b.teic, "Create response for B")
    quiet(s, s.c)
    expect(s.state()["contexts"] == 1, "contexts left %d" % s.state()["contexts"])
    b.r_teic = struct.unpack("!I", get(ies(got[17]["body"]), 17))[0]
    b.nsapi = b.nsapi
    expect(b.delete()["cause"] == 128, "delete B")


def t_reserved_nsapi(s):
    ctx = Ctx(s, nsapi=2)
    expect(ctx.create()["cause"] == 128, "reserved NSAPI refused")
    expect(ctx.delete()["cause"] == 128, "delete")


def t_other_sgsn_kept(s):
    """A restart of one SGSN leaves the contexts of another one alone."""
    b_sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    b_sock.bind(("127.0.0.2", 0))
    try:
        b = Ctx(s)
        b_sock.sendto(gtp(16, 0, b.create_body(), 7), s.gtpc)
        r = s.recv(b_sock)
        expect(r is not None and get(ies(r["body"]), 1) == b"\x80", "create from the other SGSN")
        a = active(s)
        s.restart = (s.restart + 1) & 0xFF
        a2 = Ctx(s)
        s.request(16, 0, a2.create_body())
        got = [s.recv(s.c) for _ in range(2)]
        expect(sorted((m["type"], m["teid"]) for m in got if m) == sorted([(17, a2.teic), (20, a.teic)]),
               "messages %r" % [(m["type"], m["teid"]) for m in got if m])
        quiet(s, s.c)
        expect(s.state()["contexts"] == 2, "contexts %d" % s.state()["contexts"])
    finally:
        b_sock.close()


def t_echo_interval(s):
    ctx = active(s)
    vty(s, ["enable", "configure terminal", "ggsn ggsn0", "echo-interval 1", "end"])
    m = s.recv(s.c, 2.5)
    expect(m is not None and m["type"] == 1 and m["seq"] is not None, "no echo request: %r" % m)
    s.c.sendto(gtp(2, 0, tv(14, bytes([s.restart])), m["seq"]), s.gtpc)
    m = s.recv(s.c, 2.5)
    expect(m is not None and m["type"] == 1, "no second echo request")
    s.restart = (s.restart + 1) & 0xFF
    s.c.sendto(gtp(2, 0, tv(14, bytes([s.restart])), m["seq"]), s.gtpc)
    d = s.recv(s.c, 1.0)
    while d is not None and d["type"] == 1:
        d = s.recv(s.c, 1.0)
    expect(d is not None and d["type"] == 20 and d["teid"] == ctx.teic, "no Delete request after restart: %r" % d)
    vty(s, ["enable", "configure terminal", "ggsn ggsn0", "no echo-interval", "end"])
    s.drain()
    active(s)
    m = s.recv(s.c, 1.5)
    expect(m is None, "echo request with the interval off")


def t_many(s):
    ctxs = [Ctx(s, pco_value=pco((0x000D, b""))) for _ in range(1000)]
    for c in ctxs:
        r = c.create()
        expect(r is not None and r["cause"] == 128, "create %d: %r" % (ctxs.index(c), r and r["cause"]))
    expect(len({c.v4 for c in ctxs}) == 1000 and len({c.r_teid for c in ctxs}) == 1000, "addresses or TEIDs repeat")
    # a few at a time, so that no socket buffer overflows
    seen = set()
    for i in range(0, 1000, 20):
        for c in ctxs[i:i + 20]:
            c.send(echo4(c.v4, c.dns4()))
        while len(seen) < i + 20:
            m = s.recv(s.u, 2.0)
            expect(m is not None, "%d echo replies" % len(seen))
            seen.add(m["teid"])
    expect(seen == {c.teid for c in ctxs}, "replies on other TEIDs")
    for c in ctxs:
        expect(c.delete()["cause"] == 128, "delete")
    expect(s.state()["contexts"] == 0, "contexts left")


def vty_session(s):
    # generous: a megabyte echoed back takes a while on a loaded host; the
    # tests that await silence set their own timeout
    t = socket.create_connection(s.vty, timeout=10)
    t.settimeout(10)
    return t


def vty_read(t, until):
    data = b""
    while not data.endswith(until):
        chunk = t.recv(4096)
        if not chunk:
            break
        data += chunk
    return data


def vty(s, commands):
    t = vty_session(s)
    vty_read(t, b"> ")
    out = []
    for c in commands:
        t.sendall(c.encode() + b"\r\n")
        out.append(vty_read(t, b"# " if c != "disable" else b"> ").decode(errors="replace"))
    t.close()
    return out


VTY_TABLE = [
    ("enable", "{h}# "), ("configure terminal", "{h}(config)# "), ("ggsn ggsn0", "{h}(config-ggsn)# "),
    ("echo-interval 5", "% 3GPP TS 29.060 section states interval should not be lower than 60 seconds, "
     "use this value for testing purposes only!\r\n{h}(config-ggsn)# "), ("echo-interval 90", "{h}(config-ggsn)# "), ("no echo-interval", "{h}(config-ggsn)# "),
    ("apn internet", "{h}(config-ggsn-apn)# "), ("g-pdu tx-sequence-numbers", "{h}(config-ggsn-apn)# "),
    ("no g-pdu tx-sequence-numbers", "{h}(config-ggsn-apn)# "), ("mtu 1400 apply", "{h}(config-ggsn-apn)# "),
    ("exit", "{h}(config-ggsn)# "), ("apn inet6", "{h}(config-ggsn-apn)# "), ("mtu 1400", "{h}(config-ggsn-apn)# "),
    ("end", "{h}# "), ("logp lglobal notice TC_x() start", "{h}# "), ("configure terminal", "{h}(config)# "),
    ("ggsn ggsn0", "{h}(config-ggsn)# "), ("apn inet46", "{h}(config-ggsn-apn)# "), ("mtu 1280 apply", "{h}(config-ggsn-apn)# "),
    ("bogus", "% Unknown command.\r\n{h}(config-ggsn-apn)# "), ("end", "{h}# "),
]


def t_vty_one_segment(s):
    """A client that leaves the echo to the VTY (DO ECHO) and, as the
    suite's telnet port, acknowledges only with what it sends next: each
    command's echo, reply and prompt come at once, in one segment, not the
    prompt after the client's delayed acknowledgement."""
    t = vty_session(s)
    vty_read(t, HOST.encode() + b"> ")
    t.sendall(bytes([255, 253, 1, 255, 253, 3]))
    for cmd in ["enable", "show pdp-context", "configure terminal", "bogus", "end"] * 4:
        t.sendall(cmd.encode() + b"\r\n")
        first = t.recv(4096).replace(bytes([255, 251, 1]), b"").replace(bytes([255, 251, 3]), b"")
        while not first.startswith(cmd.encode()):
            # what is left of the negotiation
            first = first[1:] if first else t.recv(4096)
        expect(first.endswith(b"# "), "%r: the first segment holds %r, the prompt came apart" % (cmd, first))
    t.close()


def t_vty(s):
    t = vty_session(s)
    expect(vty_read(t, HOST.encode() + b"> ").endswith(HOST.encode() + b"> "), "first prompt")
    # telnet option offers are refused (RFC 854)
    t.sendall(bytes([255, 253, 1, 255, 251, 3]))
    for cmd, prompt in VTY_TABLE:
        prompt = prompt.format(h=HOST)
        t.sendall(cmd.encode() + b"\r\n")
        got = vty_read(t, b"# ")
        text = got.replace(bytes([255, 252, 1]), b"").replace(bytes([255, 254, 3]), b"").decode(errors="replace")
        expect(text.endswith(prompt) and (prompt.startswith("%") or "%" not in text), "%r answered %r" % (cmd, text))
    t.close()
    st = s.state()
    expect(st["apns"]["internet"]["mtu"] == 1400 and st["apns"]["inet6"]["mtu"] == 1400
           and st["apns"]["inet46"]["mtu"] == 1280, "MTUs %r" % st["apns"])
    expect("TC_x() start" in st["markers"], "log marker %r" % st["markers"])
    ctx = active(s, apn_name="inet46", pdp=0x8D, pco_value=pco((0x0010, b"")))
    expect(ctx.pco_neg == [(0x0010, struct.pack("!H", 1280))], "PCO MTU %r" % ctx.pco_neg)
    ctx.send(rs(ll(ctx.v6)))
    _, opts = ra_options(check_icmp6(gpdu(s)["body"])[2])
    expect(struct.unpack("!I", opts[1][1][4:8])[0] == 1280, "RA MTU")
    ctx.delete()
    vty(s, ["enable", "configure terminal", "ggsn ggsn0", "apn inet46", "mtu default apply", "end"])
    expect(s.state()["apns"]["inet46"]["mtu"] is None, "mtu default")
    # a test case's start marker is only a log line: contexts stay until deleted
    left = active(s)
    vty(s, ["enable", "logp lglobal notice TC_y() start"])
    expect(s.state()["contexts"] == 1, "contexts forgotten at the start marker")
    expect(left.delete()["cause"] == 128, "context gone at the start marker")


def control_session(s):
    t = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    t.connect(s.ctl_path)
    return t


def write_unread(t, line, bound=64 << 20, patience=10.0):
    """Writes the line again and again, reading nothing, until the stand-in
    takes no more for patience seconds, hangs up, or bound octets have gone.
    The patience is long, because a stand-in slowed by a loaded machine must
    still reach its limit of unread output here: once hung_up() reads, what
    waits for the client drains and the limit is never reached."""
    t.setblocking(False)
    block = line * (65536 // len(line))
    sent = 0
    while sent < bound:
        if not select.select([], [t], [], patience)[1]:
            return "the stand-in took no more after %d octets" % sent
        try:
            sent += t.send(block)
        except BlockingIOError:
            continue
        except OSError:
            return "the stand-in hung up after %d octets" % sent
    return "the stand-in took %d octets" % sent


def hung_up(t, within=30.0):
    """True when the stand-in has closed the session (what it sent before is read)."""
    t.setblocking(True)
    end = time.time() + within
    try:
        while time.time() < end:
            t.settimeout(max(0.01, end - time.time()))
            if not t.recv(1 << 16):
                return True
    except ConnectionResetError:
        return True
    except (socket.timeout, OSError):
        pass
    return False


UNREAD = [
    # session, a line whose answer is longer than itself
    ("VTY", vty_session, b"x\r\n"),
    ("control", control_session, b"state\n"),
]


def t_unread_sessions(s):
    for label, connect, line in UNREAD:
        t = connect(s)
        try:
            how = write_unread(t, line)
            r = s.transact(1, 0, b"")
            expect(r is not None and r["type"] == 2,
                   "%s client that does not read: no GTP-C echo response (%s)" % (label, how))
            expect(hung_up(t), "%s client that does not read: session not closed (%s)" % (label, how))
        finally:
            t.close()
        expect(still_serving(s) is None, "after the %s client that does not read: %s" % (label, still_serving(s)))


def t_contexts_command(s):
    a, b = active(s), active(s)
    want = "ok 2 " + " ".join("%08x" % t for t in sorted([a.r_teic, b.r_teic]))
    expect(s.control("contexts") == want, "contexts answered %r, not %r" % (s.control("contexts"), want))
    a.delete()
    b.delete()
    expect(s.control("contexts") == "ok 0", "after the deletes: %r" % s.control("contexts"))


MAIN = [
    ("echo on GTP-C", t_echo_c), ("echo on GTP-U", t_echo_u), ("create and delete IPv4 with DNS", t_create_dns4),
    ("causes and addresses per APN and type", t_create_table), ("PCO answers", t_pco_table),
    ("control: the contexts held", t_contexts_command),
    ("retransmitted delete answered alike", t_retransmission), ("ICMP echo to the DNS servers", t_icmp4_dns),
    ("forged IPv4 source and IPv6 in IPv4 context dropped", t_icmp4_forged),
    ("router, neighbour solicitation, echo, forged sources in IPv6", t_ipv6),
    ("IPv4 between two mobiles, with and without sequence numbers", t_clients_v4),
    ("no IPv6 between two mobiles", t_clients_v6), ("update of TEIC and TEID", t_update),
    ("new SGSN restart counter deletes the old context", t_recovery),
    ("echo requests with the interval, deletion on restart", t_echo_interval),
    ("VTY modes, commands, MTU applied", t_vty), ("VTY: echo, reply and prompt at once", t_vty_one_segment),
    ("1000 contexts with echo", t_many),
    ("reserved NSAPI accepted", t_reserved_nsapi), ("restart of one SGSN spares another's contexts", t_other_sgsn_kept),
    ("VTY and control clients that do not read: GTP-C answered, session closed", t_unread_sessions),
]


# --- misbehaviours: each one shown against the good behaviour --------------------------

def f_create_cause(s):
    r = Ctx(s).create()
    expect(r["cause"] == 199 and get(r["ies"], 128) is None, "cause %d" % r["cause"])


def f_eua_on_reject(s):
    r = Ctx(s).create()
    expect(r["cause"] == 220 and get(r["ies"], 128) is not None, "cause %d, EUA missing" % r["cause"])


def f_no_eua(s):
    r = Ctx(s).create()
    expect(r["cause"] == 128 and get(r["ies"], 128) is None, "EUA present")


def f_update_cause(s):
    ctx = active(s)
    expect(ctx.update()["cause"] == 192, "update cause")


def f_delete_cause(s):
    expect(active(s).delete()["cause"] == 199, "delete cause")


def f_delete_rate(s):
    """Three Deletes at once, four answered a second: one answer every
    quarter of a second, in the order asked, each context gone at once."""
    ctxs = [active(s) for _ in range(3)]
    began = time.monotonic()
    for ctx in ctxs:
        s.request(20, ctx.r_teic, tv(19, b"\xff") + tv(20, bytes([ctx.nsapi])))
    got = []
    for _ in ctxs:
        m = s.recv(s.c, 2.0)
        got.append((m and m["teid"], time.monotonic() - began))
        if len(got) == 1:
            expect(s.state()["contexts"] == 0, "contexts kept while the answers wait")
    expect([g[0] for g in got] == [c.teic for c in ctxs], "answers %r" % got)
    expect(all(0.2 * (i + 1) <= t for i, (_, t) in enumerate(got)), "answers at %r" % [t for _, t in got])


def f_no_answer(what):
    def run(s):
        if what == "create":
            expect(Ctx(s).create() is None, "Create answered")
        elif what == "echo":
            expect(s.transact(1, 0, b"", timeout=QUIET) is None, "echo answered")
        elif what == "echo-u":
            s.u.sendto(gtp(1, 0, b"", 1), s.gtpu)
            quiet(s)
        else:
            s.control("unset drop")
            ctx = active(s)
            s.control("set drop=" + what)
            r = ctx.update() if what == "update" else ctx.delete()
            expect(r is None, "%s answered" % what)
    return run


def f_no_echo_reply(s):
    expect(s.transact(1, 0, b"", timeout=QUIET) is None, "GTP-C echo answered")
    s.u.sendto(gtp(1, 0, b"", 1), s.gtpu)
    quiet(s)


def f_wrong_seq(s):
    r = s.transact(1, 0, b"")
    expect(r and r["seq"] == (s.seq + 7) & 0xFFFF, "echo response %r to seq %d" % (r, s.seq))
    r = Ctx(s).create()
    expect(r["cause"] == 128 and r["seq"] == (s.seq + 7) & 0xFFFF, "create response seq %r to %d" % (r["seq"], s.seq))
    s.u.sendto(gtp(1, 0, b"", 4711), s.gtpu)
    r = s.recv(s.u)
    expect(r and r["seq"] == 4718, "GTP-U echo response %r" % r)


def f_wrong_seq_update(s):
    ctx = active(s)
    r = ctx.update()
    expect(r["cause"] == 128 and r["seq"] == (s.seq + 7) & 0xFFFF, "update response seq %r to %d" % (r["seq"], s.seq))
    r = ctx.delete()
    expect(r["cause"] == 128 and r["seq"] == s.seq, "delete response seq %r to %d" % (r["seq"], s.seq))


def f_echo_resp_no_seq(s):
    r = s.transact(1, 0, b"")
    expect(r and r["type"] == 2 and r["flags"] & 0x07 == 0, "echo response %r" % r)
    s.u.sendto(gtp(1, 0, b"", 4711), s.gtpu)
    r = s.recv(s.u)
    expect(r and r["type"] == 2 and r["flags"] & 0x07 == 0, "GTP-U echo response %r" % r)


def f_no_retrans_cache(s):
    ctx = active(s)
    ctx.delete()
    expect(ctx.delete(seq=s.seq)["cause"] == 192, "retransmission answered from the cache")


def f_repeat_create(s):
    ctx = Ctx(s)
    ctx.create()
    m = s.recv(s.c)
    expect(m is not None and m["type"] == 17, "one Create response only")


def f_repeat_resp(s):
    """Each response twice, the same octets both times"""
    def twice(first, what):
        expect(first is not None, "no %s response" % what)
        again = s.recv(s.c)
        expect(again is not None and again["type"] == first["type"] and again["seq"] == first["seq"] and
               again["body"] == first["body"], "%s response %r, then %r" % (what, first, again))
    twice(s.transact(1, 0, b""), "echo")
    ctx = Ctx(s)
    twice(ctx.create(), "create")
    twice(ctx.update(), "update")
    twice(ctx.delete(), "delete")


def f_repeat_resp_listed(s):
    ctx = Ctx(s)
    ctx.create()
    quiet(s, s.c)
    r = ctx.delete()
    expect(r is not None and s.recv(s.c) is not None, "delete response once")


def f_slow_create(s):
    ctx = Ctx(s)
    expect(s.transact(16, 0, ctx.create_body(), timeout=1.0) is None, "Create answered at once")
    expect(s.state()["contexts"] == 1, "no context while the answer waits")
    # a retransmission meanwhile finds the request in hand
    s.request(16, 0, ctx.create_body(), seq=s.seq)
    m = s.recv(s.c, 2.0)
    expect(m is not None and m["type"] == 17 and m["seq"] == s.seq, "late Create response %r" % m)
    quiet(s, s.c)


def f_wrong_teic(s):
    ctx = Ctx(s)
    r = ctx.create()
    expect(r["teid"] != ctx.teic, "response on the right TEIC")


def f_wrong_teid(s):
    ctx = active(s, pco_value=pco((0x000D, b"")))
    ctx.send(echo4(ctx.v4, ctx.dns4()))
    expect(gpdu(s)["teid"] != ctx.teid, "G-PDU on the right TEID")


def f_wrong_teid_listed(which):
    """wrong-teid=forwarded: the echo reply on a wrong TEID, the router
    advertisement on the right one; wrong-teid=router the other way."""
    def run(s):
        ctx = v6ctx(s)
        ctx.send(rs(ll(ctx.v6)))
        ra = gpdu(s)["teid"]
        glob = ctx.v6[:8] + bytes.fromhex("1234123412341234")
        ctx.send(echo6(glob, DNS6[0]))
        reply = gpdu(s)["teid"]
        expect((ra != ctx.teid, reply != ctx.teid) == (which == "router", which == "forwarded"),
               "advertisement on %08x, echo reply on %08x, the context's %08x" % (ra, reply, ctx.teid))
    return run


def f_gpdu_crossed(s):
    a = active(s, pco_value=pco((0x000D, b"")))
    b = active(s, pco_value=pco((0x000D, b"")))
    a.send(echo4(a.v4, a.dns4()))
    expect(gpdu(s)["teid"] == a.teid, "the first context's reply on another TEID")
    b.send(echo4(b.v4, b.dns4()))
    m = gpdu(s)
    expect(m["teid"] == a.teid and m["body"][16:20] == b.v4, "B's reply on %08x to %r" % (m["teid"], m["body"][16:20]))


def echo4_reply(s, ctx):
    """(IPv4 packet, ICMP message) of the answer to an echo request of ctx"""
    ctx.send(echo4(ctx.v4, ctx.dns4()))
    p = gpdu(s)["body"]
    return p, p[20:]


def echo6_reply(s, ctx):
    glob = ctx.v6[:8] + bytes.fromhex("1234123412341234")
    ctx.send(echo6(glob, DNS6[0]))
    p = gpdu(s)["body"]
    m = p[40:]
    return glob, p, m, cksum(p[8:24] + p[24:40] + struct.pack("!I3xB", len(m), 58) + m)


def f_echo_reply_wrong(s):
    ctx = active(s, apn_name="inet46", pdp=0x8D, pco_value=pco((0x000D, b"")))
    p, icmp = echo4_reply(s, ctx)
    expect(p[12:16] == socket.inet_aton("10.9.9.9") and p[16:20] == socket.inet_aton("10.1.1.1"),
           "IPv4 addresses %r" % p[12:20])
    expect(icmp[0] == 0 and icmp[4:8] != struct.pack("!HH", 0x1234, 1), "identifier, sequence number %r" % icmp[4:8])
    expect(icmp[4:6] != struct.pack("!H", 0x1234) and icmp[6:8] != struct.pack("!H", 1), "one of them right")
    expect(cksum(p[:20]) != 0 and cksum(icmp) != 0, "a right checksum")
    _, p6, m6, ck = echo6_reply(s, ctx)
    expect(p6[8:24] == ipaddress.IPv6Address("2001:db8:9::9").packed and
           p6[24:40] == ipaddress.IPv6Address("2001:db8:1::1").packed, "IPv6 addresses")
    expect(m6[0] == 129 and m6[4:6] != struct.pack("!H", 0x4242) and m6[6:8] != struct.pack("!H", 1) and ck != 0,
           "ICMPv6 echo reply %r" % m6[:8])


def f_echo_reply_wrong_seq(s):
    ctx = active(s, pco_value=pco((0x000D, b"")))
    p, icmp = echo4_reply(s, ctx)
    expect(p[12:16] == ctx.dns4() and p[16:20] == ctx.v4 and cksum(p[:20]) == 0 and cksum(icmp) == 0 and
           icmp[4:6] == struct.pack("!H", 0x1234) and icmp[6:8] == struct.pack("!H", 2), "echo reply %r" % p)


def f_unreachable(s):
    """A router's destination unreachable that quotes the request, to the mobile"""
    ctx = active(s, apn_name="inet46", pdp=0x8D, pco_value=pco((0x000D, b"")))
    sent = echo4(ctx.v4, ctx.dns4())
    ctx.send(sent)
    p = gpdu(s)["body"]
    icmp = p[20:]
    expect(p[12:16] == socket.inet_aton("1.2.3.4") and p[16:20] == ctx.v4 and cksum(p[:20]) == 0,
           "IPv4 header %r" % p[:20])
    expect(icmp[:2] == b"\x03\x01" and cksum(icmp) == 0 and icmp[8:] == sent[:28], "ICMP %r" % icmp)
    glob, p6, m6, ck = echo6_reply(s, ctx)
    expect(p6[8:24] == ipaddress.IPv6Address("2001:db8::1:2:3:4").packed and p6[24:40] == glob and ck == 0 and
           m6[:2] == b"\x01\x03" and m6[8:] == echo6(glob, DNS6[0]), "ICMPv6 %r" % m6)


def f_unreachable_wrong(what):
    """unreachable=to: to another host than the mobile; =quote: quoting
    another packet than the request"""
    def run(s):
        ctx = active(s, apn_name="inet46", pdp=0x8D, pco_value=pco((0x000D, b"")))
        sent = echo4(ctx.v4, ctx.dns4())
        ctx.send(sent)
        p = gpdu(s)["body"]
        glob, p6, m6, _ = echo6_reply(s, ctx)
        to = (p[16:20] == socket.inet_aton("9.9.9.9"), p6[24:40] == ipaddress.IPv6Address("2001:db8::9:9:9:9").packed)
        quote = (p[28:48] == sent[:20] and p[48:56] != sent[20:28], m6[8:] != echo6(glob, DNS6[0]))
        expect(p[20] == 3 and m6[0] == 1, "ICMP types %d, %d" % (p[20], m6[0]))
        expect(to == (what == "to",) * 2 and (what != "quote" or quote == (True, True)),
               "destination unreachable %r, %r" % (p, p6))
    return run


def f_echo_reply_early(s):
    ctx = active(s, pco_value=pco((0x000D, b"")))
    p = gpdu(s)["body"]
    expect(p[12:16] == ctx.dns4() and p[16:20] == ctx.v4 and p[20] == 0 and cksum(p[20:]) == 0,
           "echo reply %r" % p)


def f_ra_other_prefix(s):
    ctx = v6ctx(s)
    ctx.send(rs(ll(ctx.v6)))
    _, opts = ra_options(check_icmp6(gpdu(s)["body"])[2])
    expect(opts[0][1][16:24] == ipaddress.IPv6Address("2001:db8:dead:beef::").packed[:8], "prefix %r" % opts)


def f_keep_teic(s):
    ctx = active(s)
    old = ctx.teic
    expect(ctx.update(new_teic=old ^ 0x11)["teid"] == old, "update answered on the new TEIC")


def f_keep_teid(s):
    ctx = active(s, pco_value=pco((0x000D, b"")))
    old = ctx.teid
    ctx.update(new_teid=old ^ 0x11)
    ctx.send(echo4(ctx.v4, ctx.dns4()))
    expect(gpdu(s)["teid"] == old, "G-PDU on the new TEID")


def pco_of(s, *req, a="inet46", pdp=0x8D):
    return active(s, apn_name=a, pdp=pdp, pco_value=pco(*req)).pco_neg


def f_pco(req, check):
    def run(s):
        got = pco_of(s, *req)
        expect(check(got), "PCO %r" % (got,))
    return run


def f_ra(check, pre=None):
    def run(s):
        ctx = v6ctx(s)
        ctx.send(pre(ctx) if pre else rs(ll(ctx.v6)))
        expect(check(s, ctx), "router solicitation answer")
    return run


def ra_mtu(s, ctx):
    _, opts = ra_options(check_icmp6(gpdu(s)["body"])[2])
    return [t for t, _ in opts] == [3, 5] and struct.unpack("!I", opts[1][1][4:8])[0] == 1234


def ra_no_mtu(s, ctx):
    _, opts = ra_options(check_icmp6(gpdu(s)["body"])[2])
    return [t for t, _ in opts] == [3]


def f_answer_ns(s):
    ctx = v6ctx(s)
    ctx.send(ns(ll(ctx.v6)))
    _, _, icmp = check_icmp6(gpdu(s)["body"])
    expect(icmp[0] == 136, "ICMPv6 type %d" % icmp[0])


def f_no_icmp(s):
    ctx = active(s, pco_value=pco((0x000D, b"")))
    ctx.send(echo4(ctx.v4, ctx.dns4()))
    quiet(s)


def f_no_saddr_check(s):
    ctx = active(s, pco_value=pco((0x000D, b"")))
    ctx.send(echo4(ctx.v4[:3] + bytes([ctx.v4[3] ^ 0x11]), ctx.dns4()))
    expect(gpdu(s)["body"][20] == 0, "no echo reply to a forged source")
    c6 = v6ctx(s)
    c6.send(rs(mangle(ll(c6.v6), 8)))
    gpdu(s)


def f_ipv6_interact(s):
    a, b = v6ctx(s), v6ctx(s)
    a.send(echo6(ll(a.v6), ll(b.v6)))
    expect(gpdu(s)["teid"] == b.teid, "not delivered to B")


def f_no_ipv4_interact(s):
    a, b = active(s), active(s)
    a.send(echo4(a.v4, b.v4))
    quiet(s)


def f_txseq(forced):
    """Numbering configured the other way than the misbehaviour forces."""
    def run(s):
        vty(s, ["enable", "configure terminal", "ggsn ggsn0", "apn internet",
                ("no " if forced else "") + "g-pdu tx-sequence-numbers", "end"])
        ctx = active(s, pco_value=pco((0x000D, b"")))
        ctx.send(echo4(ctx.v4, ctx.dns4()))
        expect(bool(gpdu(s)["flags"] & 0x02) == forced, "S flag as configured")
    return run


def f_echo_always(s):
    m = s.recv(s.c, 2.5)
    expect(m is not None and m["type"] == 1, "no echo request with the interval off")


def f_no_echo_req(s):
    active(s)
    vty(s, ["enable", "configure terminal", "ggsn ggsn0", "echo-interval 1", "end"])
    expect(s.recv(s.c, 2.0) is None, "echo request sent")


def restart_scenario(s):
    """Creates A, then B with a new restart counter; the GTP-C messages that follow."""
    a = active(s)
    s.restart = (s.restart + 1) & 0xFF
    b = Ctx(s)
    s.request(16, 0, b.create_body())
    got = []
    while True:
        m = s.recv(s.c, QUIET)
        if m is None:
            return a, b, got
        got.append(m)


def f_no_recovery(s):
    a, b, got = restart_scenario(s)
    expect([m["type"] for m in got] == [17], "messages %r" % [m["type"] for m in got])


def f_recovery_kills_new(s):
    a, b, got = restart_scenario(s)
    expect(sorted(m["teid"] for m in got if m["type"] == 20) == sorted([a.teic, b.teic]), "deletes %r" % got)


def f_create_raw(check):
    """A Create answered as the misbehaviour says; check takes the answer's
    elements (None for ones that overrun the message) and its body."""
    def run(s):
        s.request(16, 0, Ctx(s).create_body())
        m = s.recv(s.c)
        expect(m is not None and m["type"] == 17, "no Create response")
        try:
            el = ies(m["body"])
        except (AssertionError, struct.error, IndexError):
            el = None
        expect(check(el, m["body"]), "elements %r, body %s" % (el, m["body"].hex()))
    return run


def f_pool_full_cause(s):
    causes = [Ctx(s).create()["cause"] for _ in range(2)]
    expect(causes == [128, 220], "causes %r" % causes)


def f_update_raw(check):
    def run(s):
        ctx = active(s)
        m = s.transact(18, ctx.r_teic, ctx.create_body())
        expect(m is not None and m["type"] == 19 and check(m["ies"]), "Update answered %r" % m)
    return run


def f_delete_no_cause(s):
    ctx = active(s)
    s.request(20, ctx.r_teic, tv(19, b"\xff") + tv(20, bytes([ctx.nsapi])))
    m = s.recv(s.c)
    expect(m is not None and m["type"] == 21 and get(ies(m["body"]), 1) is None, "Delete answered %r" % m)
    expect(s.state()["contexts"] == 0, "context kept")


def f_del_req(check):
    def run(s):
        a, b, got = restart_scenario(s)
        dels = [m for m in got if m["type"] == 20]
        expect(check(dels), "delete requests %r" % [ies(m["body"]) for m in dels])
    return run


def f_v4v6_reply(mode, cause, eua_type):
    def run(s):
        r = Ctx(s, apn_name="internet", pdp=0x8D).create()
        eua = get(r["ies"], 128)
        expect(r["cause"] == cause and (eua[1] if eua else None) == eua_type, "%s: cause %d EUA %r" % (mode, r["cause"], eua))
    return run


def f_v6_on_v4(s):
    r = Ctx(s, apn_name="internet", pdp=0x57).create()
    expect(r["cause"] == 128, "cause %d" % r["cause"])


def f_pool_size(s):
    causes = [Ctx(s).create()["cause"] for _ in range(3)]
    expect(causes == [128, 128, 211], "causes %r" % causes)


def f_strict_nsapi(s):
    causes = [Ctx(s, nsapi=n).create()["cause"] for n in (0, 4, 5, 15)]
    expect(causes == [201, 201, 128, 128], "causes for NSAPI 0, 4, 5, 15: %r" % causes)


def f_ipv6_on_ipv4(s):
    ctx = active(s)
    src = ipaddress.IPv6Address("fde4:8dba:82e1:2000:1:2:3:4").packed
    ctx.send(rs(src))
    _, dst, icmp = check_icmp6(gpdu(s)["body"])
    expect(icmp[0] == 134 and dst == src, "no router advertisement to the IPv6 source")


def f_ipv4_on_ipv6(s):
    ctx = v6ctx(s)
    ctx.send(echo4(socket.inet_aton("192.168.10.2"), DNS4[1]))
    m = gpdu(s)["body"]
    expect(m[0] >> 4 == 4 and m[20] == 0 and m[16:20] == socket.inet_aton("192.168.10.2"), "no echo reply")


def f_error_ind(s):
    ctx = v6ctx(s)
    ctx.send(echo6(ll(ctx.v6), DNS6[0]))
    m = s.recv(s.u)
    expect(m is not None and m["type"] == 26 and m["teid"] == 0, "no Error Indication: %r" % m)
    el = ies(m["body"])
    expect(get(el, 16) == struct.pack("!I", ctx.r_teid) and get(el, 133) is not None, "elements %r" % el)


def f_no_mtu_command(s):
    out = vty(s, ["enable", "configure terminal", "ggsn ggsn0", "apn inet6", "mtu 1400 apply", "end"])
    expect("% Unknown command." in out[4], "mtu answered %r" % out[4])
    expect(s.state()["apns"]["inet6"]["mtu"] is None, "MTU applied")


def f_prompt_per_line_end(s):
    t = vty_session(s)
    vty_read(t, b"> ")
    t.sendall(b"enable\r\n")
    # both prompts however late they come, then QUIET for a third
    got, deadline = b"", time.time() + 5
    t.settimeout(QUIET)
    while time.time() < deadline:
        try:
            chunk = t.recv(4096)
        except socket.timeout:
            if got.count(b"# ") >= 2:
                break
            continue
        if not chunk:
            break
        got += chunk
    t.close()
    expect(got.count(b"# ") == 2, "reply %r" % got)


def f_mtu_apply_fails(s):
    out = vty(s, ["enable", "configure terminal", "ggsn ggsn0", "apn inet6", "mtu 1400", "mtu 1280 apply", "end"])
    expect(out[4] == HOST + "(config-ggsn-apn)# ", "mtu without apply answered %r" % out[4])
    expect(out[5].startswith("% Failed to apply MTU 1280 to the tun device"), "mtu apply answered %r" % out[5])
    expect(s.state()["apns"]["inet6"]["mtu"] == 1400, "MTU %r" % s.state()["apns"]["inet6"]["mtu"])


def f_no_vty_echo(s):
    t = vty_session(s)
    vty_read(t, b"> ")
    t.sendall(bytes([255, 253, 1]) + b"enable\r\n")     # DO ECHO
    got = read_quiet(t)
    t.close()
    expect(got == HOST.encode() + b"# ", "reply %r" % got)


DUP_IDS = lambda p: [i for i, _ in p].count(0x8021) == 2 and [i for i, _ in p].count(0xC023) == 2
IPCP_BOTH = [(0xC023, PAP_60), (0x8021, ipcp_req(17, 129, 131))]

def raw(sock, timeout=1.5):
    """The next datagram as it came, unparsed"""
    if not select.select([sock], [], [], timeout)[0]:
        return None
    return sock.recvfrom(65535)[0]


def f_create_resp_truncated(s):
    s.request(16, 0, Ctx(s).create_body())
    d = raw(s.c)
    expect(d is not None and len(d) == 6 and d[1] == 17, "Create response %r" % d)


def f_create_resp_length(s):
    s.request(16, 0, Ctx(s).create_body())
    d = raw(s.c)
    expect(d is not None and d[1] == 17 and struct.unpack("!H", d[2:4])[0] == 4 and len(d) > 40,
           "Create response %r" % d)


def f_echo_u_resp_truncated(s):
    s.u.sendto(gtp(1, 0, b"", 1), s.gtpu)
    d = raw(s.u)
    expect(d is not None and len(d) == 6 and d[1] == 2, "GTP-U echo response %r" % d)


def f_gpdu_ext_header_zero(s):
    ctx = active(s, pco_value=pco((0x000D, b"")))
    ctx.send(echo4(ctx.v4, ctx.dns4()))
    d = raw(s.u)
    # E and S flags, next extension header type 0x40, whose length octet is 0
    expect(d is not None and d[0] & 0x04 and d[1] == 255 and d[11] == 0x40 and d[12] == 0,
           "G-PDU %r" % d)
    expect(struct.unpack("!H", d[2:4])[0] == len(d) - 8 and d[16] == 0x45, "G-PDU %r" % d)


def f_req_no_seq(s):
    m = s.recv(s.c, 2.5)
    expect(m is not None and m["type"] == 1 and not m["flags"] & 0x02, "echo request %r" % m)
    a, b, got = restart_scenario(s)
    dels = [m for m in got if m["type"] == 20]
    expect(len(dels) == 1 and not dels[0]["flags"] & 0x02, "delete requests %r" % dels)


def f_eua_no_address(s):
    r = Ctx(s).create()
    expect(r["cause"] == 128 and get(r["ies"], 128) == b"\xf1\x21", "EUA %r" % get(r["ies"], 128))


def f_recovery_kills_all(s):
    a, b, got = restart_scenario(s)
    expect([m["type"] for m in got] == [20, 20, 17] and
           sorted(m["teid"] for m in got[:2]) == sorted([a.teic, b.teic]), "messages %r" % got)


def f_fixed_teids(s):
    a, b = active(s, nsapi=5), active(s, nsapi=6)
    expect((a.r_teic, a.r_teid, b.r_teic, b.r_teid) == (0, 0, 0, 0), "TEIDs %r" % [a.r_teic, a.r_teid, b.r_teic])
    # each found on TEIC 0 by its NSAPI
    expect(b.delete()["teid"] == b.teic and a.delete()["teid"] == a.teic, "deleted the wrong one")
    expect(s.state()["contexts"] == 0, "contexts left")


def f_eua_unspecified(s):
    four = active(s)
    both = active(s, apn_name="inet46", pdp=0x8D)
    expect(four.v4 == bytes(4) and both.v4 == bytes(4) and both.v6[:8] == bytes(8) and both.v6[8:] != bytes(8),
           "End User Addresses %r, %r" % (four.eua, both.eua))


def f_same_address(s):
    a, b = active(s), active(s)
    c, d = v6ctx(s), v6ctx(s)
    expect(a.v4 == b.v4 and c.v6[:8] == d.v6[:8] and a.r_teic != b.r_teic, "addresses %r, %r" % (a.eua, b.eua))


def f_gsn_address(s):
    r = Ctx(s).create()
    expect([get(r["ies"], 133, i) for i in (0, 1)] == [socket.inet_aton("10.99.99.99")] * 2, "elements %r" % r)


def f_recovery_changes(s):
    ctx = Ctx(s)
    seen = [get(ctx.create()["ies"], 14), get(s.transact(1, 0, b"")["ies"], 14), get(ctx.update()["ies"], 14)]
    expect(len(set(seen)) == 3, "Recovery values %r" % seen)


def f_create_answered_twice(s):
    ctx = Ctx(s)
    first = ctx.create()
    again = s.recv(s.c)
    expect(again is not None and again["type"] == 17 and again["seq"] == first["seq"] and
           again["teid"] == ctx.teic, "second answer %r" % again)
    el = ies(again["body"])
    expect(get(el, 17) != get(first["ies"], 17) and get(el, 128) != get(first["ies"], 128),
           "the same context twice: %r" % el)
    expect(s.state()["contexts"] == 2, "contexts %r" % s.state()["contexts"])


def f_responses_from_port(s):
    s.request(1, 0, b"")
    ready = select.select([s.c], [], [], 1.5)[0]
    got = ready and s.c.recvfrom(65535)
    expect(got and ungtp(got[0])["type"] == 2 and got[1] == (s.gtpc[0], 2999), "echo response %r" % (got,))


def f_late_rejection(s):
    t = vty_session(s)
    vty_read(t, b"> ")
    t.sendall(b"bogus\r\nenable\r\n")
    got = vty_read(t, b"# ")
    t.close()
    # the prompt, the rejection, then the next command's prompt (the client echoes itself)
    expect(got == HOST.encode() + b"> % Unknown command.\r\n" + HOST.encode() + b"# ", "reply %r" % got)


def f_gpdu_cut(s):
    ctx = active(s, pco_value=pco((0x000D, b"")))
    ctx.send(echo4(ctx.v4, ctx.dns4()))
    d = raw(s.u)
    # the header's length as for the whole reply
    expect(d is not None and len(d) == 8 + 22 and d[8] == 0x45 and
           struct.unpack("!H", d[2:4])[0] == 20 + 8 + 5, "G-PDU %r" % d)
    # our own router advertisement whole
    c6 = v6ctx(s)
    c6.send(rs(ll(c6.v6)))
    expect(gpdu(s)["body"][40] == 134, "no router advertisement")


FAULTS = [
    # misbehaviour, what proves it
    ("create-cause=199", f_create_cause),
    ("create-cause=220,eua-on-reject", f_eua_on_reject),
    ("no-eua", f_no_eua),
    ("update-cause=192", f_update_cause),
    ("delete-cause=199", f_delete_cause),
    ("drop=create", f_no_answer("create")),
    ("drop=update", f_no_answer("update")),
    ("drop=delete", f_no_answer("delete")),
    ("drop=echo", f_no_answer("echo")),
    ("drop=echo-u", f_no_answer("echo-u")),
    ("no-echo-reply", f_no_echo_reply),
    ("no-retrans-cache", f_no_retrans_cache),
    ("wrong-seq", f_wrong_seq),
    ("wrong-seq=update", f_wrong_seq_update),
    ("echo-resp-no-seq", f_echo_resp_no_seq),
    ("repeat-create-resp", f_repeat_create),
    ("repeat-resp", f_repeat_resp),
    ("repeat-resp=delete", f_repeat_resp_listed),
    ("slow-create=2", f_slow_create),
    ("delete-rate=4", f_delete_rate),
    ("wrong-teic", f_wrong_teic),
    ("wrong-teid", f_wrong_teid),
    ("wrong-teid=forwarded", f_wrong_teid_listed("forwarded")),
    ("wrong-teid=router", f_wrong_teid_listed("router")),
    ("gpdu-crossed", f_gpdu_crossed),
    ("echo-reply-wrong", f_echo_reply_wrong),
    ("echo-reply-wrong=seq", f_echo_reply_wrong_seq),
    ("unreachable", f_unreachable),
    ("unreachable=to", f_unreachable_wrong("to")),
    ("unreachable=quote", f_unreachable_wrong("quote")),
    ("echo-reply-early", f_echo_reply_early),
    ("ra-other-prefix", f_ra_other_prefix),
    ("keep-teic", f_keep_teic),
    ("keep-teid", f_keep_teid),
    ("no-pco", f_pco([(0x000D, b"")], lambda p: p is None)),
    ("no-dns", f_pco([(0x000D, b""), (0x0003, b"")], lambda p: p is None or not [i for i, _ in p if i in (3, 13)])),
    ("single-dns", f_pco([(0x000D, b""), (0x0003, b"")], lambda p: p == [(13, DNS4[0]), (3, DNS6[0])])),
    ("swap-dns", f_pco([(0x000D, b"")], lambda p: p == [(13, DNS4[1]), (13, DNS4[0])])),
    ("dns-request-echoed", f_pco([(0x000D, b"")], lambda p: p == [(13, b""), (13, DNS4[0]), (13, DNS4[1])])),
    ("mtu=1234", f_pco([(0x0010, b"")], lambda p: p == [(0x0010, b"\x04\xd2")])),
    ("mtu=1234", f_ra(ra_mtu)),
    ("dup-ppp", f_pco(IPCP_BOTH, DUP_IDS)),
    ("ipcp-id=0", f_pco(IPCP_BOTH, lambda p: p[1][1][:2] == b"\x02\x00")),
    ("ipcp-nak", f_pco(IPCP_BOTH, lambda p: p[1][1][0] == 3)),
    ("pap-nak", f_pco(IPCP_BOTH, lambda p: p[0] [1][0] == 3)),
    ("ipcp-cut=3", f_pco(IPCP_BOTH, lambda p: len(p[1][1]) == 3 and p[1][1][0] == 2)),
    ("pap-cut=3", f_pco(IPCP_BOTH, lambda p: len(p[0][1]) == 3 and p[0][1][0] == 2 and len(p[1][1]) > 3)),
    ("no-ra", f_ra(lambda s, c: s.recv(s.u, QUIET) is None)),
    ("no-ra-mtu", f_ra(ra_no_mtu)),
    ("answer-ns", f_answer_ns),
    ("no-icmp", f_no_icmp),
    ("no-saddr-check", f_no_saddr_check),
    ("ipv6-interact", f_ipv6_interact),
    ("no-ipv4-interact", f_no_ipv4_interact),
    ("txseq=on", f_txseq(True)),
    ("txseq=off", f_txseq(False)),
    ("echo-always=1", f_echo_always),
    ("no-echo-req", f_no_echo_req),
    ("no-recovery", f_no_recovery),
    ("recovery-kills-new", f_recovery_kills_new),
    ("del-req-cause=8", f_del_req(lambda d: len(d) == 1 and get(ies(d[0]["body"]), 1) == b"\x08")),
    ("del-req-no-teardown", f_del_req(lambda d: len(d) == 1 and get(ies(d[0]["body"]), 19) is None)),
    ("del-req-teardown-zero", f_del_req(lambda d: len(d) == 1 and get(ies(d[0]["body"]), 19) == b"\xfe")),
    ("repeat-del-req", f_del_req(lambda d: len(d) == 2 and d[0]["teid"] == d[1]["teid"])),
    ("pool-size=1,pool-full-cause=220", f_pool_full_cause),
    ("create-no-cause", f_create_raw(lambda el, body: el is not None and get(el, 1) is None and get(el, 17))),
    ("create-no-teid-data", f_create_raw(lambda el, body: el is not None and get(el, 1) == b"\x80" and
                                         get(el, 16) is None and get(el, 17))),
    # Cause, Reordering, Recovery, TEID Data I, TEID C, Charging ID, then 4 octets of the EUA
    ("create-cut-in-element", f_create_raw(lambda el, body: el is None and len(body) == 2 + 2 + 2 + 5 + 5 + 5 + 4)),
    ("update-no-cause", f_update_raw(lambda el: get(el, 1) is None and get(el, 16))),
    ("update-no-teid-data", f_update_raw(lambda el: get(el, 1) == b"\x80" and get(el, 16) is None)),
    ("delete-no-cause", f_delete_no_cause),
    ("v4v6-reply=accept", f_v4v6_reply("accept", 128, 0x8D)),
    ("v4v6-reply=dual81", f_v4v6_reply("dual81", 129, 0x8D)),
    ("v4v6-reply=reject", f_v4v6_reply("reject", 220, None)),
    ("v6-on-v4-apn", f_v6_on_v4),
    ("pool-size=2", f_pool_size),
    ("strict-nsapi", f_strict_nsapi),
    ("ipv6-on-ipv4-ctx", f_ipv6_on_ipv4),
    ("ipv4-on-ipv6-ctx", f_ipv4_on_ipv6),
    ("error-ind-on-drop", f_error_ind),
    ("no-mtu-command", f_no_mtu_command),
    ("prompt-per-line-end", f_prompt_per_line_end),
    ("mtu-apply-fails", f_mtu_apply_fails),
    ("no-vty-echo", f_no_vty_echo),
    ("create-resp-truncated", f_create_resp_truncated),
    ("create-resp-length=4", f_create_resp_length),
    ("echo-u-resp-truncated", f_echo_u_resp_truncated),
    ("gpdu-ext-header-zero", f_gpdu_ext_header_zero),
    ("gpdu-cut=22", f_gpdu_cut),
    ("echo-always=1,req-no-seq", f_req_no_seq),
    ("eua-no-address", f_eua_no_address),
    ("recovery-kills-all", f_recovery_kills_all),
    ("fixed-teids=0", f_fixed_teids),
    ("eua-unspecified", f_eua_unspecified),
    ("same-address", f_same_address),
    ("gsn-address=10.99.99.99", f_gsn_address),
    ("recovery-changes", f_recovery_changes),
    ("create-answered-twice", f_create_answered_twice),
    ("responses-from-port=2999", f_responses_from_port),
    ("late-rejection", f_late_rejection),
]


# --- hostile input: the stand-in logs it and goes on ------------------------------------

def ext_hdr_overrun():
    # E flag, one extension header claiming 0x40 * 4 octets in a 16-octet datagram
    return struct.pack("!BBHI", 0x34, 255, 8, 1) + bytes([0, 0, 0, 0x85, 0x40, 0, 0, 0])


def with_ctx(build):
    """Sends what build(ctx) returns as a G-PDU of a fresh IPv4v6 context."""
    def send(s):
        ctx = active(s, apn_name="inet46", pdp=0x8D)
        ctx.send(build(ctx))
    return send


def create_with(extra_pco):
    def send(s):
        Ctx(s, apn_name="inet46", pdp=0x8D, pco_value=extra_pco).create()
    return send


def vty_lines(*lines):
    def send(s):
        t = vty_session(s)
        vty_read(t, b"> ")
        for line in lines:
            t.sendall(line + b"\r\n")
            vty_read(t, b" ")
        t.close()
    return send


def vty_raw(data):
    def send(s):
        t = vty_session(s)
        t.sendall(data)
        t.close()
    return send


def control_raw(data):
    def send(s):
        s.ctl.sendall(data)
        s.ctl_file.readline()
    return send


def ip6_raw(nh, payload):
    def build(ctx):
        return struct.pack("!IHBB16s16s", 0x60000000, len(payload), nh, 255, ll(ctx.v6), DNS6[0]) + payload
    return build


HOSTILE = [
    # label, what is sent
    ("GTP-U extension header past the end", lambda s: s.u.sendto(ext_hdr_overrun(), s.gtpu)),
    ("GTP-C extension header past the end", lambda s: s.c.sendto(ext_hdr_overrun()[:1] + b"\x01" +
                                                                   ext_hdr_overrun()[2:], s.gtpc)),
    ("GTP-U extension header of length 0", lambda s: s.u.sendto(
        struct.pack("!BBHI", 0x34, 255, 8, 1) + bytes([0, 0, 0, 0x85, 0, 0, 0, 0]), s.gtpu)),
    ("GTP header length beyond the datagram", lambda s: s.c.sendto(struct.pack("!BBHI", 0x32, 1, 400, 0), s.gtpc)),
    ("GTP-C with a sequence flag and 2 octets", lambda s: s.c.sendto(struct.pack("!BBHIH", 0x32, 1, 2, 0, 1), s.gtpc)),
    ("Create with a truncated element", lambda s: s.request(16, 0, Ctx(s).create_body()[:-3] + b"\x87\x00\x09")),
    ("Create with an End User Address of one octet", lambda s: s.request(16, 0, Ctx(s).create_body().replace(
        tlv(128, b"\xf1\x21"), tlv(128, b"\xf1")))),
    ("Create with an empty IMSI, NSAPI and APN", lambda s: s.request(16, 0, tv(2, b"\0" * 8) +
                                                                          tv(16, b"\0" * 4) + tv(17, b"\0" * 4) + tv(20, b"\x05") +
                                                                          tlv(128, b"\xf1\x21") + tlv(131, b"\x3f") +
                                                                          tlv(133, b"") + tlv(133, b""))),
    ("PCO container longer than the element", create_with(b"\x80\x80\x21\x20\x01\x00")),
    ("PCO without the extension bit", create_with(b"\x00\x00\x0d\x00")),
    ("IPCP length field lying", create_with(pco((0x8021, b"\x01\x00\x40\x00\x81\x06\0\0")))),
    ("IPCP option of length 0", create_with(pco((0x8021, b"\x01\x00\x00\x08\x81\x00\0\0")))),
    ("PAP of one octet", create_with(pco((0xC023, b"\x01")))),
    ("IPv4 header length past the packet", with_ctx(lambda c: b"\x4f" + b"\0" * 19)),
    ("IPv4 total length 0", with_ctx(lambda c: b"\x45\0\0\0" + b"\0" * 16)),
    ("ICMP echo of 2 octets", with_ctx(lambda c: ip4(c.v4, DNS4[0], b"\x08\x00"))),
    ("IPv6 of 10 octets", with_ctx(lambda c: b"\x60" + b"\0" * 9)),
    ("IPv6 hop-by-hop options past the end", with_ctx(ip6_raw(0, b"\x3a\xff" + b"\0" * 6))),
    ("IPv6 payload length beyond the packet", with_ctx(lambda c: ip6(ll(c.v6), DNS6[0], 128, b"\0" * 4)[:44])),
    ("ICMPv6 neighbour solicitation of 8 octets", with_ctx(ip6_raw(58, b"\x87\0\0\0\0\0\0\0"))),
    ("ICMPv6 of 1 octet", with_ctx(ip6_raw(58, b"\x85"))),
    ("G-PDU with nothing in it", with_ctx(lambda c: b"")),
    ("VTY: echo-interval in other digits", vty_lines(b"enable", b"configure terminal", b"ggsn ggsn0",
                                                    "echo-interval \u00b2".encode())),
    ("VTY: mtu beyond 16 bits, then a Create asking for it", lambda s: (
        vty_lines(b"enable", b"configure terminal", b"ggsn ggsn0", b"apn inet46", b"mtu 70000")(s),
        create_with(pco((0x0010, b"")))(s))),
    ("VTY: 1 MiB without a line end", vty_lines(b"x" * (1 << 20))),
    ("VTY: octets that are no UTF-8", vty_lines(b"\xc3\x28 \xff\xff")),
    ("VTY: a subnegotiation that never ends", vty_raw(b"\xff\xfa\x18" + b"x" * 100000)),
    ("control: octets that are no UTF-8", control_raw(b"set \xc3\x28\n")),
]


def t_hostile(s):
    problems = []
    for label, send in HOSTILE:
        try:
            send(s)
        except OSError as e:
            problems.append("%s: %s" % (label, e))
        trouble = still_serving(s)
        if trouble:
            problems.append("%s: %s" % (label, trouble))
            if s.proc.poll() is not None:
                break
        s.drain()
    expect(not problems, "; ".join(problems))


def still_serving(s):
    """None when the stand-in answers echo on GTP-C and GTP-U, its VTY and its control socket."""
    time.sleep(0.1)
    if s.proc.poll() is not None:
        return "stand-in exited with %r" % s.proc.returncode
    s.drain()
    r = s.transact(1, 0, b"")
    if r is None or r["type"] != 2:
        return "no echo response on GTP-C"
    s.u.sendto(gtp(1, 0, b"", 9), s.gtpu)
    r = s.recv(s.u)
    if r is None or r["type"] != 2:
        return "no echo response on GTP-U"
    try:
        t = vty_session(s)
        if not vty_read(t, b"> ").endswith(b"> "):
            return "no VTY prompt"
        t.close()
    except OSError as e:
        return "VTY: %s" % e
    if not s.control("faults").startswith("ok"):
        return "control socket silent"
    return None


BAD_VALUES = [
    # fault values a control client or --fault may give; each is refused with a reason
    "echo-always=abc", "echo-always=0", "create-cause=256", "update-cause=x", "delete-cause=-1",
    "del-req-cause=300", "ipcp-id=0x100", "mtu=70000", "pool-size=-2", "txseq=maybe",
    "v4v6-reply=sometimes", "drop=create,lunch", "no-cer=gz", "gy-octets=many", "no-pco=3",
]


def t_bad_values(s):
    for text in BAD_VALUES:
        answer = s.control("set " + text)
        expect(answer.startswith("error ") and len(answer) > 10, "set %s answered %r" % (text, answer))
        expect(s.state()["faults"] == {}, "set %s left %r" % (text, s.state()["faults"]))
    problem = still_serving(s)
    expect(problem is None, "after the refused values: %s" % problem)


# --- a VTY like a real gateway's, and what goes out on its own -----------------------

IAC, DONT, DO, WONT, WILL = 255, 254, 253, 252, 251
REAL_VTY = [
    # what the client sends, the exact answer (b"" for none)
    (bytes([IAC, DO, 1, IAC, DO, 3, IAC, WONT, 31]), b""),
    (b"enable\r\n", b"enable\r\nGw-1# "),
    (b"configure terminal\r\n", b"configure terminal\r\nGw-1(config)# "),
    (b"ggsn ggsn0\r\n", b"ggsn ggsn0\r\nGw-1(config-ggsn)# "),
    (b"echo-interval 5\r\n", b"echo-interval 5\r\n% 3GPP TS 29.060 section states interval should not be lower "
     b"than 60 seconds, use this value for testing purposes only!\r\nGw-1(config-ggsn)# "),
    (b"echo-interval 60\r\n", b"echo-interval 60\r\nGw-1(config-ggsn)# "),
    (b"no echo-interval\r\n", b"no echo-interval\r\nGw-1(config-ggsn)# "),
    (b"apn inet46\r\n", b"apn inet46\r\nGw-1(config-ggsn-apn)# "),
    (b"nonsense\r\n", b"nonsense\r\n% Unknown command.\r\nGw-1(config-ggsn-apn)# "),
    (b"exit\r\n", b"exit\r\nGw-1(config-ggsn)# "),
    (b"end\r\n", b"end\r\nGw-1# "),
    (bytes([IAC, WILL, 24]), bytes([IAC, DONT, 24])),        # terminal type: not wanted
    (bytes([IAC, DO, 5]), bytes([IAC, WONT, 5])),            # status: not offered
    (bytes([IAC, DONT, 1]), bytes([IAC, WONT, 1])),          # the client echoes now
    (b"disable\r\n", b"Gw-1> "),
    (bytes([IAC, DO, 1]), bytes([IAC, WILL, 1])),            # and leaves it to us again
    (b"\r\n", b"\r\nGw-1> "),
]


def read_quiet(t):
    """All that comes until the line is quiet for a moment."""
    data = b""
    while select.select([t], [], [], QUIET)[0]:
        chunk = t.recv(4096)
        if not chunk:
            break
        data += chunk
    return data


def t_real_vty(s):
    t = vty_session(s)
    hello = vty_read(t, b"Gw-1> ")
    offers = bytes([IAC, WILL, 1, IAC, WILL, 3, IAC, DONT, 34, IAC, DO, 31])
    expect(hello.endswith(offers + b"Gw-1> "), "negotiation and prompt: %r" % hello[-40:])
    banner = hello[:-len(offers + b"Gw-1> ")].decode()
    expect(len([l for l in banner.split("\r\n") if l.strip()]) >= 2, "banner %r" % banner)
    for sent, want in REAL_VTY:
        t.sendall(sent)
        got = read_quiet(t)
        expect(got == want, "%r answered %r, expected %r" % (sent, got, want))
    t.close()
    expect(s.state()["echo_interval"] == 0, "echo interval %r" % s.state()["echo_interval"])


def t_forget_option(s):
    ctx = active(s)
    vty(s, ["enable", "logp lglobal notice TC_z() start"])
    expect(s.state()["contexts"] == 0, "contexts kept over the start marker")
    expect(ctx.delete()["cause"] == 192, "forgotten context still known")
    quiet(s, s.c)


def t_retrans_hold(s):
    ctx = active(s)
    expect(ctx.delete()["cause"] == 128, "delete")
    time.sleep(1.0)
    again = ctx.delete(seq=s.seq)
    expect(again is not None and again["cause"] == 192, "after the hold time: %r" % again)


def unsolicited_ras(s, watch):
    """(TEID, IPv6 destination, flags) of the router advertisements that come within watch seconds."""
    out, end = [], time.time() + watch
    while time.time() < end:
        m = s.recv(s.u, max(0.05, end - time.time()))
        if m is None:
            continue
        if m["type"] == 255 and m["body"][0] >> 4 == 6:
            _, dst, icmp = check_icmp6(m["body"])
            if icmp[0] == 134:
                out.append((m["teid"], dst, icmp[5]))
    return out


def t_unsolicited_ra(s):
    ALL = ipaddress.IPv6Address("ff02::1").packed
    four = active(s)
    six = v6ctx(s)
    got = unsolicited_ras(s, 2.0)
    expect(len(got) >= 2 and set(got) == {(six.teid, ALL, 0xC0)}, "advertisements %r" % got)
    six.send(rs(ll(six.v6)))
    solicited = [r for r in unsolicited_ras(s, QUIET) if r[1] != ALL]
    expect(solicited and solicited[0][2] == 0xC0, "solicited advertisement %r" % solicited)
    s.control("set no-unsolicited-ra")
    s.drain()
    expect(unsolicited_ras(s, 1.5) == [], "advertisements with no-unsolicited-ra")
    s.control("unset no-unsolicited-ra")
    four.delete()
    six.delete()


def t_gtpu_echo(s):
    expect(s.recv(s.u, 0.8) is None, "echo request with no context")
    ctx = active(s)
    m = s.recv(s.u, 1.5)
    expect(m is not None and m["type"] == 1 and m["teid"] == 0 and m["seq"] is not None, "echo request %r" % m)
    s.u.sendto(gtp(2, 0, tv(14, b"\0"), m["seq"]), s.gtpu)
    # req-no-seq=echo-u: the next one without sequence number
    s.control("set req-no-seq=echo-u")
    m = s.recv(s.u, 1.5)
    expect(m is not None and m["type"] == 1 and not m["flags"] & 0x02, "echo request %r" % m)
    s.control("unset req-no-seq")
    ctx.delete()


def t_request_port(s):
    """Our own Delete request after an SGSN restart comes from the other
    port; the SGSN's answer to that port is taken."""
    a = active(s)
    s.restart = (s.restart + 1) & 0xFF
    s.request(16, 0, Ctx(s).create_body())
    got, srcs = [], []
    for _ in range(2):
        if not select.select([s.c], [], [], 1.5)[0]:
            break
        data, src = s.c.recvfrom(65535)
        got.append(ungtp(data))
        srcs.append(src)
    dreq = [(m, src) for m, src in zip(got, srcs) if m["type"] == 20]
    expect(len(dreq) == 1 and dreq[0][1] != s.gtpc and dreq[0][1][0] == s.gtpc[0],
           "Delete requests %r from %r" % ([m["type"] for m in got], srcs))
    s.c.sendto(gtp(21, 0, tv(1, b"\x80"), dreq[0][0]["seq"]), dreq[0][1])
    time.sleep(0.3)
    expect(s.state()["counters"].get("delete-answered-128") == 1, "answer not taken: %r" % s.state()["counters"])


def t_gtpc_rate(s):
    """Ten echo requests at once against 5 a second: answered, the last
    after more than a second and a half."""
    start = time.monotonic()
    for i in range(10):
        s.request(1, 0, b"")
    n = 0
    while n < 10 and s.recv(s.c, 4.0) is not None:
        n += 1
    took = time.monotonic() - start
    expect(n == 10 and took > 1.5, "%d answers in %.2f s" % (n, took))


STRAY_FROM = "127.0.0.3"


def t_stray_datagram(s):
    expect(raw(s.c, QUIET) is None and raw(s.u, QUIET) is None, "a datagram before the test case starts")
    vty(s, ["enable", "logp lglobal notice TC_z() start"])
    for sock in (s.c, s.u):
        got = select.select([sock], [], [], 1.5)[0] and sock.recvfrom(65535)
        expect(got and len(got[0]) == 3 and got[1][0] == STRAY_FROM, "datagram %r" % (got,))
    # the gateway goes on serving
    active(s).delete()


STRANGER = "127.0.0.7"


def t_stranger(s):
    """Shows what the third host sends the SGSN, each from its own address,
    and that the gateway goes on as before."""
    def take(sock):
        out = []
        while select.select([sock], [], [], QUIET)[0]:
            data, src = sock.recvfrom(65535)
            out.append((src[0], ungtp(data)))
        return out
    ctx = Ctx(s, pco_value=pco((0x000D, b"")))
    s.request(16, 0, ctx.create_body())
    got = take(s.c)
    expect([(src, m["type"], m["teid"]) for src, m in got] ==
           [(STRANGER, 17, ctx.teic), (LOCAL, 17, ctx.teic), (STRANGER, 20, ctx.teic), (STRANGER, 1, 0)],
           "GTP-C %r" % [(src, m["type"], m["teid"]) for src, m in got])
    expect(got[0][1]["body"] == got[1][1]["body"], "not a copy")
    el = ies(got[1][1]["body"])
    ctx.r_teid, ctx.r_teic = struct.unpack("!I", get(el, 16))[0], struct.unpack("!I", get(el, 17))[0]
    ctx.v4, ctx.pco_neg = get(el, 128)[2:6], unpco(get(el, 132))
    ctx.send(echo4(ctx.v4, ctx.dns4()))
    got = [(src, m["type"], m["teid"]) for src, m in take(s.u)]
    expect(got == [(STRANGER, 255, ctx.teid), (STRANGER, 1, 0), (STRANGER, 255, ctx.teid), (LOCAL, 255, ctx.teid)],
           "GTP-U %r" % got)
    d = ctx.delete()
    expect(d is not None and d["cause"] == 128, "delete %r" % d)


OPTION_RUNS = [
    # stand-in arguments, [(name, test)]
    (["--request-port", "0"], [("--request-port: our own requests from another port", t_request_port)]),
    (["--gtpc-rate", "5"], [("--gtpc-rate: GTP-C handled at the rate", t_gtpc_rate)]),
    (["--hostname", "Gw-1", "--forget-at-test-start", "--retrans-hold", "0.5"],
     [("VTY: banner, negotiation, echo, prompts by node, warning", t_real_vty),
      ("--forget-at-test-start forgets at the start marker", t_forget_option),
      ("--retrans-hold: a number reused after the hold time is a new request", t_retrans_hold)]),
    (["--ra-interval", "0.6", "--ra-flags", "M,O", "--gtpu-echo-interval", "0.5"],
     [("unsolicited router advertisements to all nodes, with the flags", t_unsolicited_ra),
      ("GTP-U echo requests to the SGSN", t_gtpu_echo)]),
    (["--stray-datagram", LOCAL, "--stray-from", STRAY_FROM],
     [("--stray-datagram: 3 octets from another host to both SGSN ports at a test case's start",
       t_stray_datagram)]),
    (["--stranger", STRANGER], [("--stranger: a third host's copies and requests", t_stranger)]),
]

BAD_ARGS = [
    ["--hostname", "two words"], ["--hostname", "P>"], ["--ra-flags", "M,X"], ["--fault", "echo-always=abc"],
    ["--fault", "nonsense"],
]


def t_bad_args():
    for extra in BAD_ARGS:
        bad = subprocess.run([sys.executable, STANDIN, "--vty", "none", "--gtpc", LOCAL + ":0",
                              "--gtpu", LOCAL + ":0"] + extra,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=10)
        # the reason names the option, or the misbehaviour
        key = (extra[1].split("=")[0] if extra[0] == "--fault" else extra[0]).encode()
        report("start refused with the reason: %s" % " ".join(extra),
               None if bad.returncode != 0 and b"ready" not in bad.stdout and key in bad.stderr
               else "exit %d: %r" % (bad.returncode, bad.stderr[-200:]))


def run_case(s, name, fn):
    report(name, problem(fn, s))
    s.control("reset")
    s.drain()


def main():
    s = Standin()
    report("prints listening and ready", None if s.lines[-1] == "ready" else "output %r" % s.lines)
    try:
        for name, fn in MAIN:
            run_case(s, name, fn)
        for faults, fn in FAULTS:
            # each misbehaviour: the good stand-in passes the check's opposite elsewhere
            for f in faults.split(","):
                answer = s.control("set " + f)
                if not answer.startswith("ok"):
                    report("misbehaviour " + faults, "control answered %r" % answer)
                    break
            else:
                run_case(s, "misbehaviour " + faults, fn)
        run_case(s, "hostile input logged and survived", t_hostile)
        run_case(s, "fault values checked when set", t_bad_values)
        answer = s.control("set no-such-thing")
        report("control refuses an unknown misbehaviour", None if answer.startswith("error") else answer)
        st = s.state()
        report("reset forgets contexts and misbehaviours",
               None if st["contexts"] == 0 and not st["faults"] else "state %r" % st)
        alive = s.proc.poll() is None
        report("stand-in still running after every case", None if alive else "exited %r" % s.proc.returncode)
    finally:
        s.stop()
    # command-line options
    s = Standin("--pool-size", "1", "--fault", "create-cause=199", "--mtu", "1400")
    try:
        st = s.state()
        run_case(s, "--fault on the command line", lambda s: expect(st["faults"] == {"create-cause": "199"}, "faults %r" % st["faults"]))
        run_case(s, "--pool-size and --mtu", lambda s: (
            expect([Ctx(s).create()["cause"] for _ in range(2)] == [128, 211], "pool of one"),
            expect(pco_of(s, (0x0010, b""), a="inet6", pdp=0x57) == [(0x0010, b"\x05\x78")], "MTU 1400")))
    finally:
        s.stop()
    for extra, cases in OPTION_RUNS:
        s = Standin(*extra)
        try:
            for name, fn in cases:
                run_case(s, name, fn)
        finally:
            s.stop()
    t_bad_args()
    return 0 if all(p is None for _, p in results) else 1


if __name__ == "__main__":
    sys.exit(main())
