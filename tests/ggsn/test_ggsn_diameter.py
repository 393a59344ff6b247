#!/usr/bin/env python3
"""The GGSN stand-in as the Diameter-driven gateway (--diameter), seen from
a policy server and a charging server of our own on SCTP (libusrsctp, raw
IP) in a private network namespace, and from an SGSN on GTP-C and GTP-U:
the capabilities exchange and watchdog answers, Creates whose Gx and Gy
exchanges are in flight at once, rejections that ask neither server,
requests that get no answer, CCR-TERMINATION on deletes of either side,
the reconnect timer, the gateway settings given on the command line, and
the Diameter-side misbehaviours. Beside it, with a fake socket layer, a
send that meets the link's close. Prints TAP lines."""

import os
import queue
import socket
import struct
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, HERE)
import test_ggsn_standin as sb  # noqa: E402
from test_ggsn_standin import expect, problem, report as tap  # noqa: E402

SUITE = "127.23.42.1"
GGSN = "127.0.0.1"          # the stand-in's GTP-C address, from which it connects

# AVP codes (RFC 6733, RFC 4006, TS 32.299)
SESSION, ORIGIN_HOST, RESULT, CC_REQ_NUM, CC_REQ_TYPE = 263, 264, 268, 415, 416
MSCC, GSU, CC_TOTAL, VALIDITY, USU, CC_INPUT, CC_OUTPUT = 456, 431, 421, 448, 446, 412, 414
REPORTING_REASON, VOLUME_THRESHOLD = 872, 869
SUBSCR, SUBSCR_TYPE, SUBSCR_DATA, CALLED_STATION, FRAMED_IP, FRAMED_PREFIX = 443, 450, 444, 30, 8, 97
DEST_REALM, DEST_HOST, RATING_GROUP, RSU = 283, 293, 432, 437
INITIAL, UPDATE, TERMINATION = 1, 2, 3
QUIET = 0.6


def waited(q, timeout):
    """The next item of the queue within timeout seconds, or None."""
    try:
        return q.get(timeout=timeout)
    except queue.Empty:
        return None


# --- a policy server and a charging server -------------------------------------------

class Peer:
    """Listens on Gx 3868 and Gy 3869, answers every CER, and queues every
    other message, each with the association it came on ("so"); the
    newest association of a link is the one in use. How each association
    ended is queued too: "closed" (a SHUTDOWN) or "reset" (an ABORT)."""

    def __init__(self, wire):
        self.w = wire
        self.so, self.readers = {}, {}
        self.accepted = {"gx": 0, "gy": 0}
        self.ends = {"gx": queue.Queue(), "gy": queue.Queue()}
        self.cers = {"gx": queue.Queue(), "gy": queue.Queue()}
        self.msgs = {"gx": queue.Queue(), "gy": queue.Queue()}
        # the octets of messages that do not parse, unanswered
        self.raw = {"gx": queue.Queue(), "gy": queue.Queue()}
        for link, port in (("gx", 3868), ("gy", 3869)):
            ls = wire.listen(SUITE, port)
            threading.Thread(target=self.accepting, args=(link, ls), daemon=True).start()

    def accepting(self, link, ls):
        while True:
            so = self.w.accept(ls)
            self.so[link] = so
            self.accepted[link] += 1
            stop = threading.Event()
            t = threading.Thread(target=self.reading, args=(link, so, stop), daemon=True)
            self.readers[so] = (t, stop)
            t.start()

    def reading(self, link, so, stop):
        import ctypes
        w, data = self.w, b""
        while not stop.is_set():
            n, chunk, flags, ppid = w.recv_once(so)
            if n < 0 and ctypes.get_errno() not in (w.EAGAIN, w.EINTR):
                self.ends[link].put((so, "reset"))
                return
            if n < 0:
                time.sleep(0.003)
                continue
            if n == 0:
                self.ends[link].put((so, "closed"))
                return
            if flags & w.MSG_NOTIFICATION:
                continue
            data += chunk
            if not flags & w.MSG_EOR:
                continue
            try:
                m = w.parse(data)
            except ValueError:
                self.raw[link].put(data)
                data = b""
                continue
            data = b""
            m["ppid"], m["at"], m["so"] = ppid, time.time(), so
            if m["cmd"] == 257 and m["flags"] & 0x80:
                w.send(so, w.message(0, 257, 0, m["hbh"], m["ete"], [
                    w.u32(268, 2001), w.text(264, "srv.localdomain"), w.text(296, "localdomain"),
                    w.address(257, SUITE), w.u32(266, 10415), w.text(269, "test", mandatory=False)]))
                self.cers[link].put(m)
            else:
                self.msgs[link].put(m)

    def cer(self, link, timeout):
        return waited(self.cers[link], timeout)

    def ended(self, link, timeout=3.0):
        """(association, how) of the next association of the link that ended."""
        return waited(self.ends[link], timeout)

    def broken(self, link, timeout=3.0):
        return waited(self.raw[link], timeout)

    def next(self, link, timeout=3.0):
        return waited(self.msgs[link], timeout)

    def ccrs(self, link, count, timeout=5.0):
        out, end = [], time.time() + timeout
        while len(out) < count and time.time() < end:
            m = self.next(link, end - time.time())
            if m is not None:
                out.append(m)
        return out

    def quiet(self, timeout=QUIET):
        """Whatever arrives on either link within the time: best nothing."""
        time.sleep(timeout)
        return [(link, rtype(m)) for link in ("gx", "gy") for m in self.drain(link)]

    def drain(self, link):
        out = []
        while True:
            try:
                out.append(self.msgs[link].get_nowait())
            except queue.Empty:
                break
        while self.broken(link, 0) is not None:
            pass
        while self.ended(link, 0) is not None:
            pass
        return out

    def answer(self, link, m, result=2001, mscc=None):
        w = self.w
        avps = [w.text(SESSION, w.first(m["avps"], SESSION)), w.u32(RESULT, result),
                w.text(ORIGIN_HOST, "srv.localdomain"), w.text(296, "localdomain"),
                w.u32(258, 16777238 if link == "gx" else 4), w.u32(CC_REQ_TYPE, rtype(m)),
                w.u32(CC_REQ_NUM, w.first_u32(m["avps"], CC_REQ_NUM))]
        if mscc is not None:
            avps.append(w.group(MSCC, mscc))
        w.send(self.so[link], w.message(0x40, 272, m["app"], m["hbh"], m["ete"], avps))

    def abort(self, link):
        so = self.so.pop(link)
        t, stop = self.readers.pop(so)
        stop.set()
        t.join(2)
        self.w.abort(so)


