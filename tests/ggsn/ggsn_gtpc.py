"""GTPv1-C of the gateway stand-in (TS 29.060): echo, Create, Update and
Delete PDP Context requests from the SGSN with a retransmission cache, and
what the gateway sends of its own: Delete PDP Context Requests after an
SGSN restart, and echo requests."""

import bisect
import ipaddress
import socket
import struct
import time

from ggsn_pco import answer_pco
from ggsn_state import Context, log
from gtp_wire import (CAUSE_ACCEPTED, CAUSE_ALL_ADDR_OCCUPIED, CAUSE_APN_UNKNOWN, CAUSE_MANDATORY_IE_INCORRECT,
                      CAUSE_MISSING_IE,
                      CAUSE_NEW_TYPE, CAUSE_NO_RESOURCES, CAUSE_NON_EXISTENT, CAUSE_PDP_TYPE_UNKNOWN,
                      CREATE_REQ, CREATE_RESP, DELETE_REQ, DELETE_RESP, ECHO_REQ, ECHO_RESP,
                      IE_APN, IE_CAUSE, IE_CHARGING_CHAR, IE_CHARGING_ID, IE_EUA, IE_GSN_ADDR, IE_IMEISV,
                      IE_IMSI, IE_MS_TZ, IE_MSISDN, IE_NSAPI, IE_PCO, IE_QOS, IE_RAT, IE_RECOVERY,
                      IE_REORDER, IE_TEARDOWN, IE_TEID_C, IE_TEID_U, IE_ULI, PDP_V4, PDP_V4V6, PDP_V6,
                      UPDATE_REQ, UPDATE_RESP, apn_name, first, gtp_header, ie, parse_gtp, parse_ies)


# what each request is, as the misbehaviours name it
WHAT = {ECHO_REQ: "echo", CREATE_REQ: "create", UPDATE_REQ: "update", DELETE_REQ: "delete"}


class Later:
    """A response that waits for the Diameter side, which gives it to done()
    from its own events once the answers have come (never while the request
    is still being handled); it is sent then."""

    def __init__(self):
        self.deliver = None

    def done(self, resp):
        self.deliver(resp)


