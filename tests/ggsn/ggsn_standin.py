#!/usr/bin/env python3
"""A small GGSN of our own for the suite's tests: Gn towards one or more
SGSNs (GTPv1-C, GTPv1-U) and a telnet VTY, written from the public
standards (3GPP TS 29.060, TS 29.281, TS 24.008 10.5.6.3; RFC 1332, 1334,
1877, 792, 4443, 4861, 854) with the standard library only. It can be told
to misbehave, so that a test's fail verdicts can be shown as well.

  ggsn_standin.py [--gtpc ADDR[:PORT]] [--gtpu ADDR[:PORT]] [--vty ADDR:PORT]
                  [--control PATH] [options]

Options (defaults in brackets):

  --gtpc ADDR[:PORT]      GTP-C socket [127.0.0.6:2123]; port 0 picks one
  --gtpu ADDR[:PORT]      GTP-U socket [127.0.0.6:2152]
  --vty ADDR:PORT         telnet VTY [127.0.0.6:4260]; "none" for no VTY
  --control PATH          line-based control socket (Unix stream) [none]
  --sgsn-gtpc-port N      port of the SGSN's GTP-C for our own requests [2123]
  --sgsn-gtpu-port N      port of the SGSN's GTP-U for G-PDUs [2152]
  --dns4 A,B              IPv4 DNS servers announced [192.168.100.1,8.8.8.8]
  --dns6 A,B              IPv6 DNS servers [2001:4860:4860::8888,2001:4860:4860::8844]
  --pool4 NET/LEN         IPv4 pool [176.16.16.0/21], small enough to run out
  --pool6 NET/LEN         IPv6 pool, one /64 per context [2001:db8:ff00::/40]
  --pool-size N           contexts with an address from each pool at most [unlimited]
  --mtu N                 default link MTU of every APN [1500]
  --echo-interval N       echo interval in seconds at start, 0 for none [0]
  --restart-counter N     our Recovery value [1]
  --retrans-hold S        seconds a response is kept for retransmissions [30]
  --fault NAME[=VALUE]    a misbehaviour from the start (repeatable)
  --keep-across-tests     keep contexts over a log marker "... () start"
                          (by default such a marker, which the suite writes
                          at the start of each test case, silently forgets
                          every context, so one failed test case leaves
                          nothing behind for the next; with --diameter a
                          Gx link that comes up again does the same)
  --diameter ADDR         be the Diameter-driven gateway (ggsn_diameter.py):
                          SCTP (libusrsctp, raw IP) from our GTP-C address
                          to Gx ADDR:3868 and Gy ADDR:3869, connected again
                          whenever lost; each Create asks Gx and then Gy
                          (CCR-INITIAL, answered before the Create is, else
                          cause 199), each Delete ends both (CCR-TERMINATION,
                          Gy with the final usage report); Gy quotas are
                          kept: an update reports usage when the validity
                          time ends, the volume threshold is reached or the
                          quota is used up

APNs: "internet" serves IPv4, "inet6" IPv6, "inet46" IPv4, IPv6 and IPv4v6.
An IPv4v6 request on an IPv4-only or IPv6-only APN gets cause 129 with the
one type the APN serves; any other unsupported type gets 220.

VTY: prompts "P> ", "P# ", "P(config)# ", "P(config-ggsn)# ",
"P(config-ggsn-apn)# ". Commands: enable, disable, configure terminal,
end, exit, logp SUBSYS LEVEL TEXT (the text goes to our log), show
pdp-context, ggsn NAME, echo-interval N, no echo-interval, apn NAME,
g-pdu tx-sequence-numbers, no g-pdu tx-sequence-numbers, mtu N|default
[apply]. Anything else: "% Unknown command.".

Control socket, one command a line, one answer line each ("ok ..." or
"error ..."):

  set NAME[=VALUE]   switch a misbehaviour on      unset NAME   off
  clear              all misbehaviours off          reset        that, and
                                                    forget every context
  faults             the ones that are on           state        a JSON line:
  (contexts, echo interval, APN settings, log markers, counters)

Misbehaviours (NAME, VALUE):

  create-cause=N, update-cause=N, delete-cause=N
                     answer with cause N (a rejection carries no address)
  eua-on-reject      a rejected Create still carries an End User Address
  no-eua             accepted Creates carry no End User Address
  drop=LIST          answer none of: create,update,delete,echo,echo-u
  no-echo-reply      = drop=echo,echo-u
  no-retrans-cache   a retransmitted request is handled as a new one
  repeat-create-resp every Create response is sent twice
  wrong-teic         responses and requests on a wrong header TEID
  wrong-teid         G-PDUs to the SGSN on a wrong TEID
  keep-teic, keep-teid  an Update's new SGSN TEID is ignored
  no-pco             no PCO in any response
  no-dns             no DNS server containers in the PCO
  single-dns         only the primary DNS server (containers and IPCP)
  swap-dns           secondary DNS server announced first
  mtu=N              announce link MTU N whatever is configured
  dup-ppp            every IPCP and PAP answer container twice
  ipcp-id=N          IPCP answers carry identifier N
  ipcp-nak           IPCP answered by Configure-Nak
  pap-nak            PAP answered by Authenticate-Nak
  no-ra              router solicitations are not answered
  no-ra-mtu          router advertisements without MTU option
  answer-ns          neighbour solicitations answered by an advertisement
  no-icmp            echo requests to our addresses are not answered
  no-saddr-check     packets with forged source addresses are handled
  ipv6-interact      IPv6 between two mobiles is delivered
  no-ipv4-interact   IPv4 between two mobiles is not delivered
  txseq=on|off       G-PDU sequence numbers whatever is configured
  echo-always=N      echo requests every N s even when not configured
  no-echo-req        no echo requests even when configured
  no-recovery        a new SGSN restart counter deletes nothing
  recovery-kills-new a new restart counter deletes the new context too
  del-req-cause=N    our Delete PDP Context Requests carry cause N
  del-req-no-teardown our Delete PDP Context Requests lack Teardown Ind
  repeat-del-req     our Delete PDP Context Requests are sent twice
  v4v6-reply=accept|dual81|reject
                     IPv4v6 request on a single-stack APN: cause 128 with
                     both addresses, 129 with both, or 220
  v6-on-v4-apn       IPv6 requests accepted on the IPv4-only APN
  pool-size=N        as --pool-size
  no-cer=gx|gy       that link is connected but sends no CER
  gx-request-type=N  Gx requests carry CC-Request-Type N
  gy-origin-host=H   Gy requests carry Origin-Host H
  gy-no-subscription-id  Gy requests without Subscription-Id
  no-gy-update       no Gy update requests, whatever the quota says
  gy-octets=N        N octets more reported each way in Gy usage
  gy-no-final        Gy termination without Reporting-Reason FINAL
  gy-validity-late=S Gy validity time taken S seconds longer

Prints "listening gtpc=ADDR:PORT gtpu=ADDR:PORT vty=ADDR:PORT" and then
"ready" once bound; logs to standard error. Not done: Gx re-authorisation
and updates, Gy per rating group (one Multiple-Services-Credit-Control),
Diameter retransmission and failover, GTP retransmission of
our own requests, Error Indication, GTPv0, secondary contexts, QoS
negotiation (the requested profile is returned), real routing (only our
own addresses and other mobiles are reachable), IPv6 extension headers
other than hop-by-hop.
"""