def rtype(m):
    import diameter_wire as w
    return w.first_u32(m["avps"], CC_REQ_TYPE)


def sid(m):
    import diameter_wire as w
    return w.first(m["avps"], SESSION)


def grant(w, validity, total, threshold=None):
    out = [w.u32(VALIDITY, validity), w.group(GSU, [w.u64(CC_TOTAL, total)])]
    if threshold is not None:
        out.append(w.u32(VOLUME_THRESHOLD, threshold, vendor=w.VENDOR_3GPP))
    return out


def mscc_of(w, m):
    return w.parse_avps(w.first(m["avps"], MSCC) or b"")


# --- the stand-in and its SGSN ----------------------------------------------------------

class Gateway:
    """The stand-in with --diameter, its SGSN sockets, and the peer."""

    def __init__(self, peer, *extra):
        self.sb, self.peer = sb, peer
        self.s = sb.Standin("--diameter", SUITE, *extra)
        self.cers = {link: peer.cer(link, 10.0) for link in ("gx", "gy")}
        time.sleep(0.2)
        if None in self.cers.values():
            raise RuntimeError("no CER on both links")

    def ctx(self, **kw):
        return self.sb.Ctx(self.s, **kw)

    def create_sent(self, ctx):
        self.s.request(16, 0, ctx.create_body())

    def responses(self, count, timeout=5.0, types=(17,)):
        out, end = [], time.time() + timeout
        while len(out) < count and time.time() < end:
            m = self.s.recv(self.s.c, max(0.01, end - time.time()))
            if m is not None and m["type"] in types:
                m["ies"] = self.sb.ies(m["body"])
                cause = self.sb.get(m["ies"], 1)
                m["cause"] = cause and cause[0]
                out.append(m)
        return out

    def active(self, **kw):
        """A context accepted after Gx and Gy initial requests, answered."""
        ctx = self.ctx(**kw)
        self.create_sent(ctx)
        p = self.peer
        gx = p.next("gx")
        expect(gx is not None and rtype(gx) == INITIAL, "no Gx initial request")
        p.answer("gx", gx)
        gy = p.next("gy")
        expect(gy is not None and rtype(gy) == INITIAL, "no Gy initial request")
        p.answer("gy", gy, mscc=self.grant_for_initial)
        r = self.responses(1)
        expect(r and r[0]["cause"] == 128, "Create response %r" % (r and r[0]["cause"]))
        el = r[0]["ies"]
        ctx.r_teic = struct.unpack("!I", self.sb.get(el, 17))[0]
        ctx.r_teid = struct.unpack("!I", self.sb.get(el, 16))[0]
        eua = self.sb.get(el, 128)
        ctx.v4 = eua[2:6] if eua and eua[1] == 0x21 else None
        p4 = self.sb.get(el, 132)
        ctx.pco_neg = self.sb.unpco(p4) if p4 else None
        ctx.gx_sid, ctx.gy_sid = sid(gx), sid(gy)
        return ctx

    grant_for_initial = None

    def stop(self):
        self.s.stop()
        for link in ("gx", "gy"):
            self.peer.drain(link)


def subscriptions(w, m):
    """(type, data) of each Subscription-Id of a request, in order"""
    return [(w.first_u32(w.parse_avps(d), SUBSCR_TYPE), w.first(w.parse_avps(d), SUBSCR_DATA))
            for code, _, d in m["avps"] if code == SUBSCR]


def imsi_of(ctx):
    import ggsn_diameter
    return ggsn_diameter.tbcd(ctx.imsi).encode()


def codes(m):
    return [code for code, _, _ in m["avps"]]


INITIAL_SHAPES = [
    # fault, link, what its CCR-INITIAL is then (w, message, context); Gx is answered first for Gy
    ("gx-ccr-i=bare", "gx", lambda w, m, c: len(m["avps"]) == 7),
    ("gx-ccr-i=other-imsi", "gx", lambda w, m, c: subscriptions(w, m)[0][1] not in (None, imsi_of(c))),
    ("gx-ccr-i=no-msisdn", "gx", lambda w, m, c: [t for t, _ in subscriptions(w, m)] == [1]),
    ("gx-ccr-i=other-apn", "gx", lambda w, m, c: w.first(m["avps"], CALLED_STATION) == b"elsewhere"),
    ("app-id-swapped=gx", "gx", lambda w, m, c: m["app"] == 4),
    ("app-id-swapped=gy", "gy", lambda w, m, c: m["app"] == 16777238),
    ("gx-dest-realm=wrong.example", "gx", lambda w, m, c: w.first(m["avps"], DEST_REALM) == b"wrong.example"),
    ("gx-origin-host=someone.else", "gx", lambda w, m, c: w.first(m["avps"], ORIGIN_HOST) == b"someone.else"),
    ("subscription-id-type=9", "gx", lambda w, m, c: subscriptions(w, m)[0] == (9, imsi_of(c))),
    ("session-id-not-first", "gx", lambda w, m, c: codes(m)[2] == SESSION and codes(m)[0] != SESSION),
    ("ccr-avp-twice=type", "gx", lambda w, m, c: codes(m).count(CC_REQ_TYPE) == 2),
    ("ccr-avp-twice=number", "gy", lambda w, m, c: codes(m).count(CC_REQ_NUM) == 2),
    ("ccr-reserved-flag", "gx", lambda w, m, c: m["flags"] == 0xC8),
    ("unknown-m-avp=gx", "gx", lambda w, m, c: 4242 in codes(m)),
    ("unknown-m-avp=gy", "gy", lambda w, m, c: 4242 in codes(m)),
    ("gy-rating-group=7", "gy", lambda w, m, c: w.first_u32(mscc_of(w, m), RATING_GROUP) == 7),
]


