"""The state of the gateway stand-in: its APNs, address pools, PDP contexts,
SGSN peers, retransmission cache, misbehaviours switched on, and counters."""

import collections
import ipaddress
import sys
import time

from gtp_wire import PDP_V4, PDP_V4V6, PDP_V6

def parse_int(text):
    return int(text, 0)


# what each misbehaviour's value may be; each check raises ValueError with the reason
def flag(value):
    if value is not True:
        raise ValueError("takes no value")


def number(lo, hi):
    def check(value):
        try:
            n = parse_int(value) if value is not True else None
        except ValueError:
            n = None
        if n is None or not lo <= n <= hi:
            raise ValueError("needs a number from %d to %d" % (lo, hi))
    return check


def one_of(*words):
    def check(value):
        if value not in words:
            raise ValueError("needs one of " + "|".join(words))
    return check


def list_of(*words):
    def check(value):
        if value is True or not set(value.split(",")) <= set(words):
            raise ValueError("needs a list of " + ",".join(words))
    return check


def flag_or(check):
    """No value, or one that passes the check."""
    def inner(value):
        if value is not True:
            check(value)
    return inner


def any_text(value):
    if value is True:
        raise ValueError("needs a value")


def link_after(value):
    """gx or gy, then optionally ":" and a number of seconds"""
    link, _, after = ("" if value is True else value).partition(":")
    if link not in ("gx", "gy") or after and not after.isdigit():
        raise ValueError("needs gx or gy, then optionally :SECONDS")


def ipv4(value):
    try:
        ipaddress.IPv4Address(value if value is not True else "")
    except ValueError:
        raise ValueError("needs an IPv4 address")