import argparse
import ipaddress
import json
import os
import select
import socket
import struct
import sys
import time

# GTPv1 message types (TS 29.060 7.1, TS 29.281 6.1)
ECHO_REQ, ECHO_RESP = 1, 2
CREATE_REQ, CREATE_RESP = 16, 17
UPDATE_REQ, UPDATE_RESP = 18, 19
DELETE_REQ, DELETE_RESP = 20, 21
GPDU = 255

# information elements (TS 29.060 7.7)
IE_CAUSE, IE_IMSI, IE_REORDER, IE_RECOVERY = 1, 2, 8, 14
IE_TEID_U, IE_TEID_C, IE_TEARDOWN, IE_NSAPI = 16, 17, 19, 20
IE_CHARGING_ID, IE_EUA, IE_APN, IE_PCO, IE_GSN_ADDR, IE_QOS = 127, 128, 131, 132, 133, 135
IE_CHARGING_CHAR, IE_MSISDN, IE_RAT, IE_ULI, IE_MS_TZ, IE_IMEISV = 26, 134, 151, 152, 153, 154
# lengths of the TV elements; TLV from 128 on
TV_LEN = {1: 1, 2: 8, 3: 6, 4: 4, 5: 4, 8: 1, 9: 28, 11: 1, 12: 3, 13: 1, 14: 1, 15: 1,
          16: 4, 17: 4, 18: 5, 19: 1, 20: 1, 21: 1, 22: 9, 23: 1, 24: 1, 25: 2, 26: 2,
          27: 2, 28: 2, 29: 1, 127: 4}

CAUSE_ACCEPTED, CAUSE_NEW_TYPE = 128, 129
CAUSE_NON_EXISTENT, CAUSE_NO_RESOURCES, CAUSE_MISSING_IE = 192, 199, 202
CAUSE_APN_UNKNOWN, CAUSE_PDP_TYPE_UNKNOWN, CAUSE_ALL_ADDR_OCCUPIED = 219, 220, 211

# End User Address PDP types (IETF organisation)
PDP_V4, PDP_V6, PDP_V4V6 = 0x21, 0x57, 0x8D

# PCO container identifiers (TS 24.008 10.5.6.3)
P_LCP, P_PAP, P_CHAP, P_IPCP = 0xC021, 0xC023, 0xC223, 0x8021
P_DNS6, P_DNS4, P_MTU4 = 0x0003, 0x000D, 0x0010

FAULT_NAMES = {
    "create-cause", "update-cause", "delete-cause", "eua-on-reject", "no-eua", "drop",
    "no-echo-reply", "no-retrans-cache", "repeat-create-resp", "wrong-teic", "wrong-teid",
    "keep-teic", "keep-teid", "no-pco", "no-dns", "single-dns", "swap-dns", "mtu", "dup-ppp",
    "ipcp-id", "ipcp-nak", "pap-nak", "no-ra", "no-ra-mtu", "answer-ns", "no-icmp",
    "no-saddr-check", "ipv6-interact", "no-ipv4-interact", "txseq", "echo-always",
    "no-echo-req", "no-recovery", "recovery-kills-new", "del-req-cause",
    "del-req-no-teardown", "repeat-del-req", "v4v6-reply", "v6-on-v4-apn", "pool-size",
    # Diameter side (--diameter)
    "no-cer", "gx-request-type", "gy-origin-host", "gy-no-subscription-id", "no-gy-update",
    "gy-octets", "gy-no-final", "gy-validity-late",
}

LINK_LOCAL_GW = ipaddress.IPv6Address("fe80::1").packed


def log(*parts):
    sys.stderr.write(time.strftime("%H:%M:%S ") + " ".join(str(p) for p in parts) + "\n")
    sys.stderr.flush()


def parse_int(text):
    return int(text, 0)


# --- GTP framing --------------------------------------------------------------

def gtp_header(msg_type, teid, body, seq=None, npdu=None):
    """Version 1, PT 1; the optional part only when a sequence number is given."""
    if seq is None:
        return struct.pack("!BBHI", 0x30, msg_type, len(body), teid) + body
    flags = 0x32 | (0x01 if npdu is not None else 0)
    opt = struct.pack("!HBB", seq & 0xFFFF, npdu or 0, 0)
    return struct.pack("!BBHI", flags, msg_type, len(opt) + len(body), teid) + opt + body


def parse_gtp(data):
    """(flags, type, teid, seq or None, payload) or None for a bad header."""
    if len(data) < 8:
        return None
    flags, mtype, length, teid = struct.unpack("!BBHI", data[:8])
    if flags >> 5 != 1 or not flags & 0x10 or len(data) < 8 + length:
        return None
    end = 8 + length
    pos, seq = 8, None
    if flags & 0x07:
        if length < 4:
            return None
        seq = struct.unpack("!H", data[8:10])[0] if flags & 0x02 else None
        nxt = data[11]
        pos = 12
        while flags & 0x04 and nxt:
            # extension headers: length in units of 4 octets, last octet the next type
            if pos >= end or data[pos] == 0:
                return None
            ext_len = data[pos] * 4
            nxt = data[pos + ext_len - 1]
            pos += ext_len
    return flags, mtype, teid, seq, data[pos:end]


def parse_ies(body):
    """List of (type, value); None when an element runs over the end."""
    ies, pos = [], 0
    while pos < len(body):
        t = body[pos]
        if t < 128:
            n = TV_LEN.get(t)
            if n is None or pos + 1 + n > len(body):
                return None
            ies.append((t, body[pos + 1:pos + 1 + n]))
            pos += 1 + n
        else:
            if pos + 3 > len(body):
                return None
            n = struct.unpack("!H", body[pos + 1:pos + 3])[0]
            if pos + 3 + n > len(body):
                return None
            ies.append((t, body[pos + 3:pos + 3 + n]))
            pos += 3 + n
    return ies


def ie(t, value):
    if t < 128:
        return bytes([t]) + value
    return struct.pack("!BH", t, len(value)) + value


def first(ies, t, nth=0):
    found = [v for k, v in ies if k == t]
    return found[nth] if len(found) > nth else None


# --- IP helpers ----------------------------------------------------------------

def csum(data):
    if len(data) % 2:
        data += b"\0"
    s = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


def ipv4_packet(src, dst, proto, payload, ttl=64, ident=0):
    hdr = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(payload), ident, 0, ttl, proto, 0, src, dst)
    hdr = hdr[:10] + struct.pack("!H", csum(hdr)) + hdr[12:]
    return hdr + payload


def icmp4(icmp_type, code, rest):
    msg = struct.pack("!BBH", icmp_type, code, 0) + rest
    return msg[:2] + struct.pack("!H", csum(msg)) + msg[4:]