def t_initial_shapes(g):
    """Shows what each switch makes of a CCR-INITIAL; the Create is answered as ever."""
    p, w = g.peer, g.peer.w
    for fault, link, fine in INITIAL_SHAPES:
        g.s.control("set " + fault)
        ctx = g.ctx()
        g.create_sent(ctx)
        m = p.next("gx")
        if link == "gy":
            p.answer("gx", m)
            m = p.next("gy")
        expect(m is not None and rtype(m) == INITIAL and fine(w, m, ctx), "%s: %s CCR-INITIAL %r" % (fault, link, m))
        p.answer(link, m)
        if link == "gx":
            p.answer("gy", p.next("gy"))
        r = g.responses(1)
        expect(r and r[0]["cause"] == 128, "%s: Create response %r" % (fault, r and r[0]["cause"]))
        g.s.control("unset " + fault.split("=")[0])


def t_initial_addresses(g):
    """gx-ccr-i=other-address, other-prefix: a Framed-IP-Address or
    Framed-IPv6-Prefix that is not the context's; without them, the context's."""
    import ipaddress
    w = g.peer.w
    for fault, pdp, apn_name in ((None, 0x21, "internet"), ("other-address", 0x21, "internet"),
                                 (None, 0x57, "inet6"), ("other-prefix", 0x57, "inet6")):
        if fault:
            g.s.control("set gx-ccr-i=" + fault)
        ctx = g.ctx(pdp=pdp, apn_name=apn_name)
        g.create_sent(ctx)
        gx = g.peer.next("gx")
        g.peer.answer("gx", gx)
        g.peer.answer("gy", g.peer.next("gy"))
        r = g.responses(1)
        eua = g.sb.get(r[0]["ies"], 128)
        if pdp == 0x21:
            named, own = w.first(gx["avps"], FRAMED_IP), eua[2:6]
        else:
            prefix = w.first(gx["avps"], FRAMED_PREFIX)
            expect(prefix[:2] == b"\0\x40", "%s: prefix length %r" % (fault, prefix[:2]))
            named, own = prefix[2:], eua[2:10]
        expect((named == own) == (fault is None), "%s: %r named, the context's %r" % (
            fault, ipaddress.ip_address(named + bytes(16 - len(named)) if len(named) > 4 else named), own))
        g.s.control("unset gx-ccr-i")


def t_session_faults(g):
    """ccr-session-id, ccr-number-zero: the termination of a context with
    another Session-Id or number than its session's."""
    p = g.peer
    other = g.active()
    # "other" first: the newest session of another context is then that of other
    for fault in ("ccr-session-id=other", "ccr-session-id=new", "ccr-number-zero"):
        ctx = g.active()
        g.s.control("set " + fault)
        g.s.request(20, ctx.r_teic, g.sb.tv(19, b"\xff") + g.sb.tv(20, bytes([ctx.nsapi])))
        gx = p.next("gx")
        got = (sid(gx), p.w.first_u32(gx["avps"], CC_REQ_NUM))
        want = {"ccr-session-id=new": lambda: got[0] not in (ctx.gx_sid, other.gx_sid) and got[1] == 1,
                "ccr-session-id=other": lambda: got[0] == other.gx_sid,
                "ccr-number-zero": lambda: got == (ctx.gx_sid, 0)}[fault]
        expect(want(), "%s: Gx termination with %r" % (fault, got))
        p.answer("gx", gx)
        p.answer("gy", p.next("gy"))
        g.responses(1, types=(21,))
        g.s.control("unset " + fault.split("=")[0])


def t_termination_first(g):
    """ccr-t-before-ccr-i=gx: a Create first ends a session never opened."""
    p = g.peer
    g.s.control("set ccr-t-before-ccr-i=gx")
    g.create_sent(g.ctx())
    first, then = p.next("gx"), p.next("gx")
    expect(first and rtype(first) == TERMINATION and then and rtype(then) == INITIAL and sid(first) != sid(then),
           "requests %r, %r" % (first and rtype(first), then and rtype(then)))


def t_create_before_ccr(g):
    """create-before-ccr: the Create is accepted before any Gx request."""
    p = g.peer
    g.s.control("set create-before-ccr")
    g.create_sent(g.ctx())
    r = g.responses(1)
    expect(r and r[0]["cause"] == 128, "Create response %r" % (r and r[0]["cause"]))
    expect(p.msgs["gx"].empty(), "a Gx request before the response")
    gx = p.next("gx")
    expect(gx and rtype(gx) == INITIAL, "no Gx request after the response")


def t_early_end(g):
    """early-ccr-t: the session of a context that lives ends right after
    its Create is answered, or S s later."""
    p = g.peer
    for fault, link, after in (("early-ccr-t=gx", "gx", 0.0), ("early-ccr-t=gy:1", "gy", 1.0)):
        g.s.control("set " + fault)
        ctx = g.active()
        start = time.time()
        m = p.next(link, 3.0)
        took = time.time() - start
        expect(m and rtype(m) == TERMINATION and sid(m) == (ctx.gx_sid if link == "gx" else ctx.gy_sid),
               "%s: %r" % (fault, m and rtype(m)))
        expect(after <= took + 0.1 and took < after + 0.8, "%s: after %.1f s" % (fault, took))
        g.s.control("unset early-ccr-t")


