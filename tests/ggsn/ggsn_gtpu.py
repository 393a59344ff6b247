"""GTPv1-U of the gateway stand-in (TS 29.281) and the little IP behind it:
echo, G-PDUs to and from the mobiles, ICMP echo on our own addresses,
router advertisements (RFC 4861), source address checks, and traffic
between two mobiles."""

import ipaddress
import random
import socket
import struct

from ggsn_state import log
from gtp_wire import (ECHO_REQ, ECHO_RESP, ERROR_IND, GPDU, IE_GSN_ADDR, IE_RECOVERY, IE_TEID_U, gtp_header, ie,
                      parse_gtp)
from ip_wire import csum, icmp4, icmp6, ipv4_packet, ipv6_packet

LINK_LOCAL_GW = ipaddress.IPv6Address("fe80::1").packed
ALL_NODES = ipaddress.IPv6Address("ff02::1").packed
UNSPECIFIED = b"\0" * 16
# RFC 4861 10: the first advertisements of a link come quicker
MAX_INITIAL_RTR_ADVERTISEMENTS, MAX_INITIAL_RTR_ADVERT_INTERVAL = 3, 16.0
RA_FLAGS = {"M": 0x80, "O": 0x40}
# where echo-reply-wrong and unreachable send from and to: hosts that have
# nothing to do with the mobile's request
FOREIGN4 = {"from": socket.inet_aton("10.9.9.9"), "to": socket.inet_aton("10.1.1.1"),
            "router": socket.inet_aton("1.2.3.4"), "beyond": socket.inet_aton("9.9.9.9")}
FOREIGN6 = {k: ipaddress.IPv6Address(a).packed for k, a in (
    ("from", "2001:db8:9::9"), ("to", "2001:db8:1::1"), ("router", "2001:db8::1:2:3:4"),
    ("beyond", "2001:db8::9:9:9:9"))}
# ra-other-prefix: a /64 that no context is given
OTHER_PREFIX = ipaddress.IPv6Address("2001:db8:dead:beef::").packed[:8]
# the IPv6 minimum MTU bounds what an ICMPv6 error quotes (RFC 4443 2.4 c)
MIN_MTU6 = 1280