def ipv6_packet(src, dst, payload, hop=255, nh=58):
    return struct.pack("!IHBB16s16s", 0x60000000, len(payload), nh, hop, src, dst) + payload


def icmp6(src, dst, icmp_type, code, rest):
    msg = struct.pack("!BBH", icmp_type, code, 0) + rest
    pseudo = src + dst + struct.pack("!I3xB", len(msg), 58)
    return msg[:2] + struct.pack("!H", csum(pseudo + msg)) + msg[4:]


# --- PCO -------------------------------------------------------------------------

def parse_pco(value):
    """List of (id, contents) of a PCO element's value, or None."""
    if not value or not value[0] & 0x80:
        return None
    out, pos = [], 1
    while pos + 3 <= len(value):
        pid, n = struct.unpack("!HB", value[pos:pos + 3])
        if pos + 3 + n > len(value):
            return None
        out.append((pid, value[pos + 3:pos + 3 + n]))
        pos += 3 + n
    return out if pos == len(value) else None


def build_pco(containers):
    return bytes([0x80]) + b"".join(struct.pack("!HB", pid, len(c)) + c for pid, c in containers)


# --- state ------------------------------------------------------------------------

class Apn:
    def __init__(self, name, types, mtu):
        self.name, self.types = name, types
        self.mtu = None          # None: the default MTU
        self.txseq = False
        self.default_mtu = mtu


class Context:
    def __init__(self):
        self.imsi = b""
        self.nsapi = 0
        self.apn = None
        self.sgsn_teic = self.sgsn_teid = 0
        self.teic = self.teid = 0
        self.sgsn_c = self.sgsn_u = None       # SGSN addresses (text)
        self.peer = None                        # source address of its Create
        self.v4 = None                          # packed IPv4 address
        self.v6_index = None
        self.v6 = None                          # packed IPv6 address (prefix + iid)
        self.v4_index = None
        self.qos = b""
        self.seq_u = 0
        self.charging = 0
        # what the Diameter requests tell of the subscriber (raw elements)
        self.msisdn = self.imeisv = self.charging_char = None
        self.uli = self.ms_tz = self.rat = None


class Pool:
    """Addresses handed out by index; freed ones are reused last."""

    def __init__(self, net, step_bits):
        self.net = net
        self.step = 1 << step_bits
        self.size = (net.num_addresses >> step_bits)
        self.next = 1
        self.free = []
        self.used = set()

    def take(self, limit):
        if limit is not None and len(self.used) >= limit:
            return None
        if self.next < self.size - 1:
            idx = self.next
            self.next += 1
        elif self.free:
            idx = self.free.pop(0)
        else:
            return None
        self.used.add(idx)
        return idx

    def give(self, idx):
        if idx in self.used:
            self.used.discard(idx)
            self.free.append(idx)

    def address(self, idx):
        return (self.net[0] + idx * self.step).packed


class Ggsn:
    def __init__(self, args):
        self.args = args
        self.dns4 = [ipaddress.IPv4Address(a).packed for a in args.dns4.split(",") if a]
        self.dns6 = [ipaddress.IPv6Address(a).packed for a in args.dns6.split(",") if a]
        self.pool4 = Pool(ipaddress.IPv4Network(args.pool4), 0)
        net6 = ipaddress.IPv6Network(args.pool6)
        self.pool6 = Pool(net6, 128 - 64)
        self.apns = {}
        for name, types in (("internet", {PDP_V4}), ("inet6", {PDP_V6}),
                            ("inet46", {PDP_V4, PDP_V6, PDP_V4V6})):
            self.apns[name] = Apn(name, types, args.mtu)
        self.echo_interval = args.echo_interval
        self.restart = args.restart_counter & 0xFF
        self.faults = {}
        for f in args.fault or []:
            self.set_fault(f)
        self.by_teic = {}
        self.by_teid = {}
        self.peers = {}          # SGSN signalling address -> its restart counter
        self.cache = {}          # (addr, port, seq, type) -> (request, response, time)
        self.next_teid = 0x10000
        self.c_seq = 0
        self.next_echo = time.time()
        self.markers = []
        self.counters = {}

    # misbehaviours
    def set_fault(self, text):
        name, _, value = text.partition("=")
        name = name.strip()
        if name not in FAULT_NAMES:
            raise ValueError("unknown misbehaviour " + name)
        self.faults[name] = value.strip() or True
        return name

    def fault(self, name):
        return self.faults.get(name)

    def fault_int(self, name):
        v = self.faults.get(name)
        return None if v is None or v is True else parse_int(v)

    def dropped(self, what):
        lst = self.faults.get("drop")
        if self.fault("no-echo-reply") and what in ("echo", "echo-u"):
            return True
        return isinstance(lst, str) and what in lst.split(",")

    def count(self, name):
        self.counters[name] = self.counters.get(name, 0) + 1

    def pool_limit(self):
        v = self.fault_int("pool-size")
        return v if v is not None else self.args.pool_size

    def mtu_of(self, apn):
        v = self.fault_int("mtu")
        if v is not None:
            return v
        return apn.mtu if apn.mtu is not None else apn.default_mtu

    def txseq_of(self, apn):
        v = self.faults.get("txseq")
        if v in ("on", "off"):
            return v == "on"
        return apn.txseq

    def new_teid(self):
        while True:
            self.next_teid = (self.next_teid + 0x10001) & 0xFFFFFFFF
            t = self.next_teid
            if t and t not in self.by_teic and t not in self.by_teid:
                return t

    def state(self):
        return {
            "contexts": len(self.by_teic),
            "echo_interval": self.echo_interval,
            "apns": {n: {"mtu": a.mtu, "txseq": a.txseq} for n, a in self.apns.items()},
            "markers": self.markers,
            "faults": self.faults,
            "counters": self.counters,
            "peers": {k: v for k, v in self.peers.items()},
        }

    def reset(self, free):
        for ctx in list(self.by_teic.values()):
            free(ctx)
        for a in self.apns.values():
            a.mtu, a.txseq = None, False
        self.echo_interval = self.args.echo_interval
        self.markers = []
        self.faults.clear()
        self.peers.clear()
        self.cache.clear()
        self.counters.clear()