def t_extra_mscc(g):
    """gy-extra-mscc: another rating group's credit control in an update,
    ahead (request) or behind (usage) the context's own."""
    p, w = g.peer, g.peer.w
    for fault in ("request", "usage"):
        g.s.control("set gy-extra-mscc=" + fault)
        g.grant_for_initial = grant(w, 1, 100000)
        g.active(pco_value=g.sb.pco((0x000D, b"")))
        m = p.next("gy", 3.0)
        expect(m and rtype(m) == UPDATE, "%s: no update" % fault)
        msccs = [w.parse_avps(d) for code, _, d in m["avps"] if code == MSCC]
        groups = [w.first_u32(c, RATING_GROUP) for c in msccs]
        extra = msccs[groups.index(99)] if 99 in groups else []
        if fault == "request":
            ok = groups == [99, None] and w.first(extra, RSU) is not None and w.first(extra, USU) is None
        else:
            used = w.parse_avps(w.first(extra, USU) or b"")
            ok = groups == [None, 99] and w.first_uint(used, CC_INPUT) == 10 ** 9
        expect(ok, "%s: rating groups %r" % (fault, groups))
        g.s.control("reset")
        g.s.drain()
        p.drain("gy")


def t_ask_first(g):
    """--diameter-first: a Create of a PDP type the APN does not serve asks
    Gx and Gy, then ends both sessions and is rejected (220); with
    rejected-sessions-kept the sessions stay, with rejected-sessions-late
    they end later."""
    p = g.peer
    for fault, ends in ((None, {("gx", TERMINATION), ("gy", TERMINATION)}), ("rejected-sessions-kept", set())):
        if fault:
            g.s.control("set " + fault)
        g.create_sent(g.ctx(apn_name="internet", pdp=0x57))
        gx = p.next("gx")
        expect(gx and rtype(gx) == INITIAL, "%s: no Gx request" % fault)
        p.answer("gx", gx)
        gy = p.next("gy")
        expect(gy and rtype(gy) == INITIAL, "%s: no Gy request" % fault)
        p.answer("gy", gy)
        got = set(p.quiet(1.0))
        r = g.responses(1)
        expect(r and r[0]["cause"] == 220, "%s: Create response %r" % (fault, r and r[0]["cause"]))
        expect(got == ends, "%s: requests %r" % (fault, got))
        if fault:
            g.s.control("unset " + fault)
    # with rejected-sessions-late=1 they end a second after the rejection
    g.s.control("set rejected-sessions-late=1")
    g.create_sent(g.ctx(apn_name="internet", pdp=0x57))
    for link in ("gx", "gy"):
        m = p.next(link)
        expect(m and rtype(m) == INITIAL, "rejected-sessions-late: no %s request" % link)
        p.answer(link, m)
    r = g.responses(1)
    expect(r and r[0]["cause"] == 220, "rejected-sessions-late: Create response %r" % (r and r[0]["cause"]))
    early = set(p.quiet(0.5))
    expect(early == set(), "rejected-sessions-late: requests %r within 0.5 s of the rejection" % early)
    got = set(p.quiet(1.0))
    expect(got == {("gx", TERMINATION), ("gy", TERMINATION)},
           "rejected-sessions-late: requests %r 0.5 to 1.5 s after the rejection" % got)


def run(g, name, fn):
    tap(name, problem(fn, g))
    g.grant_for_initial = None
    g.s.control("reset")
    time.sleep(0.1)
    g.s.drain()
    for link in ("gx", "gy"):
        g.peer.drain(link)


# --- cases -------------------------------------------------------------------------------

def t_concurrent(g):
    """Fifty Creates at once: all fifty Gx requests come before any is
    answered, then all Gy requests, then all responses."""
    p, n = g.peer, 50
    ctxs = [g.ctx() for _ in range(n)]
    for c in ctxs:
        g.create_sent(c)
    gx = p.ccrs("gx", n)
    expect(len(gx) == n, "%d Gx initial requests in flight, not %d" % (len(gx), n))
    expect(p.quiet(0.2) == [], "Gy before Gx is answered")
    for m in gx:
        p.answer("gx", m)
    gy = p.ccrs("gy", n)
    expect(len(gy) == n and all(rtype(m) == INITIAL for m in gy), "%d Gy initial requests" % len(gy))
    expect(g.responses(1, 0.2) == [], "a Create answered before its Gy request")
    for m in reversed(gy):
        p.answer("gy", m)
    r = g.responses(n)
    expect(len(r) == n and all(m["cause"] == 128 for m in r), "%d responses %r" % (len(r), [m["cause"] for m in r]))
    expect({m["teid"] for m in r} == {c.teic for c in ctxs}, "responses on other TEIDs")


REJECTIONS = [
    # what the gateway rejects on its own: (label, Ctx arguments, fault or None, cause)
    ("unknown APN", {"apn_name": "nowhere"}, None, 219),
    ("PDP type the APN does not serve", {"apn_name": "internet", "pdp": 0x57}, None, 220),
    ("address pool exhausted", {}, "pool-size=0", 211),
    ("the gateway's own rejection cause", {}, "create-cause=199", 199),
]


def t_rejections(g):
    for label, kw, fault, cause in REJECTIONS:
        if fault:
            g.s.control("set " + fault)
        g.create_sent(g.ctx(**kw))
        r = g.responses(1)
        expect(r and r[0]["cause"] == cause, "%s: cause %r" % (label, r and r[0]["cause"]))
        left = g.peer.quiet()
        expect(left == [], "%s: Diameter requests %r" % (label, left))
        if fault:
            g.s.control("unset " + fault.split("=")[0])


def no_answer(g, link):
    """A Create whose request on the link is not answered within Tx (1 s)."""
    p = g.peer
    g.create_sent(g.ctx())
    gx = p.next("gx")
    if link == "gy":
        p.answer("gx", gx)
        expect(p.next("gy") is not None, "no Gy initial request")
    start = time.time()
    r = g.responses(1, 4.0)
    took = time.time() - start
    expect(r and r[0]["cause"] == 199, "response %r" % (r and r[0]["cause"]))
    expect(took >= 0.7, "rejected after %.1f s, before Tx" % took)
    return p.quiet()


def t_no_gx_answer(g):
    left = no_answer(g, "gx")
    expect(left == [], "requests after the unanswered Gx one: %r" % left)


def t_no_gy_answer(g):
    # the policy session that was opened ends; the charging one never opened
    left = no_answer(g, "gy")
    expect(left == [("gx", TERMINATION)], "requests after the unanswered Gy one: %r" % left)