OCTET = number(0, 255)
# the requests the stand-in answers
ANSWERS = list_of("create", "update", "delete", "echo", "echo-u")
# the GTP-C requests the stand-in answers
GTPC_ANSWERS = list_of("create", "update", "delete", "echo")
FAULTS = {
    "create-cause": OCTET, "update-cause": OCTET, "delete-cause": OCTET, "eua-on-reject": flag,
    "no-eua": flag, "drop": ANSWERS,
    "no-echo-reply": flag, "no-retrans-cache": flag, "repeat-create-resp": flag, "wrong-teic": flag,
    "wrong-teid": flag_or(list_of("forwarded", "router")), "keep-teic": flag, "keep-teid": flag,
    "no-pco": flag, "no-dns": flag,
    "single-dns": flag, "swap-dns": flag, "mtu": number(0, 0xFFFF), "dup-ppp": flag,
    "ipcp-id": OCTET, "ipcp-nak": flag, "pap-nak": flag, "no-ra": flag, "no-ra-mtu": flag,
    "answer-ns": flag, "no-icmp": flag, "no-saddr-check": flag, "ipv6-interact": flag,
    "no-ipv4-interact": flag, "txseq": one_of("on", "off"), "echo-always": number(1, 0xFFFF),
    "no-echo-req": flag, "no-recovery": flag, "recovery-kills-new": flag, "del-req-cause": OCTET,
    "del-req-no-teardown": flag, "del-req-teardown-zero": flag, "repeat-del-req": flag,
    "v4v6-reply": one_of("accept", "dual81", "reject"),
    "v6-on-v4-apn": flag, "pool-size": number(0, 1 << 32), "ipv6-on-ipv4-ctx": flag,
    "ipv4-on-ipv6-ctx": flag, "error-ind-on-drop": flag, "no-mtu-command": flag, "strict-nsapi": flag,
    "no-unsolicited-ra": flag, "prompt-per-line-end": flag, "mtu-apply-fails": flag, "no-vty-echo": flag,
    "pool-full-cause": OCTET, "create-no-cause": flag, "create-no-teid-data": flag,
    "create-cut-in-element": flag, "delete-no-cause": flag, "update-no-cause": flag, "update-no-teid-data": flag,
    "wrong-seq": flag_or(ANSWERS), "echo-resp-no-seq": flag, "repeat-resp": flag_or(GTPC_ANSWERS),
    "slow-create": number(1, 3600), "delete-rate": number(1, 1000000),
    # Diameter side (--diameter)
    "no-cer": one_of("gx", "gy"), "repeat-cer": one_of("gx", "gy"), "no-connect": flag_or(one_of("gx", "gy")),
    "cer-no-common-app": one_of("gx", "gy"), "assoc-without-cer": one_of("gx", "gy"),
    "second-cer-assoc": one_of("gx", "gy"), "link-abort": one_of("gx", "gy"),
    "link-shutdown": one_of("gx", "gy"), "dpr": one_of("gx", "gy"),
    "gx-request-type": number(0, 0xFFFFFFFF), "gy-origin-host": any_text,
    "gy-no-subscription-id": flag, "no-gy-update": flag, "gy-octets": number(0, 1 << 32),
    "gy-no-final": flag, "gy-validity-late": number(0, 3600), "gy-quota-overrun": flag,
    "no-ccr-t": flag_or(one_of("gx", "gy")), "slow-reconnect": flag_or(number(0, 3600)),
    "cer-length": one_of("gx", "gy"), "cer-truncated": one_of("gx", "gy"),
    "cer-origin-host-octets": one_of("gx", "gy"), "ccr-avp-overrun": one_of("gx", "gy"),
    "gy-mscc-nested": number(2, 10000),
    "ccr-session-id": one_of("new", "other"), "ccr-t-before-ccr-i": one_of("gx", "gy"),
    "ccr-number-zero": flag, "ccr-avp-twice": one_of("type", "number"), "create-before-ccr": flag,
    "early-ccr-t": link_after, "rejected-sessions-kept": flag,
    "rejected-sessions-late": number(1, 3600),
    "gx-ccr-i": one_of("bare", "other-imsi", "no-msisdn", "other-address", "other-prefix", "other-apn"),
    "app-id-swapped": one_of("gx", "gy"), "gx-dest-realm": any_text, "gy-dest-host": any_text,
    "gx-origin-host": any_text, "subscription-id-type": number(0, 0xFFFFFFFF), "session-id-not-first": flag,
    "gy-extra-mscc": one_of("request", "usage"), "gy-reporting-reason": number(0, 0xFFFFFFFF),
    "ccr-reserved-flag": flag, "unknown-m-avp": one_of("gx", "gy"), "gy-rating-group": number(0, 0xFFFFFFFF),
    # broken datagrams
    "create-resp-truncated": flag, "create-resp-length": number(0, 0xFFFF), "echo-u-resp-truncated": flag,
    "gpdu-ext-header-zero": flag, "gpdu-cut": number(0, 0xFFFF),
    "req-no-seq": flag_or(list_of("echo", "delete", "echo-u")), "eua-no-address": flag, "recovery-kills-all": flag,
    "ipcp-cut": OCTET, "pap-cut": OCTET, "dns-request-echoed": flag,
    # answers that cannot be used, or that answer twice
    "fixed-teids": number(0, 0xFFFFFFFF), "eua-unspecified": flag, "same-address": flag, "gsn-address": ipv4,
    "recovery-changes": flag, "create-answered-twice": flag, "responses-from-port": number(0, 0xFFFF),
    "late-rejection": flag,
    # user-plane answers that answer nothing the mobile sent
    "echo-reply-wrong": flag_or(list_of("id", "seq", "from", "to", "checksum")),
    "unreachable": flag_or(list_of("to", "quote")), "echo-reply-early": flag, "gpdu-crossed": flag,
    "ra-other-prefix": flag,
}


def log(*parts):
    # a gateway goes on when its log cannot be written (a full disk)
    try:
        sys.stderr.write(time.strftime("%H:%M:%S ") + " ".join(str(p) for p in parts) + "\n")
        sys.stderr.flush()
    except OSError:
        pass