class Server:
    def __init__(self, args):
        self.g = Ggsn(args)
        self.args = args
        self.gtpc = self.udp(args.gtpc, 2123)
        self.gtpu = self.udp(args.gtpu, 2152)
        self.vty = None
        if args.vty != "none":
            host, _, port = args.vty.rpartition(":")
            self.vty = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self.vty.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            self.vty.bind((host, int(port)))
            self.vty.listen(8)
        self.control = None
        if args.control:
            if os.path.exists(args.control):
                os.unlink(args.control)
            self.control = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.control.bind(args.control)
            self.control.listen(4)
        self.sessions = {}       # socket -> VtySession or ControlSession
        self.g.forget = self.forget
        self.dia = None
        if args.diameter:
            import ggsn_diameter
            self.dia = ggsn_diameter.Diameter(args.diameter, self.gtpc.getsockname()[0], self.g, self.forget)

    @staticmethod
    def udp(text, port):
        host, sep, p = text.rpartition(":")
        if not sep:
            host, p = text, port
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((host, int(p)))
        return s

    # --- GTP-C -----------------------------------------------------------------

    def send_c(self, data, addr):
        self.gtpc.sendto(data, addr)

    def on_gtpc(self, data, addr):
        g = self.g
        hdr = parse_gtp(data)
        if hdr is None:
            log("gtpc: bad header from", addr)
            return
        flags, mtype, teid, seq, body = hdr
        g.count("gtpc-rx-%d" % mtype)
        if mtype == ECHO_RESP:
            self.on_echo_response(body, addr)
            return
        if mtype not in (ECHO_REQ, CREATE_REQ, UPDATE_REQ, DELETE_REQ):
            log("gtpc: message type", mtype, "from", addr, "ignored")
            return
        if seq is None:
            log("gtpc: request without sequence number from", addr)
            return
        key = (addr, seq, mtype)
        now = time.time()
        for k in [k for k, v in g.cache.items() if now - v[2] > self.args.retrans_hold]:
            del g.cache[k]
        cached = g.cache.get(key)
        if cached and cached[0] == data and not g.fault("no-retrans-cache"):
            log("gtpc: retransmission of", mtype, "seq", seq, "answered again")
            g.count("retransmissions")
            if cached[1] is not None:
                self.send_c(cached[1], addr)
            return
        ies = parse_ies(body)
        if ies is None:
            log("gtpc: malformed elements in", mtype, "from", addr)
            return
        handler = {ECHO_REQ: self.on_echo, CREATE_REQ: self.on_create,
                   UPDATE_REQ: self.on_update, DELETE_REQ: self.on_delete}[mtype]
        what = {ECHO_REQ: "echo", CREATE_REQ: "create", UPDATE_REQ: "update", DELETE_REQ: "delete"}[mtype]
        if g.dropped(what):
            log("gtpc:", what, "request dropped on purpose")
            return
        resp = handler(teid, seq, ies, addr)
        if resp is not None:
            self.send_c(resp, addr)
            if mtype == CREATE_REQ and g.fault("repeat-create-resp"):
                self.send_c(resp, addr)
        g.cache[key] = (data, resp, now)

    def on_echo(self, teid, seq, ies, addr):
        return gtp_header(ECHO_RESP, 0, ie(IE_RECOVERY, bytes([self.g.restart])), seq)

    def hdr_teid(self, teid):
        return teid ^ 0xFF if self.g.fault("wrong-teic") else teid

    def reject(self, msg_type, teid, seq, cause, extra=b""):
        return gtp_header(msg_type, self.hdr_teid(teid), ie(IE_CAUSE, bytes([cause])) + extra, seq)

    def on_create(self, teid, seq, ies, addr):
        g = self.g
        sgsn_teic = first(ies, IE_TEID_C)
        sgsn_teid = first(ies, IE_TEID_U)
        imsi, nsapi = first(ies, IE_IMSI), first(ies, IE_NSAPI)
        eua, apn_v = first(ies, IE_EUA), first(ies, IE_APN)
        gsn_c, gsn_u = first(ies, IE_GSN_ADDR, 0), first(ies, IE_GSN_ADDR, 1)
        if sgsn_teic is None:
            return self.reject(CREATE_RESP, 0, seq, CAUSE_MISSING_IE)
        sgsn_teic = struct.unpack("!I", sgsn_teic)[0]
        if None in (sgsn_teid, imsi, nsapi, eua, apn_v, gsn_c, gsn_u) or len(eua) < 2:
            return self.reject(CREATE_RESP, sgsn_teic, seq, CAUSE_MISSING_IE)
        recovery = first(ies, IE_RECOVERY)
        peer_key = addr[0]
        restarted = recovery is not None and self.check_restart(peer_key, recovery[0])
        apn = g.apns.get(apn_name(apn_v))
        if apn is None:
            return self.reject(CREATE_RESP, sgsn_teic, seq, CAUSE_APN_UNKNOWN)
        want = eua[1]
        cause = CAUSE_ACCEPTED
        types = set(apn.types)
        if g.fault("v6-on-v4-apn") and PDP_V4 in types:
            types.add(PDP_V6)
        if want not in types:
            mode = g.fault("v4v6-reply")
            if want == PDP_V4V6 and mode == "accept":
                pass
            elif want == PDP_V4V6 and mode == "dual81":
                cause = CAUSE_NEW_TYPE
            elif want == PDP_V4V6 and mode != "reject" and (PDP_V4 in types or PDP_V6 in types):
                cause = CAUSE_NEW_TYPE
                want = PDP_V4 if PDP_V4 in types else PDP_V6
            else:
                return self.reject(CREATE_RESP, sgsn_teic, seq, CAUSE_PDP_TYPE_UNKNOWN)
        forced = g.fault_int("create-cause")
        if forced is not None and forced not in (CAUSE_ACCEPTED, CAUSE_NEW_TYPE):
            extra = ie(IE_EUA, bytes([0xF1, want])) if g.fault("eua-on-reject") else b""
            return self.reject(CREATE_RESP, sgsn_teic, seq, forced, extra)
        if forced is not None:
            cause = forced
        # same IMSI and NSAPI again: the old context goes (TS 29.060 7.3.1)
        for old in list(g.by_teic.values()):
            if old.imsi == imsi and old.nsapi == nsapi[0] & 0x0F:
                log("create: replaces the context on TEIC %08x" % old.teic)
                self.free(old)
        ctx = Context()
        ctx.imsi, ctx.nsapi, ctx.apn = imsi, nsapi[0] & 0x0F, apn
        ctx.sgsn_teic, ctx.sgsn_teid = sgsn_teic, struct.unpack("!I", sgsn_teid)[0]
        ctx.sgsn_c = socket.inet_ntoa(gsn_c) if len(gsn_c) == 4 else addr[0]
        ctx.sgsn_u = socket.inet_ntoa(gsn_u) if len(gsn_u) == 4 else addr[0]
        ctx.peer = peer_key
        ctx.qos = first(ies, IE_QOS) or b"\x00\x0b\x92\x1f"
        ctx.msisdn, ctx.imeisv = first(ies, IE_MSISDN), first(ies, IE_IMEISV)
        ctx.charging_char, ctx.uli = first(ies, IE_CHARGING_CHAR), first(ies, IE_ULI)
        ctx.ms_tz, ctx.rat = first(ies, IE_MS_TZ), first(ies, IE_RAT)
        limit = g.pool_limit()
        if want in (PDP_V4, PDP_V4V6):
            ctx.v4_index = g.pool4.take(limit)
            if ctx.v4_index is None:
                return self.reject(CREATE_RESP, sgsn_teic, seq, CAUSE_ALL_ADDR_OCCUPIED)
            ctx.v4 = g.pool4.address(ctx.v4_index)
        if want in (PDP_V6, PDP_V4V6):
            ctx.v6_index = g.pool6.take(limit)
            if ctx.v6_index is None:
                if ctx.v4_index is not None:
                    g.pool4.give(ctx.v4_index)
                return self.reject(CREATE_RESP, sgsn_teic, seq, CAUSE_ALL_ADDR_OCCUPIED)
            # the interface identifier tells the mobile's link-local address
            ctx.v6 = g.pool6.address(ctx.v6_index)[:8] + struct.pack("!Q", ctx.v6_index)
        ctx.teic, ctx.teid = g.new_teid(), g.new_teid()
        ctx.charging = ctx.teic
        g.by_teic[ctx.teic] = ctx
        g.by_teid[ctx.teid] = ctx
        if self.dia is not None and not self.dia.open(ctx):
            self.dia.close(ctx)
            self.free(ctx)
            return self.reject(CREATE_RESP, sgsn_teic, seq, CAUSE_NO_RESOURCES)
        g.count("contexts-created")
        log("create: imsi %s apn %s teic %08x teid %08x v4 %s v6 %s" % (
            imsi.hex(), apn.name, ctx.teic, ctx.teid,
            socket.inet_ntoa(ctx.v4) if ctx.v4 else "-",
            ipaddress.IPv6Address(ctx.v6) if ctx.v6 else "-"))
        eua_v = bytes([0xF1, want]) + (ctx.v4 or b"") + (ctx.v6 or b"")
        body = (ie(IE_CAUSE, bytes([cause])) + ie(IE_REORDER, b"\xfe") +
                ie(IE_RECOVERY, bytes([g.restart])) +
                ie(IE_TEID_U, struct.pack("!I", ctx.teid)) + ie(IE_TEID_C, struct.pack("!I", ctx.teic)) +
                ie(IE_CHARGING_ID, struct.pack("!I", ctx.charging)))
        if not g.fault("no-eua"):
            body += ie(IE_EUA, eua_v)
        pco = self.answer_pco(first(ies, IE_PCO), ctx)
        if pco is not None:
            body += ie(IE_PCO, pco)
        own_c = socket.inet_aton(self.gtpc.getsockname()[0])
        own_u = socket.inet_aton(self.gtpu.getsockname()[0])
        body += ie(IE_GSN_ADDR, own_c) + ie(IE_GSN_ADDR, own_u) + ie(IE_QOS, ctx.qos)
        if g.fault("recovery-kills-new") and restarted:
            resp = gtp_header(CREATE_RESP, self.hdr_teid(sgsn_teic), body, seq)
            self.send_c(resp, addr)
            self.delete_from_network(ctx)
            return None
        return gtp_header(CREATE_RESP, self.hdr_teid(sgsn_teic), body, seq)

    def on_update(self, teid, seq, ies, addr):
        g = self.g
        ctx = g.by_teic.get(teid)
        sgsn_teic = first(ies, IE_TEID_C)
        reply_teic = struct.unpack("!I", sgsn_teic)[0] if sgsn_teic else 0
        if ctx is None:
            return self.reject(UPDATE_RESP, 0, seq, CAUSE_NON_EXISTENT)
        forced = g.fault_int("update-cause")
        if forced is not None and forced != CAUSE_ACCEPTED:
            return self.reject(UPDATE_RESP, ctx.sgsn_teic, seq, forced)
        new_teid = first(ies, IE_TEID_U)
        if new_teid is not None and not g.fault("keep-teid"):
            ctx.sgsn_teid = struct.unpack("!I", new_teid)[0]
        if sgsn_teic is not None and not g.fault("keep-teic"):
            ctx.sgsn_teic = reply_teic
        gsn_c, gsn_u = first(ies, IE_GSN_ADDR, 0), first(ies, IE_GSN_ADDR, 1)
        if gsn_c and len(gsn_c) == 4:
            ctx.sgsn_c = socket.inet_ntoa(gsn_c)
        if gsn_u and len(gsn_u) == 4:
            ctx.sgsn_u = socket.inet_ntoa(gsn_u)
        qos = first(ies, IE_QOS)
        if qos:
            ctx.qos = qos
        log("update: teic %08x now sgsn teic %08x teid %08x" % (ctx.teic, ctx.sgsn_teic, ctx.sgsn_teid))
        body = (ie(IE_CAUSE, bytes([CAUSE_ACCEPTED])) + ie(IE_RECOVERY, bytes([g.restart])) +
                ie(IE_TEID_U, struct.pack("!I", ctx.teid)) + ie(IE_TEID_C, struct.pack("!I", ctx.teic)) +
                ie(IE_CHARGING_ID, struct.pack("!I", ctx.charging)))
        pco = self.answer_pco(first(ies, IE_PCO), ctx)
        if pco is not None:
            body += ie(IE_PCO, pco)
        body += (ie(IE_GSN_ADDR, socket.inet_aton(self.gtpc.getsockname()[0])) +
                 ie(IE_GSN_ADDR, socket.inet_aton(self.gtpu.getsockname()[0])) + ie(IE_QOS, ctx.qos))
        return gtp_header(UPDATE_RESP, self.hdr_teid(ctx.sgsn_teic), body, seq)

    def on_delete(self, teid, seq, ies, addr):
        g = self.g
        ctx = g.by_teic.get(teid)
        if ctx is None:
            # unknown context: answered on TEID 0 (TS 29.060 7.3.6)
            return self.reject(DELETE_RESP, 0, seq, CAUSE_NON_EXISTENT)
        forced = g.fault_int("delete-cause")
        if forced is not None and forced != CAUSE_ACCEPTED:
            return self.reject(DELETE_RESP, ctx.sgsn_teic, seq, forced)
        log("delete: teic %08x" % ctx.teic)
        if self.dia is not None:
            self.dia.close(ctx)
        self.free(ctx)
        return gtp_header(DELETE_RESP, self.hdr_teid(ctx.sgsn_teic), ie(IE_CAUSE, bytes([CAUSE_ACCEPTED])), seq)

    def forget(self):
        g = self.g
        if g.by_teic:
            log("forgetting %d contexts of an earlier test case" % len(g.by_teic))
        for ctx in list(g.by_teic.values()):
            self.free(ctx)
        g.peers.clear()
        g.cache.clear()

    def free(self, ctx):
        g = self.g
        g.by_teic.pop(ctx.teic, None)
        g.by_teid.pop(ctx.teid, None)
        if ctx.v4_index is not None:
            g.pool4.give(ctx.v4_index)
        if ctx.v6_index is not None:
            g.pool6.give(ctx.v6_index)
        ctx.v4_index = ctx.v6_index = None

    def check_restart(self, peer_key, counter):
        """A new SGSN restart counter: its old contexts are gone (TS 23.007)."""
        g = self.g
        old = g.peers.get(peer_key)
        g.peers[peer_key] = counter
        if old is None or old == counter or g.fault("no-recovery"):
            return False
        log("sgsn %s restarted (%d -> %d)" % (peer_key, old, counter))
        for ctx in [c for c in g.by_teic.values() if c.peer == peer_key]:
            self.delete_from_network(ctx)
        return True

    def delete_from_network(self, ctx):
        g = self.g
        body = b""
        cause = g.fault_int("del-req-cause")
        if cause is not None:
            body += ie(IE_CAUSE, bytes([cause]))
        if not g.fault("del-req-no-teardown"):
            body += ie(IE_TEARDOWN, b"\xff")
        body += ie(IE_NSAPI, bytes([ctx.nsapi]))
        msg = gtp_header(DELETE_REQ, self.hdr_teid(ctx.sgsn_teic), body, self.own_seq())
        dst = (ctx.sgsn_c, self.args.sgsn_gtpc_port)
        self.send_c(msg, dst)
        if g.fault("repeat-del-req"):
            self.send_c(gtp_header(DELETE_REQ, self.hdr_teid(ctx.sgsn_teic), body, self.own_seq()), dst)
        log("delete request to %s for teic %08x" % (dst, ctx.sgsn_teic))
        self.free(ctx)

    def own_seq(self):
        self.g.c_seq = (self.g.c_seq + 1) & 0xFFFF
        return self.g.c_seq

    def on_echo_response(self, body, addr):
        ies = parse_ies(body) or []
        rec = first(ies, IE_RECOVERY)
        if rec is not None:
            self.check_restart(addr[0], rec[0])

    def echo_tick(self, now):
        g = self.g
        interval = g.echo_interval
        always = g.fault_int("echo-always")
        if always:
            interval = always
        if interval <= 0 or g.fault("no-echo-req"):
            g.next_echo = now + 1
            return
        if now < g.next_echo:
            return
        g.next_echo = now + interval
        targets = {c.sgsn_c for c in g.by_teic.values()}
        if always:
            targets.add(self.args.echo_target)
        for t in sorted(targets):
            self.send_c(gtp_header(ECHO_REQ, 0, b"", self.own_seq()), (t, self.args.sgsn_gtpc_port))
            g.count("echo-requests")

    # --- PCO answers -------------------------------------------------------------

    def answer_pco(self, value, ctx):
        g = self.g
        if value is None or g.fault("no-pco"):
            return None
        req = parse_pco(value)
        if req is None:
            log("pco: malformed, not answered")
            return None
        dns4 = list(g.dns4)
        dns6 = list(g.dns6)
        if g.fault("swap-dns"):
            dns4.reverse()
            dns6.reverse()
        if g.fault("single-dns"):
            dns4, dns6 = dns4[:1], dns6[:1]
        out, done = [], set()
        for pid, contents in req:
            if pid == P_DNS4 and pid not in done and not g.fault("no-dns"):
                out += [(P_DNS4, a) for a in dns4]
            elif pid == P_DNS6 and pid not in done and not g.fault("no-dns"):
                out += [(P_DNS6, a) for a in dns6]
            elif pid == P_MTU4 and pid not in done:
                out.append((P_MTU4, struct.pack("!H", g.mtu_of(ctx.apn))))
            elif pid == P_IPCP:
                ans = self.answer_ipcp(contents, ctx, dns4)
                if ans is not None:
                    out += [(P_IPCP, ans)] * (2 if g.fault("dup-ppp") else 1)
            elif pid == P_PAP and pid not in done:
                ans = self.answer_pap(contents)
                if ans is not None:
                    out += [(P_PAP, ans)] * (2 if g.fault("dup-ppp") else 1)
            done.add(pid)
        return build_pco(out) if out else None

    def answer_ipcp(self, data, ctx, dns4):
        """Configure-Request: acknowledged with our values (RFC 1332, 1877)."""
        g = self.g
        if len(data) < 4 or data[0] != 1:
            return None
        ident, length = data[1], struct.unpack("!H", data[2:4])[0]
        opts, pos, end = [], 4, min(length, len(data))
        while pos + 2 <= end:
            t, n = data[pos], data[pos + 1]
            if n < 2 or pos + n > end:
                break
            opts.append((t, data[pos + 2:pos + n]))
            pos += n
        values = {3: ctx.v4 or b"\0\0\0\0", 129: dns4[0] if dns4 else None,
                  131: dns4[1] if len(dns4) > 1 else None}
        if g.fault("no-dns"):
            values[129] = values[131] = None
        unknown = [(t, v) for t, v in opts if values.get(t) is None]
        if unknown:
            code, answer = 4, unknown        # Configure-Reject
        else:
            code, answer = 2, [(t, values[t]) for t, _ in opts]
        if g.fault("ipcp-nak"):
            code = 3
        if g.fault_int("ipcp-id") is not None:
            ident = g.fault_int("ipcp-id") & 0xFF
        body = b"".join(bytes([t, 2 + len(v)]) + v for t, v in answer)
        return struct.pack("!BBH", code, ident, 4 + len(body)) + body

    def answer_pap(self, data):
        """Any Authenticate-Request is acknowledged, however its fields look."""
        if len(data) < 2 or data[0] != 1:
            return None
        code = 3 if self.g.fault("pap-nak") else 2
        msg = b"Welcome" if code == 2 else b"Denied"
        return struct.pack("!BBHB", code, data[1], 5 + len(msg), len(msg)) + msg

    # --- GTP-U -----------------------------------------------------------------

    def on_gtpu(self, data, addr):
        g = self.g
        hdr = parse_gtp(data)
        if hdr is None:
            log("gtpu: bad header from", addr)
            return
        flags, mtype, teid, seq, payload = hdr
        if mtype == ECHO_REQ:
            if g.dropped("echo-u"):
                return
            # TS 29.281 7.2.2: Recovery with value 0
            self.gtpu.sendto(gtp_header(ECHO_RESP, 0, ie(IE_RECOVERY, b"\0"), seq or 0), addr)
            return
        if mtype != GPDU:
            return
        ctx = g.by_teid.get(teid)
        if ctx is None:
            log("gtpu: G-PDU for unknown TEID %08x dropped" % teid)
            return
        g.count("gpdu-rx")
        if not payload:
            return
        if self.dia is not None:
            # counted before any answer goes back, so an uplink packet is reported on its own
            self.dia.octets(ctx, True, len(payload))
        version = payload[0] >> 4
        if version == 4:
            self.on_ipv4(ctx, payload)
        elif version == 6:
            self.on_ipv6(ctx, payload)

    def to_ms(self, ctx, packet):
        g = self.g
        teid = ctx.sgsn_teid ^ 0xFF if g.fault("wrong-teid") else ctx.sgsn_teid
        if g.txseq_of(ctx.apn):
            msg = gtp_header(GPDU, teid, packet, ctx.seq_u)
            ctx.seq_u = (ctx.seq_u + 1) & 0xFFFF
        else:
            msg = gtp_header(GPDU, teid, packet)
        self.gtpu.sendto(msg, (ctx.sgsn_u, self.args.sgsn_gtpu_port))
        g.count("gpdu-tx")
        if self.dia is not None:
            self.dia.octets(ctx, False, len(packet))

    def on_ipv4(self, ctx, pkt):
        g = self.g
        if len(pkt) < 20:
            return
        ihl = (pkt[0] & 0x0F) * 4
        total = struct.unpack("!H", pkt[2:4])[0]
        if ihl < 20 or total > len(pkt) or total < ihl:
            return
        pkt = pkt[:total]
        proto, ttl = pkt[9], pkt[8]
        src, dst = pkt[12:16], pkt[16:20]
        if src != ctx.v4 and not g.fault("no-saddr-check"):
            log("ipv4: forged source %s dropped" % socket.inet_ntoa(src))
            g.count("forged-dropped")
            return
        if ctx.v4 is None and not g.fault("no-saddr-check"):
            return
        if dst in g.dns4 or dst == socket.inet_aton(self.gtpu.getsockname()[0]):
            data = pkt[ihl:]
            if proto == 1 and len(data) >= 8 and data[0] == 8 and not g.fault("no-icmp"):
                reply = icmp4(0, 0, data[4:])
                self.to_ms(ctx, ipv4_packet(dst, src, 1, reply, ident=struct.unpack("!H", pkt[4:6])[0]))
            return
        peer = next((c for c in g.by_teic.values() if c.v4 == dst and c is not ctx), None)
        if peer is not None and not g.fault("no-ipv4-interact") and ttl > 1:
            fwd = bytearray(pkt)
            fwd[8] = ttl - 1
            fwd[10:12] = b"\0\0"
            fwd[10:12] = struct.pack("!H", csum(bytes(fwd[:ihl])))
            self.to_ms(peer, bytes(fwd))
            return
        log("ipv4: no route to %s" % socket.inet_ntoa(dst))

    def on_ipv6(self, ctx, pkt):
        g = self.g
        if len(pkt) < 40:
            return
        plen, nh, hop = struct.unpack("!HBB", pkt[4:8])
        src, dst = pkt[8:24], pkt[24:40]
        data = pkt[40:40 + plen]
        if nh == 0 and len(data) >= 8:        # hop-by-hop options
            nh, skip = data[0], (data[1] + 1) * 8
            data = data[skip:]
        if not self.v6_source_ok(ctx, src):
            log("ipv6: forged source %s dropped" % ipaddress.IPv6Address(src))
            g.count("forged-dropped")
            return
        if nh != 58 or len(data) < 4:
            return
        icmp_type = data[0]
        if icmp_type == 133:
            if not g.fault("no-ra"):
                self.send_ra(ctx, src)
            return
        if icmp_type == 135:
            if g.fault("answer-ns") and len(data) >= 24:
                target = data[8:24]
                na = icmp6(target, src, 136, 0, struct.pack("!I", 0xE0000000) + target)
                self.to_ms(ctx, ipv6_packet(target, src, na))
            return
        link_local = src[:8] == b"\xfe\x80" + b"\0" * 6
        if icmp_type == 128 and (dst in g.dns6 or dst == LINK_LOCAL_GW):
            # off-link destinations are not reached from a link-local source
            if link_local and dst != LINK_LOCAL_GW:
                log("ipv6: link-local source to off-link %s dropped" % ipaddress.IPv6Address(dst))
                return
            if not g.fault("no-icmp"):
                self.to_ms(ctx, ipv6_packet(dst, src, icmp6(dst, src, 129, 0, data[4:]), hop=64))
            return
        if g.fault("ipv6-interact"):
            peer = next((c for c in g.by_teic.values() if c is not ctx and c.v6 and
                         (c.v6[:8] == dst[:8] or dst[8:] == c.v6[8:])), None)
            if peer is not None:
                self.to_ms(peer, pkt)
                return
        log("ipv6: %s not delivered" % ipaddress.IPv6Address(dst))

    def v6_source_ok(self, ctx, src):
        if self.g.fault("no-saddr-check"):
            return True
        if ctx.v6 is None:
            return False
        if src == b"\0" * 16:
            return True
        if src[:8] == b"\xfe\x80" + b"\0" * 6:
            return src[8:] == ctx.v6[8:]
        return src[:8] == ctx.v6[:8]

    def send_ra(self, ctx, to):
        g = self.g
        prefix = ctx.v6[:8] if ctx.v6 else b"\xfd\0\0\0\0\0\0\0"
        dst = to if to != b"\0" * 16 else ipaddress.IPv6Address("ff02::1").packed
        # RFC 4861 4.2: hop limit 64, M and O clear, lifetime 1800 s
        body = struct.pack("!BBHII", 64, 0, 1800, 0, 0)
        # prefix information, A flag only (TS 29.061 11.2.1.3.4)
        body += struct.pack("!BBBBIII", 3, 4, 64, 0x40, 0xFFFFFFFF, 0xFFFFFFFF, 0) + prefix + b"\0" * 8
        if not g.fault("no-ra-mtu"):
            body += struct.pack("!BBHI", 5, 1, 0, g.mtu_of(ctx.apn))
        self.to_ms(ctx, ipv6_packet(LINK_LOCAL_GW, dst, icmp6(LINK_LOCAL_GW, dst, 134, 0, body)))
        g.count("router-advertisements")

    # --- main loop ---------------------------------------------------------------

    def run(self):
        print("listening gtpc=%s:%d gtpu=%s:%d vty=%s" % (
            self.gtpc.getsockname() + self.gtpu.getsockname() +
            ("%s:%d" % self.vty.getsockname() if self.vty else "none",)), flush=True)
        if self.dia is not None:
            self.dia.start()
        print("ready", flush=True)
        while True:
            rd = [self.gtpc, self.gtpu] + list(self.sessions)
            if self.dia is not None:
                rd.append(self.dia)
            if self.vty:
                rd.append(self.vty)
            if self.control:
                rd.append(self.control)
            ready, _, _ = select.select(rd, [], [], 0.2 if self.dia is None else 0.05)
            for s in ready:
                try:
                    if s is self.gtpc:
                        data, addr = s.recvfrom(65535)
                        self.on_gtpc(data, addr)
                    elif s is self.gtpu:
                        data, addr = s.recvfrom(65535)
                        self.on_gtpu(data, addr)
                    elif s is self.vty:
                        conn, _ = s.accept()
                        self.sessions[conn] = VtySession(conn, self.g)
                    elif s is self.dia:
                        self.dia.drain()
                    elif s is self.control:
                        conn, _ = s.accept()
                        self.sessions[conn] = ControlSession(conn, self)
                    else:
                        if not self.sessions[s].feed():
                            s.close()
                            del self.sessions[s]
                except OSError as e:
                    log("socket error:", e)
                    if s in self.sessions:
                        s.close()
                        del self.sessions[s]
            self.echo_tick(time.time())
            if self.dia is not None:
                self.dia.tick()