def t_gx_refused(g):
    p = g.peer
    g.create_sent(g.ctx())
    p.answer("gx", p.next("gx"), result=5030)        # DIAMETER_USER_UNKNOWN
    r = g.responses(1)
    expect(r and r[0]["cause"] == 199, "response %r" % (r and r[0]["cause"]))
    expect(p.quiet() == [], "requests after the refusal")


def t_malformed_grant(g):
    """A Gy answer whose credit-control group does not decode is a failed
    answer: the Create is rejected, and the next one is served."""
    p, w = g.peer, g.peer.w
    g.create_sent(g.ctx())
    p.answer("gx", p.next("gx"))
    # an AVP inside the group claims more octets than there are
    p.answer("gy", p.next("gy"), mscc=[w.u32(VALIDITY, 2)[:5] + b"\0\0\x40" + w.u32(VALIDITY, 2)[8:]])
    r = g.responses(1)
    expect(r and r[0]["cause"] == 199, "response %r" % (r and r[0]["cause"]))
    expect(p.quiet() == [("gx", TERMINATION)], "the Gx session does not end")
    g.active()


def t_retransmitted_create(g):
    """A Create sent again while its answers are awaited starts nothing
    new; sent again after its response, it gets that response again."""
    p = g.peer
    ctx = g.ctx()
    data = g.s.request(16, 0, ctx.create_body())
    gx = p.next("gx")
    g.s.c.sendto(data, g.s.gtpc)
    expect(p.quiet() == [], "a second exchange for the retransmission")
    p.answer("gx", gx)
    p.answer("gy", p.next("gy"))
    r = g.responses(2, 1.0)
    expect(len(r) == 1 and r[0]["cause"] == 128, "responses %r" % [m["cause"] for m in r])
    g.s.c.sendto(data, g.s.gtpc)
    again = g.responses(1)
    expect(again and again[0]["body"] == r[0]["body"], "the response is not sent again")
    expect(p.quiet() == [], "Diameter requests for the retransmission")


def t_replaced(g):
    """A new Create for the same IMSI and NSAPI replaces the context: the
    old one's sessions end."""
    p = g.peer
    old = g.active()
    new = g.ctx()
    new.imsi, new.nsapi = old.imsi, old.nsapi
    g.create_sent(new)
    got = {(link, rtype(m), sid(m)) for link, n in (("gx", 2), ("gy", 1)) for m in p.ccrs(link, n, 3.0)}
    expect({("gx", TERMINATION, old.gx_sid), ("gy", TERMINATION, old.gy_sid)} <= got, "requests %r" % got)


def t_delete(g):
    """An SGSN's Delete: Gx and Gy termination at once, the Delete answered
    after both answers."""
    p = g.peer
    ctx = g.active()
    g.s.request(20, ctx.r_teic, g.sb.tv(19, b"\xff") + g.sb.tv(20, bytes([ctx.nsapi])))
    gx, gy = p.next("gx"), p.next("gy")
    expect(gx and rtype(gx) == TERMINATION and sid(gx) == ctx.gx_sid, "Gx termination %r" % (gx and rtype(gx)))
    expect(gy and rtype(gy) == TERMINATION and sid(gy) == ctx.gy_sid, "Gy termination %r" % (gy and rtype(gy)))
    reason = g.peer.w.first_u32(mscc_of(p.w, gy), REPORTING_REASON)
    expect(reason == 2, "Gy final report reason %r" % reason)
    expect(g.responses(1, 0.3, types=(21,)) == [], "Delete answered before its terminations")
    p.answer("gx", gx)
    p.answer("gy", gy)
    r = g.responses(1, types=(21,))
    expect(r and r[0]["cause"] == 128 and r[0]["teid"] == ctx.teic, "Delete response %r" % r)
    expect(p.quiet() == [], "more requests")


def restart_in_create(g, ctx):
    g.s.restart = (g.s.restart + 1) & 0xFF
    new = g.ctx()
    g.create_sent(new)
    return new


def restart_in_echo(g, ctx):
    m = g.s.recv(g.s.c, 3.0)
    expect(m is not None and m["type"] == 1, "no echo request: %r" % m)
    g.s.c.sendto(g.sb.gtp(2, 0, g.sb.tv(14, bytes([(g.s.restart + 1) & 0xFF])), m["seq"]), g.s.gtpc)
    return None


def network_delete(g, trigger):
    """The gateway's own Delete request after an SGSN restart ends the old
    context's Gx and Gy sessions; a new context is asked for as usual."""
    p = g.peer
    old = g.active()
    new = trigger(g, old)
    dreq = [m for m in g.responses(1, 3.0, types=(20,))]
    expect(dreq and dreq[0]["teid"] == old.teic, "no Delete request for the old context")
    got = {(link, rtype(m), sid(m)) for link, n in (("gx", 2 if new else 1), ("gy", 1)) for m in p.ccrs(link, n, 3.0)}
    want = {("gx", TERMINATION, old.gx_sid), ("gy", TERMINATION, old.gy_sid)}
    expect(want <= got, "terminations %r" % got)
    if new is not None:
        expect(("gx", INITIAL) in {(link, t) for link, t, _ in got}, "no Gx request for the new context")


TRIGGERS = [("an SGSN restart seen in a Create", restart_in_create),
            ("an SGSN restart seen in an echo response", restart_in_echo)]


def t_network_delete(g, which):
    network_delete(g, dict(TRIGGERS)[which])


NO_CCR_T = [
    # fault, links with a termination request
    ("no-ccr-t=gx", {"gy"}),
    ("no-ccr-t=gy", {"gx"}),
    ("no-ccr-t", set()),
]