class GtpC:
    def __init__(self, g, sock, own_u, dia, req_sock=None, stranger=None):
        self.g, self.sock, self.dia = g, sock, dia
        # a third host beside us (--stranger), None for none
        self.stranger = stranger
        # our own requests go from this socket (TS 29.060 4.4.2.1: any local port)
        self.req_sock = req_sock or sock
        self.args = g.args
        self.own_c, self.own_u = sock.getsockname()[0], own_u
        # answers held back (slow-create, delete-rate): (when, send), in the order they are due
        self.held_back = []
        # when the last Delete answer held back (delete-rate) is due
        self.delete_due = 0.0
        # the socket of responses-from-port, by port
        self.other_ports = {}

    def send_c(self, data, addr):
        port = self.g.fault_int("responses-from-port")
        if port is None:
            self.sock.sendto(data, addr)
            return
        # a response from another port than its request came to (TS 29.060 4.4.2.2 wants that one)
        if port not in self.other_ports:
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind((self.own_c, port))
            self.other_ports[port] = s
        self.other_ports[port].sendto(data, addr)

    def send_request(self, data, addr):
        self.req_sock.sendto(data, addr)

    def on_datagram(self, data, addr):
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
        if mtype == DELETE_RESP:
            ies = parse_ies(body) or []
            cause = first(ies, IE_CAUSE)
            log("gtpc: our Delete PDP Context Request answered from", addr, "with cause",
                cause[0] if cause else "none")
            g.count("delete-answered-%s" % (cause[0] if cause else "none"))
            return
        if mtype not in (ECHO_REQ, CREATE_REQ, UPDATE_REQ, DELETE_REQ):
            log("gtpc: message type", mtype, "from", addr, "ignored")
            return
        if seq is None:
            log("gtpc: request without sequence number from", addr)
            return
        # a request is known by its sender and sequence number alone (TS 29.060 7.6): one
        # seen within the hold time is a retransmission, whatever it holds now
        key = (addr, seq)
        now = time.time()
        while g.cache and now - next(iter(g.cache.values()))[1] > self.args.retrans_hold:
            g.cache.popitem(last=False)
        cached = g.cache.get(key)
        if cached and not g.fault("no-retrans-cache"):
            log("gtpc: retransmission of", mtype, "seq", seq, "from", addr, "answered again")
            g.count("retransmissions")
            if cached[0] is not None:
                self.send_c(cached[0], addr)
            return
        ies = parse_ies(body)
        if ies is None:
            log("gtpc: malformed elements in", mtype, "from", addr)
            return
        handler = {ECHO_REQ: self.on_echo, CREATE_REQ: self.on_create,
                   UPDATE_REQ: self.on_update, DELETE_REQ: self.on_delete}[mtype]
        what = WHAT[mtype]
        if g.dropped(what):
            log("gtpc:", what, "request dropped on purpose")
            return
        resp = handler(teid, self.g.answer_seq(seq, what), ies, addr)
        twice = mtype == CREATE_REQ and g.fault("create-answered-twice")

        def deliver(r):
            self.respond(key, mtype, r, addr, time.time())
            if twice:
                self.answer_again(teid, self.g.answer_seq(seq, what), ies, addr)
        slow = g.fault_int("slow-create") if mtype == CREATE_REQ else None
        rate = g.fault_int("delete-rate") if mtype == DELETE_REQ else None
        if slow:
            # a gateway that answers late: the context exists meanwhile
            log("gtpc: create answered %d s late" % slow)
            answer = deliver

            def deliver(r):
                self.held_back.append((time.time() + slow, lambda: answer(r)))
        elif rate:
            # a gateway slow to tear down: the context is gone meanwhile
            self.delete_due = max(self.delete_due, now) + 1.0 / rate
            due, answer = self.delete_due, deliver

            def deliver(r):
                bisect.insort(self.held_back, (due, lambda: answer(r)), key=lambda held: held[0])
        if isinstance(resp, Later) or slow or rate:
            # a retransmission meanwhile finds the request in hand and gets nothing
            g.cache[key] = (None, now)
            if isinstance(resp, Later):
                resp.deliver = deliver
            else:
                deliver(resp)
            return
        deliver(resp)

    def answer_again(self, teid, seq, ies, addr):
        """A second answer to a Create (create-answered-twice), for a second
        context it creates beside the first."""
        resp = self.on_create(teid, seq, ies, addr, replace=False)
        log("gtpc: create answered a second time")
        if isinstance(resp, Later):
            resp.deliver = lambda r: self.send_c(r, addr)
        elif resp is not None:
            self.send_c(resp, addr)

    def tick(self, now):
        """Sends the answers held back that are due."""
        while self.held_back and self.held_back[0][0] <= now:
            self.held_back.pop(0)[1]()

    def respond(self, key, mtype, resp, addr, now):
        if resp is not None and mtype == CREATE_REQ:
            resp = self.broken_create_resp(resp)
        if resp is not None:
            if self.stranger:
                self.stranger.copy_c(resp, addr)
            self.send_c(resp, addr)
            if mtype == CREATE_REQ and self.g.fault("repeat-create-resp") or \
                    self.g.fault_for("repeat-resp", WHAT[mtype]):
                self.send_c(resp, addr)
            if self.stranger:
                self.stranger.after_c(resp, (addr[0], self.args.sgsn_gtpc_port))
        # kept in the order of arrival, so that the oldest go first
        self.g.cache.pop(key, None)
        self.g.cache[key] = (resp, now)

    def broken_create_resp(self, resp):
        """The Create response as a gateway with a broken encoder sends it
        (and sends again for a retransmission)."""
        if self.g.fault("create-resp-truncated"):
            return resp[:6]
        length = self.g.fault_int("create-resp-length")
        if length is not None:
            return resp[:2] + struct.pack("!H", length) + resp[4:]
        return resp

    def on_echo(self, teid, seq, ies, addr):
        if self.g.fault("echo-resp-no-seq"):
            seq = None
        return gtp_header(ECHO_RESP, 0, ie(IE_RECOVERY, bytes([self.g.recovery()])), seq)

    def hdr_teid(self, teid):
        return teid ^ 0xFF if self.g.fault("wrong-teic") else teid

    def reject(self, msg_type, teid, seq, cause, extra=b""):
        if msg_type == CREATE_RESP and self.g.fault("create-no-cause") or \
                msg_type == UPDATE_RESP and self.g.fault("update-no-cause") or \
                msg_type == DELETE_RESP and self.g.fault("delete-no-cause"):
            return gtp_header(msg_type, self.hdr_teid(teid), extra, seq)
        return gtp_header(msg_type, self.hdr_teid(teid), ie(IE_CAUSE, bytes([cause])) + extra, seq)

    def on_create(self, teid, seq, ies, addr, replace=True):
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
        if g.fault("strict-nsapi") and nsapi[0] & 0x0F < 5:
            # NSAPI 0 to 4 are reserved (TS 24.008 10.5.6.2)
            return self.reject(CREATE_RESP, sgsn_teic, seq, CAUSE_MANDATORY_IE_INCORRECT)
        recovery = first(ies, IE_RECOVERY)
        peer_key = addr[0]
        restarted = recovery is not None and self.check_restart(peer_key, recovery[0])
        apn = g.apns.get(apn_name(apn_v))
        if apn is None:
            return self.reject(CREATE_RESP, sgsn_teic, seq, CAUSE_APN_UNKNOWN)
        want = eua[1]
        cause = CAUSE_ACCEPTED
        # a PDP type the APN does not serve: rejected at once, or with
        # --diameter-first once the servers have answered
        refused = None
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
                refused = CAUSE_PDP_TYPE_UNKNOWN
        if refused is not None and not (self.dia is not None and self.args.diameter_first):
            return self.reject(CREATE_RESP, sgsn_teic, seq, refused)
        forced = g.fault_int("create-cause")
        if forced is not None and forced not in (CAUSE_ACCEPTED, CAUSE_NEW_TYPE):
            extra = ie(IE_EUA, bytes([0xF1, want])) if g.fault("eua-on-reject") else b""
            return self.reject(CREATE_RESP, sgsn_teic, seq, forced, extra)
        if forced is not None:
            cause = forced
        # same IMSI and NSAPI again: the old context goes (TS 29.060 7.3.1)
        for old in list(g.by_teic.values()) if replace else []:
            if old.imsi == imsi and old.nsapi == nsapi[0] & 0x0F:
                log("create: replaces the context on TEIC %08x" % old.teic)
                self.release(old)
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
        ctx.pdp_type = want
        limit = g.pool_limit()
        if g.fault("same-address"):
            # every context the pool's first address and prefix, none taken from the pool
            if want in (PDP_V4, PDP_V4V6):
                ctx.v4 = g.pool4.address(1)
            if want in (PDP_V6, PDP_V4V6):
                ctx.v6 = g.pool6.address(1)[:8] + struct.pack("!Q", 1)
        elif want in (PDP_V4, PDP_V4V6):
            ctx.v4_index = g.pool4.take(limit)
            if ctx.v4_index is None:
                return self.reject(CREATE_RESP, sgsn_teic, seq, self.pool_full_cause())
            ctx.v4 = g.pool4.address(ctx.v4_index)
        if want in (PDP_V6, PDP_V4V6) and not g.fault("same-address"):
            ctx.v6_index = g.pool6.take(limit)
            if ctx.v6_index is None:
                if ctx.v4_index is not None:
                    g.pool4.give(ctx.v4_index)
                return self.reject(CREATE_RESP, sgsn_teic, seq, self.pool_full_cause())
            # the interface identifier tells the mobile's link-local address
            ctx.v6 = g.pool6.address(ctx.v6_index)[:8] + struct.pack("!Q", ctx.v6_index)
        ctx.teic, ctx.teid = g.new_teid(), g.new_teid()
        fixed = g.fault_int("fixed-teids")
        if fixed is not None:
            # named in the answer for every context alike; known by it and the NSAPI
            ctx.shown_teic = ctx.shown_teid = fixed
        ctx.charging = ctx.teic
        g.by_teic[ctx.teic] = ctx
        g.by_teid[ctx.teid] = ctx
        if refused is not None:
            return self.refuse_after_servers(ctx, sgsn_teic, seq, refused)
        if self.dia is None:
            return self.accept_create(ctx, ies, seq, cause, want, addr, restarted)
        if g.fault("create-before-ccr"):
            # answered at once; the servers are asked after the answer has gone
            self.dia.soon.append((lambda _: self.dia.open(ctx, lambda ok: None), None))
            return self.accept_create(ctx, ies, seq, cause, want, addr, restarted)
        # the policy and charging servers are asked first; other Creates go on meanwhile
        later = Later()

        def answered(ok):
            if ok:
                later.done(self.accept_create(ctx, ies, seq, cause, want, addr, restarted))
            else:
                self.g.free(ctx)
                later.done(self.reject(CREATE_RESP, sgsn_teic, seq, CAUSE_NO_RESOURCES))
        self.dia.open(ctx, answered)
        return later

    def refuse_after_servers(self, ctx, sgsn_teic, seq, cause):
        """--diameter-first: a Create of a PDP type the APN does not serve asks
        the servers all the same and is rejected once they have answered; the
        sessions it opened end then (TS 29.212 4.5.7), unless rejected-sessions-kept,
        or with rejected-sessions-late=S S s after the rejection has gone.
        The addresses it took for the request go back to the pools."""
        g = self.g
        later = Later()

        def answered(ok):
            g.free(ctx)
            late = g.fault_int("rejected-sessions-late")
            if ok and late is not None:
                # slow-create holds the rejection back; the sessions end after it
                self.dia.at(time.time() + (g.fault_int("slow-create") or 0) + late, lambda: self.dia.close(ctx))
            elif ok and not g.fault("rejected-sessions-kept"):
                self.dia.close(ctx)
            later.done(self.reject(CREATE_RESP, sgsn_teic, seq, cause))
        self.dia.open(ctx, answered)
        return later

    def pool_full_cause(self):
        forced = self.g.fault_int("pool-full-cause")
        return CAUSE_ALL_ADDR_OCCUPIED if forced is None else forced

    def accept_create(self, ctx, ies, seq, cause, want, addr, restarted):
        g = self.g
        imsi, apn, sgsn_teic = ctx.imsi, ctx.apn, ctx.sgsn_teic
        g.count("contexts-created")
        log("create: imsi %s apn %s teic %08x teid %08x v4 %s v6 %s" % (
            imsi.hex(), apn.name, ctx.teic, ctx.teid,
            socket.inet_ntoa(ctx.v4) if ctx.v4 else "-",
            ipaddress.IPv6Address(ctx.v6) if ctx.v6 else "-"))
        eua_v = bytes([0xF1, want])
        v4, v6 = ctx.v4, ctx.v6
        if g.fault("eua-unspecified"):
            # 0.0.0.0 and the prefix ::/64, which name no address
            v4 = v4 and bytes(4)
            v6 = v6 and bytes(8) + v6[8:]
        if not g.fault("eua-no-address"):
            eua_v += (v4 or b"") + (v6 or b"")
        teic = ctx.teic if ctx.shown_teic is None else ctx.shown_teic
        teid = ctx.teid if ctx.shown_teid is None else ctx.shown_teid
        body = b"" if g.fault("create-no-cause") else ie(IE_CAUSE, bytes([cause]))
        body += ie(IE_REORDER, b"\xfe") + ie(IE_RECOVERY, bytes([g.recovery()]))
        if not g.fault("create-no-teid-data"):
            body += ie(IE_TEID_U, struct.pack("!I", teid))
        body += ie(IE_TEID_C, struct.pack("!I", teic)) + ie(IE_CHARGING_ID, struct.pack("!I", ctx.charging))
        eua_at = len(body)
        if not g.fault("no-eua"):
            body += ie(IE_EUA, eua_v)
        pco = answer_pco(g, first(ies, IE_PCO), ctx)
        if pco is not None:
            body += ie(IE_PCO, pco)
        own_c, own_u = self.gsn_addresses()
        body += ie(IE_GSN_ADDR, own_c) + ie(IE_GSN_ADDR, own_u) + ie(IE_QOS, ctx.qos)
        if g.fault("create-cut-in-element"):
            # cut in the middle of the End User Address, the header's length telling the cut size
            body = body[:eua_at + 4]
        if g.fault("recovery-kills-all") and restarted:
            # the new context goes with the old ones, before its Create is answered
            self.delete_from_network(ctx)
            return gtp_header(CREATE_RESP, self.hdr_teid(sgsn_teic), body, seq)
        if g.fault("recovery-kills-new") and restarted:
            resp = gtp_header(CREATE_RESP, self.hdr_teid(sgsn_teic), body, seq)
            self.send_c(resp, addr)
            self.delete_from_network(ctx)
            return None
        return gtp_header(CREATE_RESP, self.hdr_teid(sgsn_teic), body, seq)

    def gsn_addresses(self):
        """Our addresses for signalling and user traffic, as the answers name them"""
        other = self.g.fault("gsn-address")
        if other:
            return socket.inet_aton(other), socket.inet_aton(other)
        return socket.inet_aton(self.own_c), socket.inet_aton(self.own_u)

    def on_update(self, teid, seq, ies, addr):
        g = self.g
        nsapi = first(ies, IE_NSAPI)
        ctx = g.find(teid, g.by_teic, nsapi and nsapi[0] & 0x0F)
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
        body = b"" if g.fault("update-no-cause") else ie(IE_CAUSE, bytes([CAUSE_ACCEPTED]))
        body += ie(IE_RECOVERY, bytes([g.recovery()]))
        teic = ctx.teic if ctx.shown_teic is None else ctx.shown_teic
        teid = ctx.teid if ctx.shown_teid is None else ctx.shown_teid
        if not g.fault("update-no-teid-data"):
            body += ie(IE_TEID_U, struct.pack("!I", teid))
        body += ie(IE_TEID_C, struct.pack("!I", teic)) + ie(IE_CHARGING_ID, struct.pack("!I", ctx.charging))
        pco = answer_pco(g, first(ies, IE_PCO), ctx)
        if pco is not None:
            body += ie(IE_PCO, pco)
        own_c, own_u = self.gsn_addresses()
        body += ie(IE_GSN_ADDR, own_c) + ie(IE_GSN_ADDR, own_u) + ie(IE_QOS, ctx.qos)
        return gtp_header(UPDATE_RESP, self.hdr_teid(ctx.sgsn_teic), body, seq)

    def on_delete(self, teid, seq, ies, addr):
        g = self.g
        nsapi = first(ies, IE_NSAPI)
        ctx = g.find(teid, g.by_teic, nsapi and nsapi[0] & 0x0F)
        if ctx is None:
            # unknown context: answered on TEID 0 (TS 29.060 7.3.6)
            return self.reject(DELETE_RESP, 0, seq, CAUSE_NON_EXISTENT)
        forced = g.fault_int("delete-cause")
        if forced is not None and forced != CAUSE_ACCEPTED:
            return self.reject(DELETE_RESP, ctx.sgsn_teic, seq, forced)
        log("delete: teic %08x" % ctx.teic)
        self.g.free(ctx)
        resp = self.reject(DELETE_RESP, ctx.sgsn_teic, seq, CAUSE_ACCEPTED)
        if self.dia is None:
            return resp
        # answered once the policy and charging sessions are ended
        later = Later()
        self.dia.close(ctx, lambda: later.done(resp))
        return later

    def release(self, ctx):
        """The gateway's own end of a context: its policy and charging
        sessions end with it."""
        if self.dia is not None:
            self.dia.close(ctx)
        self.g.free(ctx)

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
            # spare bits 1, the indicator in the last bit
            body += ie(IE_TEARDOWN, b"\xfe" if g.fault("del-req-teardown-zero") else b"\xff")
        body += ie(IE_NSAPI, bytes([ctx.nsapi]))
        msg = gtp_header(DELETE_REQ, self.hdr_teid(ctx.sgsn_teic), body, g.own_req_seq(self.own_seq(), "delete"))
        dst = (ctx.sgsn_c, self.args.sgsn_gtpc_port)
        self.send_request(msg, dst)
        if g.fault("repeat-del-req"):
            self.send_request(gtp_header(DELETE_REQ, self.hdr_teid(ctx.sgsn_teic), body,
                                         g.own_req_seq(self.own_seq(), "delete")), dst)
        log("delete request to %s for teic %08x" % (dst, ctx.sgsn_teic))
        self.release(ctx)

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
            self.send_request(gtp_header(ECHO_REQ, 0, b"", g.own_req_seq(self.own_seq(), "echo")),
                              (t, self.args.sgsn_gtpc_port))
            g.count("echo-requests")