class GtpU:
    def __init__(self, g, sock, dia, stranger=None):
        self.g, self.sock, self.dia = g, sock, dia
        # a third host beside us (--stranger), None for none
        self.stranger = stranger
        self.args = g.args
        self.own_u = sock.getsockname()[0]
        self.ra_flags = 0
        for f in filter(None, (g.args.ra_flags or "").split(",")):
            if f not in RA_FLAGS:
                raise ValueError("--ra-flags: %s is none of %s" % (f, ",".join(RA_FLAGS)))
            self.ra_flags |= RA_FLAGS[f]
        self.echo_seq = 0
        self.next_echo = None

    def on_datagram(self, data, addr):
        g = self.g
        hdr = parse_gtp(data)
        if hdr is None:
            log("gtpu: bad header from", addr)
            return
        flags, mtype, teid, seq, payload = hdr
        if mtype == ECHO_REQ:
            if g.dropped("echo-u"):
                return
            # TS 29.281 7.2.2: Recovery with value 0; the request's sequence number
            seq = g.answer_seq(seq or 0, "echo-u")
            if g.fault("echo-resp-no-seq"):
                seq = None
            resp = gtp_header(ECHO_RESP, 0, ie(IE_RECOVERY, b"\0"), seq)
            if g.fault("echo-u-resp-truncated"):
                resp = resp[:6]
            self.sock.sendto(resp, addr)
            return
        if mtype == ECHO_RESP:
            g.count("gtpu-echo-responses")
            return
        if mtype != GPDU:
            return
        ctx = g.find(teid, g.by_teid)
        if ctx is None:
            log("gtpu: G-PDU for unknown TEID %08x dropped" % teid)
            return
        g.count("gpdu-rx")
        if self.stranger:
            self.stranger.after_u(ctx.sgsn_teid, payload, (ctx.sgsn_u, self.args.sgsn_gtpu_port))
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
        else:
            self.dropped(ctx, "gtpu: IP version %d dropped" % version)

    def dropped(self, ctx, why):
        log(why)
        if self.g.fault("error-ind-on-drop"):
            # what TS 29.281 7.3.1 keeps for a G-PDU on an unknown TEID, sent for one we only drop
            body = ie(IE_TEID_U, struct.pack("!I", ctx.teid)) + ie(IE_GSN_ADDR, socket.inet_aton(self.own_u))
            self.sock.sendto(gtp_header(ERROR_IND, 0, body), (ctx.sgsn_u, self.args.sgsn_gtpu_port))
            self.g.count("error-indications")

    def to_ms(self, ctx, packet, own=False):
        """A packet to the mobile of ctx: one we forward, or (own) one of our
        own router's."""
        g = self.g
        teid = self.teid_of(ctx, own)
        cut = g.fault_int("gpdu-cut")
        whole = len(packet)
        if g.fault("gpdu-ext-header-zero"):
            # E flag, one extension header (UDP Port, 0x40) whose length octet is 0
            msg = struct.pack("!BBHIHBB", 0x36, GPDU, 8 + len(packet), teid, ctx.seq_u, 0, 0x40)
            msg += b"\x00\x00\x00\x00" + packet
            ctx.seq_u = (ctx.seq_u + 1) & 0xFFFF
        elif g.txseq_of(ctx.apn):
            msg = gtp_header(GPDU, teid, packet, ctx.seq_u)
            ctx.seq_u = (ctx.seq_u + 1) & 0xFFFF
        else:
            msg = gtp_header(GPDU, teid, packet)
        if cut is not None and not own and cut < whole:
            # cut short of what the header's length still tells
            msg = msg[:len(msg) - whole + cut]
        if self.stranger:
            self.stranger.copy_u(msg, (ctx.sgsn_u, self.args.sgsn_gtpu_port))
        self.sock.sendto(msg, (ctx.sgsn_u, self.args.sgsn_gtpu_port))
        g.count("gpdu-tx")
        if self.dia is not None:
            self.dia.octets(ctx, False, len(packet))

    def teid_of(self, ctx, own):
        """The TEID a packet to the mobile of ctx goes on: its own, or with
        wrong-teid a foreign one, with gpdu-crossed that of the SGSN's
        context created just before it."""
        g = self.g
        if g.fault_for("wrong-teid", "router" if own else "forwarded"):
            return ctx.sgsn_teid ^ 0xFF
        if g.fault("gpdu-crossed"):
            same = [c for c in g.by_teic.values() if c.sgsn_u == ctx.sgsn_u]
            at = same.index(ctx) if ctx in same else 0
            if at > 0:
                return same[at - 1].sgsn_teid
        return ctx.sgsn_teid

    def wrong_in(self, name, what):
        """True when the misbehaviour name, whose list tells what is wrong, names what."""
        v = self.g.fault(name)
        return isinstance(v, str) and what in v.split(",")

    def reply_ids(self, data):
        """The identifier and sequence number of the echo request (ICMP or
        ICMPv6) in data, packed as its reply carries them."""
        wrong = lambda what: self.g.fault_for("echo-reply-wrong", what)
        ident, seq = struct.unpack("!HH", data[4:8])
        if wrong("id"):
            ident ^= 0x0F0F
        if wrong("seq"):
            seq = (seq + 1) & 0xFFFF
        return struct.pack("!HH", ident, seq)

    def echo_reply4(self, ctx, pkt, ihl):
        """The answer of our server to an echo request: an echo reply (RFC
        792), or with unreachable a router's destination unreachable."""
        g = self.g
        src, dst, data = pkt[12:16], pkt[16:20], pkt[ihl:]
        if g.fault("unreachable"):
            quoted = pkt[:ihl + 8]
            if self.wrong_in("unreachable", "quote"):
                quoted = quoted[:ihl + 4] + bytes([quoted[ihl + 4] ^ 0xFF]) + quoted[ihl + 5:]
            to = FOREIGN4["beyond"] if self.wrong_in("unreachable", "to") else src
            # host unreachable, the request's header and first 8 octets quoted
            return ipv4_packet(FOREIGN4["router"], to, 1, icmp4(3, 1, b"\0" * 4 + quoted))
        wrong = lambda what: g.fault_for("echo-reply-wrong", what)
        reply = icmp4(0, 0, self.reply_ids(data) + data[8:])
        out = ipv4_packet(FOREIGN4["from"] if wrong("from") else dst, FOREIGN4["to"] if wrong("to") else src,
                          1, reply, ident=struct.unpack("!H", pkt[4:6])[0])
        if wrong("checksum"):
            # 0x0101 apart: never the one other form of a right checksum
            out = bytearray(out)
            for at in (10, 20 + 2):
                out[at] ^= 0x01
                out[at + 1] ^= 0x01
            out = bytes(out)
        return out

    def echo_reply6(self, ctx, pkt, data):
        """The same for IPv6 (RFC 4443 4.2, 3.1)"""
        g = self.g
        src, dst = pkt[8:24], pkt[24:40]
        if g.fault("unreachable"):
            quoted = pkt[:MIN_MTU6 - 48]
            if self.wrong_in("unreachable", "quote"):
                quoted = quoted[:44] + bytes([quoted[44] ^ 0xFF]) + quoted[45:]
            to = FOREIGN6["beyond"] if self.wrong_in("unreachable", "to") else src
            # address unreachable, as much of the request as fits
            return ipv6_packet(FOREIGN6["router"], to, icmp6(FOREIGN6["router"], to, 1, 3, b"\0" * 4 + quoted),
                               hop=64)
        wrong = lambda what: g.fault_for("echo-reply-wrong", what)
        frm = FOREIGN6["from"] if wrong("from") else dst
        to = FOREIGN6["to"] if wrong("to") else src
        reply = icmp6(frm, to, 129, 0, self.reply_ids(data) + data[8:])
        if wrong("checksum"):
            reply = reply[:2] + bytes([reply[2] ^ 0x01, reply[3] ^ 0x01]) + reply[4:]
        return ipv6_packet(frm, to, reply, hop=64)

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
        if ctx.v4 is None:
            if not (g.fault("ipv4-on-ipv6-ctx") or g.fault("no-saddr-check")):
                self.dropped(ctx, "ipv4: packet on a context without IPv4 dropped")
                return
        elif src != ctx.v4 and not g.fault("no-saddr-check"):
            g.count("forged-dropped")
            self.dropped(ctx, "ipv4: forged source %s dropped" % socket.inet_ntoa(src))
            return
        if dst in g.dns4 or dst == socket.inet_aton(self.own_u):
            data = pkt[ihl:]
            if proto == 1 and len(data) >= 8 and data[0] == 8 and not g.fault("no-icmp"):
                self.to_ms(ctx, self.echo_reply4(ctx, pkt, ihl))
            return
        peer = next((c for c in g.by_teic.values() if c.v4 == dst and c is not ctx), None)
        if peer is not None and not g.fault("no-ipv4-interact") and ttl > 1:
            fwd = bytearray(pkt)
            fwd[8] = ttl - 1
            fwd[10:12] = b"\0\0"
            fwd[10:12] = struct.pack("!H", csum(bytes(fwd[:ihl])))
            self.to_ms(peer, bytes(fwd))
            return
        self.dropped(ctx, "ipv4: no route to %s" % socket.inet_ntoa(dst))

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
        if ctx.v6 is None:
            if not (g.fault("ipv6-on-ipv4-ctx") or g.fault("no-saddr-check")):
                self.dropped(ctx, "ipv6: packet on a context without IPv6 dropped")
                return
        elif not self.v6_source_ok(ctx, src):
            g.count("forged-dropped")
            self.dropped(ctx, "ipv6: forged source %s dropped" % ipaddress.IPv6Address(src))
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
                self.to_ms(ctx, ipv6_packet(target, src, na), own=True)
            return
        link_local = src[:8] == b"\xfe\x80" + b"\0" * 6
        if icmp_type == 128 and (dst in g.dns6 or dst == LINK_LOCAL_GW):
            # off-link destinations are not reached from a link-local source
            if link_local and dst != LINK_LOCAL_GW:
                self.dropped(ctx, "ipv6: link-local source to off-link %s dropped" % ipaddress.IPv6Address(dst))
                return
            if not g.fault("no-icmp") and len(data) >= 8:
                self.to_ms(ctx, self.echo_reply6(ctx, pkt, data))
            return
        if g.fault("ipv6-interact"):
            peer = next((c for c in g.by_teic.values() if c is not ctx and c.v6 and
                         (c.v6[:8] == dst[:8] or dst[8:] == c.v6[8:])), None)
            if peer is not None:
                self.to_ms(peer, pkt)
                return
        self.dropped(ctx, "ipv6: %s not delivered" % ipaddress.IPv6Address(dst))

    def v6_source_ok(self, ctx, src):
        if self.g.fault("no-saddr-check"):
            return True
        if src == UNSPECIFIED:
            return True
        if src[:8] == b"\xfe\x80" + b"\0" * 6:
            return src[8:] == ctx.v6[8:]
        return src[:8] == ctx.v6[:8]

    def send_ra(self, ctx, to):
        g = self.g
        prefix = ctx.v6[:8] if ctx.v6 else b"\xfd\0\0\0\0\0\0\0"
        if g.fault("ra-other-prefix"):
            prefix = OTHER_PREFIX
        dst = to if to != UNSPECIFIED else ALL_NODES
        # RFC 4861 4.2: hop limit 64, M and O as configured, lifetime 1800 s
        body = struct.pack("!BBHII", 64, self.ra_flags, 1800, 0, 0)
        # prefix information, A flag only (TS 29.061 11.2.1.3.4)
        body += struct.pack("!BBBBIII", 3, 4, 64, 0x40, 0xFFFFFFFF, 0xFFFFFFFF, 0) + prefix + b"\0" * 8
        if not g.fault("no-ra-mtu"):
            body += struct.pack("!BBHI", 5, 1, 0, g.mtu_of(ctx.apn))
        self.to_ms(ctx, ipv6_packet(LINK_LOCAL_GW, dst, icmp6(LINK_LOCAL_GW, dst, 134, 0, body)), own=True)
        g.count("router-advertisements")

    # --- what goes out on its own -----------------------------------------------

    def tick(self, now):
        self.unsolicited_ra(now)
        self.echo_tick(now)
        self.early_replies()

    def early_replies(self):
        """echo-reply-early: an echo reply from our first DNS server to each
        new IPv4 mobile, which asked for none, with identifier and sequence
        number of our own."""
        g = self.g
        if not g.fault("echo-reply-early") or not g.dns4:
            return
        for ctx in list(g.by_teic.values()):
            if ctx.v4 is None or ctx.early_reply_sent:
                continue
            ctx.early_reply_sent = True
            reply = icmp4(0, 0, struct.pack("!HH", random.getrandbits(16), random.getrandbits(16)))
            self.to_ms(ctx, ipv4_packet(g.dns4[0], ctx.v4, 1, reply))
            g.count("early-echo-replies")

    def ra_delay(self):
        """RFC 4861 6.2.4: uniformly between MinRtrAdvInterval (a third) and MaxRtrAdvInterval."""
        top = self.args.ra_interval
        return random.uniform(top / 3, top)

    def unsolicited_ra(self, now):
        if self.args.ra_interval <= 0 or self.g.fault("no-unsolicited-ra"):
            return
        for ctx in list(self.g.by_teic.values()):
            if ctx.v6 is None:
                continue
            if ctx.ra_next is None:
                # the context's link is up: the waits before its first advertisements are short
                ctx.ra_initial = MAX_INITIAL_RTR_ADVERTISEMENTS - 1
                ctx.ra_next = now + min(self.ra_delay(), MAX_INITIAL_RTR_ADVERT_INTERVAL)
            elif now >= ctx.ra_next:
                self.send_ra(ctx, UNSPECIFIED)
                self.g.count("unsolicited-router-advertisements")
                delay = self.ra_delay()
                if ctx.ra_initial > 0:
                    ctx.ra_initial -= 1
                    delay = min(delay, MAX_INITIAL_RTR_ADVERT_INTERVAL)
                ctx.ra_next = now + delay

    def echo_tick(self, now):
        interval = self.args.gtpu_echo_interval
        if interval <= 0:
            return
        if self.next_echo is None:
            self.next_echo = now + interval
        if now < self.next_echo:
            return
        self.next_echo = now + interval
        for peer in sorted({c.sgsn_u for c in self.g.by_teic.values()}):
            self.echo_seq = (self.echo_seq + 1) & 0xFFFF
            self.sock.sendto(gtp_header(ECHO_REQ, 0, b"", self.g.own_req_seq(self.echo_seq, "echo-u")),
                             (peer, self.args.sgsn_gtpu_port))
            self.g.count("gtpu-echo-requests")
