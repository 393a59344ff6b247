"""What the gateway stand-in knows: its APNs, address pools, PDP contexts,
SGSN peers, retransmission cache, misbehaviours switched on, and counters."""

import ipaddress
import sys
import time

from gtp_wire import PDP_V4, PDP_V4V6, PDP_V6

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


def log(*parts):
    sys.stderr.write(time.strftime("%H:%M:%S ") + " ".join(str(p) for p in parts) + "\n")
    sys.stderr.flush()


def parse_int(text):
    return int(text, 0)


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

    def free(self, ctx):
        self.by_teic.pop(ctx.teic, None)
        self.by_teid.pop(ctx.teid, None)
        if ctx.v4_index is not None:
            self.pool4.give(ctx.v4_index)
        if ctx.v6_index is not None:
            self.pool6.give(ctx.v6_index)
        ctx.v4_index = ctx.v6_index = None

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
            a.mtu, a.txseq = None, False
        self.echo_interval = self.args.echo_interval
        self.markers = []
        self.faults.clear()
        self.peers.clear()
        self.cache.clear()
        self.counters.clear()