def t_no_ccr_t(g):
    p = g.peer
    for fault, links in NO_CCR_T:
        ctx = g.active()
        g.s.control("set " + fault)
        g.s.request(20, ctx.r_teic, g.sb.tv(19, b"\xff") + g.sb.tv(20, bytes([ctx.nsapi])))
        got = set()
        for link in ("gx", "gy"):
            m = p.next(link, 0.8)
            if m is not None:
                got.add(link)
                p.answer(link, m)
        expect(got == links, "%s: terminations on %r" % (fault, sorted(got)))
        r = g.responses(1, types=(21,))
        expect(r and r[0]["cause"] == 128, "%s: Delete response %r" % (fault, r))
        g.s.control("unset no-ccr-t")


QUOTA = [
    # fault, 3GPP-Reporting-Reason of the first update after 300 octets uplink
    (None, 0),                       # THRESHOLD
    ("gy-quota-overrun", 4),         # VALIDITY_TIME
]


def t_quota(g):
    """A grant of 400 octets with a threshold of 200, valid 2 s: 300 octets
    uplink cross the threshold at once, unless the quota is not watched."""
    p, w = g.peer, g.peer.w
    for fault, reason in QUOTA:
        if fault:
            g.s.control("set " + fault)
        g.grant_for_initial = grant(w, 2, 400, 200)
        ctx = g.active(pco_value=g.sb.pco((0x000D, b"")))
        start = time.time()
        ctx.send(g.sb.echo4(ctx.v4, ctx.dns4(), data=b"x" * 272))
        m = p.next("gy", 4.0)
        expect(m is not None and rtype(m) == UPDATE, "%s: no update" % fault)
        inner = mscc_of(w, m)
        got = w.first_u32(inner, REPORTING_REASON)
        used = w.parse_avps(w.first(inner, USU) or b"")
        expect(got == reason, "%s: reason %r after %.1f s" % (fault, got, time.time() - start))
        expect(w.first_uint(used, CC_INPUT) == 300, "%s: input octets %r" % (fault, w.first_uint(used, CC_INPUT)))
        g.s.control("reset")
        g.s.drain()
        p.drain("gy")


def t_txseq_echo(g):
    """--gpdu-txseq and --echo-interval stand for the gateway's own
    configuration, no VTY needed."""
    ctx = g.active(pco_value=g.sb.pco((0x000D, b"")))
    ctx.send(g.sb.echo4(ctx.v4, ctx.dns4()))
    m = g.s.recv(g.s.u)
    expect(m is not None and m["seq"] is not None, "G-PDU without a sequence number: %r" % m)
    e = g.s.recv(g.s.c, 3.0)
    expect(e is not None and e["type"] == 1, "no echo request: %r" % e)


def reconnect_after(g, link, at_least, at_most):
    p = g.peer
    while p.cer(link, 0) is not None:
        pass
    p.abort(link)
    start = time.time()
    m = p.cer(link, at_most)
    took = time.time() - start
    expect(m is not None, "no CER within %.0f s" % at_most)
    expect(took >= at_least, "CER after %.1f s, before %.1f s" % (took, at_least))


def t_reconnect(g):
    # started with --diameter-tc 2
    reconnect_after(g, "gy", 1.8, 15.0)


def t_slow_reconnect(g):
    g.s.control("set slow-reconnect=5")
    reconnect_after(g, "gx", 4.8, 20.0)


def t_no_cer(g):
    """no-cer set while running: the next association of that link has no
    capabilities exchange; once it is unset, the one after has."""
    p = g.peer
    g.s.control("set no-cer=gy")
    p.abort("gy")
    end = time.time() + 10.0
    while "gy" not in p.so and time.time() < end:
        time.sleep(0.05)
    expect("gy" in p.so, "no new association")
    expect(p.cer("gy", 3.0) is None, "a CER all the same")
    g.s.control("unset no-cer")
    reconnect_after(g, "gy", 1.8, 15.0)


def t_repeat_cer(g):
    """repeat-cer: a second CER on the association once the first is answered."""
    g.s.control("set repeat-cer=gy")
    reconnect_after(g, "gy", 1.8, 15.0)
    expect(g.peer.cer("gy", 3.0) is not None, "no second CER")
    expect(g.peer.cer("gy", QUIET) is None, "a third CER")


def t_cer_dwr(g):
    """CER contents on both links, and watchdog answers."""
    p, w = g.peer, g.peer.w
    for link, m in g.cers.items():
        a = m["avps"]
        expect(m["ppid"] == 46 and m["flags"] & 0x80, "%s: ppid %d flags %02x" % (link, m["ppid"], m["flags"]))
        expect(w.first(a, 264) == b"ggsn.localdomain" and w.first(a, 296) == b"localdomain", link + ": origin")
        expect(w.first(a, 257) == b"\0\1" + socket.inet_aton(GGSN), "%s: Host-IP-Address %r" % (link, w.first(a, 257)))
        if link == "gx":
            vsai = w.first(a, 260)
            inner = w.parse_avps(vsai) if vsai else []
            expect((w.first_u32(inner, 266), w.first_u32(inner, 258)) == (10415, 16777238),
                   "Gx Vendor-Specific-Application-Id %r" % inner)
        else:
            expect(w.first_u32(a, 258) == 4, "Gy Auth-Application-Id %r" % w.first_u32(a, 258))
    for link in ("gx", "gy"):
        w.send(p.so[link], w.message(0x80, 280, 0, 0x1234, 0x5678, [
            w.text(264, "srv.localdomain"), w.text(296, "localdomain")]))
        got = p.next(link)
        expect(got and got["cmd"] == 280 and not got["flags"] & 0x80 and (got["hbh"], got["ete"]) == (0x1234, 0x5678)
               and w.first_u32(got["avps"], 268) == 2001, "%s DWA %r" % (link, got))


def new_association(g, link):
    """The link's association aborted: the octets of the CER on the next one."""
    p = g.peer
    while p.cer(link, 0) is not None or p.broken(link, 0) is not None:
        pass
    p.abort(link)
    end = time.time() + 10.0
    while time.time() < end:
        m = p.cer(link, 0.05)
        if m is not None:
            return m
        raw = p.broken(link, 0.05)
        if raw is not None:
            return raw
    raise AssertionError("no CER on a new %s association" % link)