def apn_name(encoded):
    labels, pos = [], 0
    while pos < len(encoded):
        n = encoded[pos]
        labels.append(encoded[pos + 1:pos + 1 + n].decode(errors="replace"))
        pos += 1 + n
    return ".".join(labels)


# --- telnet VTY -------------------------------------------------------------------

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
UP = {"config": "enable", "ggsn": "config", "apn": "ggsn"}
NODE_PROMPT = {"view": "P> ", "enable": "P# ", "config": "P(config)# ",
               "ggsn": "P(config-ggsn)# ", "apn": "P(config-ggsn-apn)# "}


class VtySession:
    def __init__(self, conn, ggsn):
        self.conn, self.g = conn, ggsn
        self.mode, self.apn = "view", None
        self.buf, self.state, self.cr = b"", "data", False
        self.out(b"\r\nGGSN stand-in VTY\r\n\r\n" + self.prompt())

    def prompt(self):
        return NODE_PROMPT[self.mode].encode()

    def out(self, data):
        self.conn.sendall(data)

    def feed(self):
        data = self.conn.recv(4096)
        if not data:
            return False
        for c in data:
            if self.state == "iac":
                if c in (WILL, WONT, DO, DONT):
                    self.state, self.verb = "opt", c
                elif c == SB:
                    self.state = "sb"
                else:
                    self.state = "data"
                    if c == IAC:
                        self.buf += b"\xff"
            elif self.state == "opt":
                # RFC 854: refuse every option the client offers or asks for
                if self.verb == WILL:
                    self.out(bytes([IAC, DONT, c]))
                elif self.verb == DO:
                    self.out(bytes([IAC, WONT, c]))
                self.state = "data"
            elif self.state == "sb":
                if c == IAC:
                    self.state = "sbiac"
            elif self.state == "sbiac":
                self.state = "data" if c == SE else "sb"
            elif c == IAC:
                self.state = "iac"
            elif c in (10, 13, 0):
                if c == 13 or (c == 10 and not self.cr):
                    line, self.buf = self.buf.decode(errors="replace"), b""
                    if not self.line(line.strip()):
                        return False
                self.cr = c == 13
                continue
            else:
                self.buf += bytes([c])
            self.cr = False
        return True

    def reply(self, *lines):
        self.out(b"".join(l.encode() + b"\r\n" for l in lines) + self.prompt())

    def line(self, cmd):
        words = cmd.split()
        g = self.g
        if not words:
            self.reply()
            return True
        if cmd in ("exit", "quit") and self.mode in ("view", "enable"):
            return False
        if cmd == "end" and self.mode in UP:
            self.mode = "enable"
        elif cmd == "exit" and self.mode in UP:
            self.mode = UP[self.mode]
        elif words[0] == "logp" and len(words) >= 4:
            text = cmd.split(None, 3)[3]
            g.markers.append(text)
            log("logp:", text)
            if text.endswith("() start") and not g.args.keep_across_tests:
                # a new test case: what an earlier one left must not reach it
                g.forget()
        elif words[:2] == ["show", "pdp-context"]:
            lines = ["imsi %s teic %08x apn %s" % (c.imsi.hex(), c.teic, c.apn.name)
                     for c in g.by_teic.values()]
            self.reply(*lines)
            return True
        elif self.mode == "view" and cmd == "enable":
            self.mode = "enable"
        elif self.mode == "enable" and cmd == "disable":
            self.mode = "view"
        elif self.mode == "enable" and cmd == "configure terminal":
            self.mode = "config"
        elif self.mode == "config" and len(words) == 2 and words[0] == "ggsn":
            self.mode = "ggsn"
        elif self.mode == "ggsn" and len(words) == 2 and words[0] == "apn":
            self.apn = g.apns.setdefault(words[1], Apn(words[1], {PDP_V4}, g.args.mtu))
            self.mode = "apn"
        elif self.mode == "ggsn" and cmd == "no echo-interval":
            g.echo_interval = 0
        elif self.mode == "ggsn" and len(words) == 2 and words[0] == "echo-interval" and words[1].isdigit():
            g.echo_interval = int(words[1])
            g.next_echo = time.time() + g.echo_interval
        elif self.mode == "apn" and cmd == "g-pdu tx-sequence-numbers":
            self.apn.txseq = True
        elif self.mode == "apn" and cmd == "no g-pdu tx-sequence-numbers":
            self.apn.txseq = False
        elif self.mode == "apn" and words[0] == "mtu" and len(words) in (2, 3) and \
                (words[1].isdigit() or words[1] == "default") and words[2:] in ([], ["apply"]):
            # our contexts read the MTU when they need it, so "apply" changes nothing more
            self.apn.mtu = None if words[1] == "default" else int(words[1])
        else:
            self.reply("% Unknown command.")
            return True
        log("vty:", cmd)
        self.reply()
        return True