class Apn:
    def __init__(self, name, types, mtu):
        self.name, self.types = name, types
        self.mtu = None          # None: the default MTU
        self.txseq = self.default_txseq = False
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
        self.pdp_type = None                    # the PDP type number asked for
        # the TEIDs its Create answer named (fixed-teids), when not its own
        self.shown_teic = self.shown_teid = None
        self.qos = b""
        self.seq_u = 0
        self.ra_next = None                     # when its next unsolicited router advertisement goes
        self.ra_initial = 0                     # initial advertisements still to send
        self.early_reply_sent = False           # echo-reply-early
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
            self.apns[name].txseq = self.apns[name].default_txseq = args.gpdu_txseq
        self.echo_interval = args.echo_interval
        self.restart = args.restart_counter & 0xFF
        self.faults = {}
        for f in args.fault or []:
            self.set_fault(f)
        self.by_teic = {}
        self.by_teid = {}
        self.peers = {}          # SGSN signalling address -> its restart counter
        self.cache = collections.OrderedDict()   # ((addr, port), seq) -> (response, time), oldest first
        self.next_teid = 0x10000
        self.c_seq = 0
        self.next_echo = time.time()
        self.markers = []
        self.counters = {}
        # called when a test case of the suite starts (its log marker, or Gx up)
        self.on_test_start = []

    # misbehaviours
    def set_fault(self, text):
        name, _, value = text.partition("=")
        name = name.strip()
        if name not in FAULTS:
            raise ValueError("unknown misbehaviour " + name)
        value = value.strip() or True
        try:
            FAULTS[name](value)
        except ValueError as e:
            raise ValueError("%s: %s" % (name, e))
        self.faults[name] = value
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

    def fault_for(self, name, what):
        """True when a misbehaviour that takes a list (or no value: all) is on for what."""
        lst = self.faults.get(name)
        return lst is True or (isinstance(lst, str) and what in lst.split(","))

    def answer_seq(self, seq, what):
        """The sequence number of the response to a request (what: as for drop): the
        request's (TS 29.060 7.6), or another one with wrong-seq."""
        if self.fault_for("wrong-seq", what):
            return (seq + 7) & 0xFFFF
        return seq

    def own_req_seq(self, seq, what):
        """The sequence number of a request of our own (what: echo, delete, echo-u), or None
        with req-no-seq, which sends it without one (S flag 0)."""
        if self.fault_for("req-no-seq", what):
            return None
        return seq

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

    def recovery(self):
        """Our Recovery value for a response; one more each time with recovery-changes."""
        if self.fault("recovery-changes"):
            self.restart = (self.restart + 1) & 0xFF
        return self.restart

    def find(self, teid, by, nsapi=None):
        """The context of a TEID (by: by_teic or by_teid), also one that an answer
        with fixed-teids gave a TEID not its own (then the first of the NSAPI)."""
        ctx = by.get(teid)
        if ctx is not None:
            return ctx
        shown = [c for c in self.by_teic.values()
                 if (c.shown_teic if by is self.by_teic else c.shown_teid) == teid]
        return next((c for c in shown if nsapi is None or c.nsapi == nsapi), None)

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

    def free(self, ctx):
        self.by_teic.pop(ctx.teic, None)
        self.by_teid.pop(ctx.teid, None)
        if ctx.v4_index is not None:
            self.pool4.give(ctx.v4_index)
        if ctx.v6_index is not None:
            self.pool6.give(ctx.v6_index)
        ctx.v4_index = ctx.v6_index = None

    def test_started(self):
        for then in self.on_test_start:
            then()

    def forget(self):
        if self.by_teic:
            log("forgetting %d contexts of an earlier test case" % len(self.by_teic))
        for ctx in list(self.by_teic.values()):
            self.free(ctx)
        self.peers.clear()
        self.cache.clear()

    def reset(self):
        for ctx in list(self.by_teic.values()):
            self.free(ctx)
        for a in self.apns.values():
            a.mtu, a.txseq = None, a.default_txseq
        self.echo_interval = self.args.echo_interval
        self.markers = []
        self.faults.clear()
        self.peers.clear()
        self.cache.clear()
        self.counters.clear()