def t_broken_cer(g):
    """cer-length, cer-truncated, cer-origin-host-octets: the next CER of
    that link so broken, the rest of it as ever; once unset, a good one."""
    w = g.peer.w
    raw = new_association(g, "gx")
    expect(isinstance(raw, dict), "the good CER does not parse")
    good = w.message(raw["flags"], raw["cmd"], raw["app"], raw["hbh"], raw["ete"], [])
    cases = [
        ("cer-length=gy", lambda b: b[1:4] == b"\xff\xff\xff" and w.parse(b[:1] + len(b).to_bytes(3, "big") + b[4:])),
        ("cer-truncated=gy", lambda b: int.from_bytes(b[1:4], "big") == len(b) + 8),
        ("cer-origin-host-octets=gx", lambda b: w.first(b["avps"], 264) == b"\xff" * 16),
    ]
    for fault, fine in cases:
        link = fault.split("=")[1]
        g.s.control("set " + fault)
        got = new_association(g, link)
        got_octets = got if isinstance(got, bytes) else None
        expect(got is not None and fine(got), "%s: CER %r" % (fault, got))
        if got_octets is not None:
            expect(got_octets[4:8] == good[4:8], "%s: not a CER: %r" % (fault, got_octets[:20]))
        g.s.control("unset " + fault.split("=")[0])
    # the one after is a good one again
    for link in ("gx", "gy"):
        expect(isinstance(new_association(g, link), dict), "%s: no good CER after the faults" % link)


def t_no_connect(g):
    """no-connect: a lost link is not connected again; once unset, it is."""
    p = g.peer
    g.s.control("set no-connect=gy")
    before = p.accepted["gy"]
    p.abort("gy")
    time.sleep(3.0)
    expect(p.accepted["gy"] == before, "connected all the same")
    g.s.control("unset no-connect")
    expect(p.cer("gy", 10.0) is not None, "not connected once unset")


def vsai_app(w, m):
    vsai = w.first(m["avps"], 260)
    inner = w.parse_avps(vsai) if vsai else []
    return w.first_u32(inner, 266), w.first_u32(inner, 258)


def t_cer_no_common_app(g):
    """cer-no-common-app: the CER announces S6a instead of Gx, and nothing else."""
    w = g.peer.w
    g.s.control("set cer-no-common-app=gx")
    m = new_association(g, "gx")
    expect(isinstance(m, dict) and vsai_app(w, m) == (10415, 16777251) and w.first(m["avps"], 258) is None,
           "CER %r" % m)
    g.s.control("unset cer-no-common-app")
    m = new_association(g, "gx")
    expect(isinstance(m, dict) and vsai_app(w, m) == (10415, 16777238), "CER once unset %r" % m)


def t_second_assoc(g):
    """assoc-without-cer, second-cer-assoc: once the link is up, a second
    association beside it, without a CER carrying the requests, or with a
    CER of its own while the requests stay on the first."""
    p = g.peer
    for fault, with_cer in (("assoc-without-cer", False), ("second-cer-assoc", True)):
        g.s.control("set %s=gx" % fault)
        first = new_association(g, "gx")["so"]
        end = time.time() + 5.0
        while p.so["gx"] == first and time.time() < end:
            time.sleep(0.05)
        second = p.so["gx"]
        expect(second != first, "%s: no second association" % fault)
        cer = p.cer("gx", 1.0)
        expect((cer is not None and cer["so"] == second) == with_cer, "%s: CER on the second: %r" % (fault, cer))
        g.create_sent(g.ctx())
        m = p.next("gx")
        expect(m is not None and rtype(m) == INITIAL, "%s: no Gx initial request" % fault)
        expect(m["so"] == (first if with_cer else second), "%s: the request on the other association" % fault)
        p.answer("gx", m)
        p.answer("gy", p.next("gy"))
        r = g.responses(1)
        expect(r and r[0]["cause"] == 128, "%s: Create response %r" % (fault, r and r[0]["cause"]))
        g.s.control("unset " + fault)
        # both go; the link comes up again on one
        p.abort("gx")
        p.so["gx"] = first
        p.abort("gx")
        expect(p.cer("gx", 10.0) is not None, "%s: not connected again" % fault)
        # up once the CEA is read
        time.sleep(QUIET)


LINK_ENDS = [
    # fault, how the peer sees the association end
    ("link-abort", "reset"),
    ("link-shutdown", "closed"),
    ("dpr", "closed"),
]


def t_link_ends(g):
    """link-abort, link-shutdown, dpr: once a Gx CCR-INITIAL is answered,
    the association ends so (after the DPA, for a DPR), and the link is
    connected again."""
    p, w = g.peer, g.peer.w
    for fault, how in LINK_ENDS:
        while p.cer("gx", 0) is not None or p.ended("gx", 0) is not None:
            pass
        g.s.control("set %s=gx" % fault)
        so = p.so["gx"]
        g.active()
        if fault == "dpr":
            m = p.next("gx")
            expect(m is not None and m["cmd"] == 282 and m["flags"] & 0x80 and w.first_u32(m["avps"], 273) == 0
                   and w.first(m["avps"], 264) == b"ggsn.localdomain", "no DPR: %r" % m)
            w.send(m["so"], w.message(0, 282, 0, m["hbh"], m["ete"], [
                w.u32(268, 2001), w.text(264, "srv.localdomain"), w.text(296, "localdomain")]))
        end = p.ended("gx", 8.0)
        expect(end == (so, how), "%s: the association ended %r, not %s" % (fault, end and end[1], how))
        g.s.control("unset " + fault)
        expect(p.cer("gx", 10.0) is not None, "%s: not connected again" % fault)
        time.sleep(QUIET)