class ControlSession:
    def __init__(self, conn, server):
        self.conn, self.server, self.buf = conn, server, b""

    def feed(self):
        data = self.conn.recv(4096)
        if not data:
            return False
        self.buf += data
        while b"\n" in self.buf:
            line, self.buf = self.buf.split(b"\n", 1)
            self.conn.sendall((self.command(line.decode().strip()) + "\n").encode())
        return True

    def command(self, line):
        g = self.server.g
        verb, _, arg = line.partition(" ")
        try:
            if verb == "set":
                name = g.set_fault(arg)
                log("control: set", arg)
                return "ok " + name
            if verb == "unset":
                g.faults.pop(arg.strip(), None)
                return "ok"
            if verb == "clear":
                g.faults.clear()
                return "ok"
            if verb == "reset":
                g.reset(self.server.free)
                return "ok"
            if verb == "faults":
                return "ok " + " ".join("%s=%s" % kv if kv[1] is not True else kv[0] for kv in g.faults.items())
            if verb == "state":
                return "ok " + json.dumps(g.state())
        except ValueError as e:
            return "error " + str(e)
        return "error unknown command " + verb


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--gtpc", default="127.0.0.6:2123")
    ap.add_argument("--gtpu", default="127.0.0.6:2152")
    ap.add_argument("--vty", default="127.0.0.6:4260")
    ap.add_argument("--control")
    ap.add_argument("--sgsn-gtpc-port", type=int, default=2123)
    ap.add_argument("--sgsn-gtpu-port", type=int, default=2152)
    ap.add_argument("--echo-target", default="127.23.42.1",
                    help="where echo-always sends when no SGSN has a context")
    ap.add_argument("--dns4", default="192.168.100.1,8.8.8.8")
    ap.add_argument("--dns6", default="2001:4860:4860::8888,2001:4860:4860::8844")
    ap.add_argument("--pool4", default="176.16.16.0/21")
    ap.add_argument("--pool6", default="2001:db8:ff00::/40")
    ap.add_argument("--pool-size", type=int)
    ap.add_argument("--mtu", type=int, default=1500)
    ap.add_argument("--echo-interval", type=int, default=0)
    ap.add_argument("--restart-counter", type=int, default=1)
    ap.add_argument("--retrans-hold", type=float, default=30.0)
    ap.add_argument("--fault", action="append")
    ap.add_argument("--keep-across-tests", action="store_true")
    ap.add_argument("--diameter", metavar="ADDR",
                    help="the suite's address: Gx to ADDR:3868, Gy to ADDR:3869, from our GTP-C address")
    args = ap.parse_args(argv)
    try:
        server = Server(args)
    except (OSError, ValueError) as e:
        sys.stderr.write("ggsn_standin: %s\n" % e)
        return 1
    try:
        server.run()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