def t_ccr_avp_overrun(g):
    """ccr-avp-overrun: the Gx CCR-INITIAL ends with an AVP that claims 16 MB;
    the message length counts only what is sent."""
    p, w = g.peer, g.peer.w
    g.s.control("set ccr-avp-overrun=gx")
    g.create_sent(g.ctx())
    raw = p.broken("gx")
    expect(raw is not None, "no broken request")
    expect(int.from_bytes(raw[1:4], "big") == len(raw), "message length %d of %d" % (int.from_bytes(raw[1:4], "big"), len(raw)))
    expect(raw[-12:-4] == struct.pack("!IB", 278, 0x40) + b"\xff\xff\xff", "last AVP %r" % raw[-12:])
    m = w.parse(raw[:1] + (len(raw) - 12).to_bytes(3, "big") + raw[4:-12])
    expect(m["cmd"] == 272 and rtype(m) == INITIAL, "not a CCR-INITIAL: %r" % m)
    r = g.responses(1, 4.0)
    expect(r and r[0]["cause"] == 199, "Create response %r" % (r and r[0]["cause"]))


def t_gy_mscc_nested(g):
    """gy-mscc-nested=5000: the Gy CCR-INITIAL's credit-control group holds
    one in one, 5000 deep; a Create goes on as answered."""
    p, w = g.peer, g.peer.w
    g.s.control("set gy-mscc-nested=5000")
    g.create_sent(g.ctx())
    p.answer("gx", p.next("gx"))
    m = p.next("gy")
    expect(m is not None and rtype(m) == INITIAL, "no Gy initial request")
    depth, inner = 0, m["avps"]
    while w.first(inner, MSCC) is not None:
        inner, depth = w.parse_avps(w.first(inner, MSCC)), depth + 1
    expect(depth == 5000, "groups %d deep" % depth)
    p.answer("gy", m)
    r = g.responses(1)
    expect(r and r[0]["cause"] == 128, "Create response %r" % (r and r[0]["cause"]))


def in_namespace():
    import diameter_wire as wire
    wire.init_stack()
    peer = Peer(wire)
    # Tc 2 s, Tx 1 s; sequence numbers and echo requests configured
    g = Gateway(peer, "--diameter-tc", "2", "--diameter-tx", "1", "--gpdu-txseq", "--echo-interval", "1")
    try:
        cases = [
            ("CER and DWA on Gx and Gy", t_cer_dwr),
            ("many Creates in flight at once, each answered", t_concurrent),
            ("rejections of the gateway's own ask neither server", t_rejections),
            ("no Gx answer within Tx: cause 199, nothing more", t_no_gx_answer),
            ("no Gy answer within Tx: cause 199, the Gx session ends", t_no_gy_answer),
            ("Gx refusal: cause 199, no Gy request", t_gx_refused),
            ("undecodable Gy grant: cause 199, the next Create served", t_malformed_grant),
            ("a Create sent again is answered once, and again from the cache", t_retransmitted_create),
            ("a Create replacing a context ends the old one's sessions", t_replaced),
            ("Delete: Gx and Gy terminations at once, then the response", t_delete),
            ("no-ccr-t: no termination on that link, the Delete answered", t_no_ccr_t),
            ("Gy volume threshold, and gy-quota-overrun", t_quota),
            ("G-PDU sequence numbers and echo requests as configured", t_txseq_echo),
        ]
        for which, _ in TRIGGERS:
            cases.append(("CCR-TERMINATION on Gx and Gy after " + which,
                          lambda g, which=which: t_network_delete(g, which)))
        cases += [
            ("reconnect waits --diameter-tc", t_reconnect),
            ("slow-reconnect waits longer than Tc", t_slow_reconnect),
            ("no-cer: an association without a capabilities exchange", t_no_cer),
            ("repeat-cer: a second capabilities exchange", t_repeat_cer),
            ("cer-length, cer-truncated, cer-origin-host-octets: a broken CER", t_broken_cer),
            ("no-connect: a lost link not connected again", t_no_connect),
            ("cer-no-common-app: a CER that announces S6a", t_cer_no_common_app),
            ("assoc-without-cer, second-cer-assoc: a second association beside the first", t_second_assoc),
            ("link-abort, link-shutdown, dpr: the association ends after a CCR-INITIAL", t_link_ends),
            ("ccr-avp-overrun: a CCR-INITIAL whose last AVP runs past its end", t_ccr_avp_overrun),
            ("gy-mscc-nested: credit-control groups nested 5000 deep", t_gy_mscc_nested),
            ("what each switch makes of a CCR-INITIAL", t_initial_shapes),
            ("gx-ccr-i: the context's addresses in the Gx CCR-INITIAL, or others", t_initial_addresses),
            ("ccr-session-id, ccr-number-zero: a termination of another session or number", t_session_faults),
            ("ccr-t-before-ccr-i: the end of a session never opened comes first", t_termination_first),
            ("create-before-ccr: the Create answered before Gx is asked", t_create_before_ccr),
            ("early-ccr-t: a session of a live context ends", t_early_end),
            ("gy-extra-mscc: another rating group's credit control", t_extra_mscc),
        ]
        for name, fn in cases:
            run(g, name, fn)
        alive = g.s.proc.poll() is None
        tap("stand-in still running after every case", None if alive else "exited %r" % g.s.proc.returncode)
    finally:
        g.stop()
    # a gateway that asks its servers before it decides
    g = Gateway(peer, "--diameter-tc", "2", "--diameter-tx", "1", "--diameter-first")
    try:
        run(g, "--diameter-first: the sessions of a rejected Create end, or stay", t_ask_first)
    finally:
        g.stop()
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
        link = ggsn_diameter.Link("gx", GGSN, (SUITE, 3868), b"", None, None, None)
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
    send_meets_close()
    try:
        import ctypes
        ctypes.CDLL("libusrsctp.so.2")
    except OSError:
        print("ok - stand-in Diameter side # SKIP no libusrsctp")
        return
    setup = "ip link set lo up && ip addr add %s/32 dev lo" % SUITE
    env = dict(os.environ, GGSN_DIA_TEST_NETNS="1")
    r = subprocess.run(["unshare", "-n", "sh", "-c", setup + ' && exec "$@"', "sh", sys.executable,
                        os.path.abspath(__file__)], env=env, timeout=300)
    if r.returncode != 0:
        print("not ok - stand-in Diameter side: exit %d" % r.returncode)


if __name__ == "__main__":
    main()
