"""The gateway stand-in's Diameter side: a Gx client towards the policy
server (3GPP TS 29.212) and a Gy client towards the online charging server
(RFC 4006, 3GPP TS 32.299), each on an SCTP association that it opens
itself with a CER and opens again Tc after it is lost (RFC 6733).

Threads: one per link reads its association, answers watchdog requests at
once and queues everything else; the stand-in's main loop takes the queue
(its select() watches a socket pair that the threads write to), so every
PDP context and Gy session is only ever touched by the main loop."""

import heapq
import os
import queue
import socket
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import diameter_wire as wire  # noqa: E402
from gtp_wire import PDP_V4, PDP_V4V6, PDP_V6  # noqa: E402
from diameter_wire import (VENDOR_3GPP, address, avp, first, first_u32, first_uint, group, message,  # noqa: E402
                           parse, parse_avps, text, u32, u64)

GX_APP, GY_APP = 16777238, 4
# an application neither server serves (TS 29.272)
S6A_APP = 16777251
CMD_CER, CMD_DWR, CMD_DPR, CMD_CC = 257, 280, 282, 272
REQUEST, PROXIABLE = 0x80, 0x40
SUCCESS = 2001
INITIAL, UPDATE, TERMINATION = 1, 2, 3
# 3GPP-Reporting-Reason (TS 32.299 7.2.175)
R_THRESHOLD, R_QHT, R_FINAL, R_QUOTA_EXHAUSTED, R_VALIDITY_TIME = 0, 1, 2, 3, 4
NTP_OFFSET = 2208988800

# AVP codes: RFC 6733, RFC 4006, TS 29.212, TS 29.061, TS 32.299
A_USER_NAME, A_CALLED_STATION, A_FRAMED_IP, A_FRAMED_IPV6_PREFIX, A_EVENT_TS = 1, 30, 8, 97, 55
A_HOST_IP, A_AUTH_APP, A_ACCT_APP, A_SESSION, A_ORIGIN_HOST = 257, 258, 259, 263, 264
A_SUPPORTED_VENDOR, A_VENDOR, A_FW_REV, A_VSAI, A_RESULT = 265, 266, 267, 260, 268
A_PRODUCT, A_ORIGIN_STATE, A_DEST_REALM, A_DEST_HOST, A_TERM_CAUSE, A_ORIGIN_REALM = 269, 278, 283, 293, 295, 296
A_DISCONNECT_CAUSE = 273
A_CC_INPUT, A_CC_OUTPUT, A_CC_REQ_NUM, A_CC_REQ_TYPE, A_CC_TIME, A_CC_TOTAL = 412, 414, 415, 416, 420, 421
A_GSU, A_RATING_GROUP, A_RSU, A_REQ_ACTION, A_SUBSCR_DATA, A_SUBSCR = 431, 432, 437, 436, 444, 443
A_USU, A_VALIDITY, A_SUBSCR_TYPE, A_MSI, A_MSCC = 446, 448, 450, 455, 456
A_UEI, A_UEI_TYPE, A_UEI_VALUE, A_SERVICE_CONTEXT = 458, 459, 460, 461
# vendor 3GPP
V_CHARGING_ID, V_PDP_TYPE, V_SELECTION_MODE, V_CHARGING_CHAR, V_NSAPI = 2, 3, 12, 13, 10
V_SGSN_MCC_MNC, V_RAT_GI, V_ULI, V_MS_TZ = 18, 21, 22, 23
V_GGSN_ADDR, V_VOLUME_THRESHOLD, V_REPORTING_REASON, V_SERVICE_INFO, V_PS_INFO = 847, 869, 872, 873, 874
V_QOS_INFO, V_APN_AMBR_DL, V_APN_AMBR_UL, V_QCI = 1016, 1040, 1041, 1028
V_IP_CAN_TYPE, V_RAT_TYPE, V_PDP_ADDR, V_SGSN_ADDR, V_AOC_REQ = 1027, 1032, 1227, 1228, 2055

HOST, REALM = "ggsn.localdomain", "localdomain"
# seconds a CER waits for its answer (RFC 6733 2.1 recommends Tc = 30 s)
CEA_WAIT = 30.0
# what no Diameter application defines (unknown-m-avp)
A_UNKNOWN = 4242
# the rating group of gy-extra-mscc, which the suite never grants
EXTRA_RATING_GROUP = 99


def log(*parts):
    sys.stderr.write(time.strftime("%H:%M:%S ") + " ".join(str(p) for p in parts) + "\n")
    sys.stderr.flush()


def v3(code, data):
    return avp(code, data, vendor=VENDOR_3GPP)


def v3u32(code, value):
    return u32(code, value, vendor=VENDOR_3GPP)


def code_of(a):
    return struct.unpack("!I", a[:4])[0]


def tbcd(octets):
    """Digits of TBCD octets, low nibble first, up to the filler."""
    out = ""
    for o in octets:
        for n in (o & 0x0F, o >> 4):
            if n == 0x0F:
                return out
            out += "0123456789*#abc"[n]
    return out


class Link(threading.Thread):
    """One association to the suite, opened again whenever it is lost."""

    def __init__(self, name, local_ip, remote, app_avp, events, wake, delay):
        super().__init__(name="dia-" + name, daemon=True)
        self.link, self.local_ip, self.remote, self.app_avp = name, local_ip, remote, app_avp
        self.events, self.wake, self.delay = events, wake, delay
        self.so = None
        self.up = False
        self.lock = threading.Lock()
        self.ids = int(time.time()) << 20 & 0xFFFFFFFF
        # whether a misbehaviour (a fault name) is on for this link
        self.has = lambda fault: False
        # the Origin-Host of its CER and watchdog answers
        self.identity = lambda: HOST
        self.peer_host = None
        # a second association that carries the link's requests (assoc-without-cer)
        self.alt = None
        # how the association in use is to end, set from the main loop: a fault name
        self.ending = None

    def ident(self):
        with self.lock:
            self.ids = (self.ids + 1) & 0xFFFFFFFF
            return self.ids

    def post(self, *event):
        self.events.put(event)
        try:
            self.wake.send(b"x")
        except OSError:
            pass

    def send(self, octets, main=False):
        """Sends on the association while it is up (a request on the second
        one, if there is one, unless main); the socket is taken and used
        under the lock, so that drop() cannot close it meanwhile."""
        with self.lock:
            if self.so is None or not self.up:
                return False
            so = self.alt if self.alt is not None and not main else self.so
            try:
                wire.send(so, octets)
                return True
            except OSError as e:
                log("diameter %s: send failed: %s" % (self.link, e))
                return False

    def drop(self, graceful=False):
        """Ends the association, with an ABORT (a SHUTDOWN when graceful);
        True when it was up. A second association beside it is its
        reader's to close."""
        with self.lock:
            so, self.so = self.so, None
            self.alt = None
            was_up, self.up = self.up, False
            if so is not None:
                (wire.close if graceful else wire.abort)(so)
        return was_up

    def run(self):
        while True:
            if self.has("no-connect"):
                time.sleep(0.2)
                continue
            ended = False
            try:
                ended = self.session()
            except OSError as e:
                log("diameter %s: %s" % (self.link, e))
            lost = self.drop() or ended
            if lost:
                self.post("down", self.link)
            wait = self.delay(lost)
            log("diameter %s: next connection in %.1f s" % (self.link, wait))
            time.sleep(wait)

    def cer(self):
        fault = next((f for f in ("cer-length", "cer-truncated", "cer-origin-host-octets") if self.has(f)), None)
        host = b"\xff" * len(HOST) if fault == "cer-origin-host-octets" else self.identity()
        app = self.app_avp
        if self.has("cer-no-common-app"):
            app = group(A_VSAI, [u32(A_VENDOR, VENDOR_3GPP), u32(A_AUTH_APP, S6A_APP)])
        m = message(REQUEST, CMD_CER, 0, self.ident(), self.ident(), [
            text(A_ORIGIN_HOST, host), text(A_ORIGIN_REALM, REALM), address(A_HOST_IP, self.local_ip),
            u32(A_VENDOR, VENDOR_3GPP), text(A_PRODUCT, "ggsn_standin", mandatory=False),
            u32(A_SUPPORTED_VENDOR, VENDOR_3GPP), app])
        if fault == "cer-length":
            m = m[:1] + b"\xff\xff\xff" + m[4:]
        elif fault == "cer-truncated":
            m = m[:-8]
        return m

    def session(self):
        """One association, from its connect to its end; True when it
        ended the association itself while it was up."""
        so = wire.new_socket(self.local_ip, 0)
        with self.lock:
            self.so = so
        wire.connect(so, *self.remote)
        if self.has("no-cer"):
            # connected, but never a capabilities exchange
            while self.read(so, 1.0) is not False:
                pass
            return
        wire.send(so, self.cer())
        log("diameter %s: connected to %s:%s, CER sent" % ((self.link,) + tuple(self.remote)))
        # as long as a peer waits for a lost association to come back (Tc):
        # a server slow to answer on a loaded host is not taken for a dead one
        end = time.time() + CEA_WAIT
        while time.time() < end:
            m = self.read(so, end - time.time())
            if m is False:
                return
            if m is None or m["cmd"] != CMD_CER or m["flags"] & REQUEST:
                continue
            if first_u32(m["avps"], A_RESULT) != SUCCESS:
                log("diameter %s: CEA result %s" % (self.link, first_u32(m["avps"], A_RESULT)))
                return
            host = first(m["avps"], A_ORIGIN_HOST)
            self.peer_host = host.decode(errors="replace") if host else None
            break
        else:
            log("diameter %s: no CEA within %.0f s" % (self.link, CEA_WAIT))
            return
        with self.lock:
            self.up = True
        log("diameter %s: up, peer %s" % (self.link, self.peer_host))
        if self.has("repeat-cer"):
            # a second exchange on the same association; its answer goes unread
            self.send(self.cer())
        for fault, with_cer in (("assoc-without-cer", False), ("second-cer-assoc", True)):
            if self.has(fault):
                self.beside(with_cer)
        self.post("up", self.link)
        while True:
            m = self.read(so, 3600.0, stop=lambda: self.ending is not None)
            if m is False:
                log("diameter %s: association ended" % self.link)
                return False
            if m is None:
                if self.ending is not None:
                    return self.end(so)
                continue
            if m["flags"] & REQUEST and m["cmd"] == CMD_DWR:
                self.send(message(0, CMD_DWR, 0, m["hbh"], m["ete"], [
                    u32(A_RESULT, SUCCESS), text(A_ORIGIN_HOST, self.identity()), text(A_ORIGIN_REALM, REALM)]),
                    main=True)
            elif m["flags"] & REQUEST and m["cmd"] == CMD_DPR:
                self.send(message(0, CMD_DPR, 0, m["hbh"], m["ete"], [
                    u32(A_RESULT, SUCCESS), text(A_ORIGIN_HOST, self.identity()), text(A_ORIGIN_REALM, REALM)]),
                    main=True)
                return False
            elif m["flags"] & REQUEST:
                log("diameter %s: request %d not served" % (self.link, m["cmd"]))
            else:
                self.post("answer", self.link, m)

    def end(self, so):
        """Ends the association in use as self.ending says (link-abort,
        link-shutdown, dpr: the DPR's sender closes once the DPA came,
        RFC 6733 5.4); True."""
        how, self.ending = self.ending, None
        if how == "dpr":
            self.send(message(REQUEST, CMD_DPR, 0, self.ident(), self.ident(), [
                text(A_ORIGIN_HOST, self.identity()), text(A_ORIGIN_REALM, REALM), u32(A_DISCONNECT_CAUSE, 0)]),
                main=True)
            end = time.time() + 5.0
            while time.time() < end:
                m = self.read(so, end - time.time())
                if m is False:
                    break
                if m is not None and m["cmd"] == CMD_DPR and not m["flags"] & REQUEST:
                    log("diameter %s: DPA, result %s" % (self.link, first_u32(m["avps"], A_RESULT)))
                    break
            else:
                log("diameter %s: no DPA" % self.link)
        log("diameter %s: ending the association (%s)" % (self.link, how))
        self.drop(graceful=how != "link-abort")
        return True

    def beside(self, with_cer):
        """A second association beside the one in use, read by a thread of
        its own: one with a CER of its own, or one without a CER that
        carries the link's requests."""
        try:
            so = wire.new_socket(self.local_ip, 0)
            wire.connect(so, *self.remote)
            if with_cer:
                wire.send(so, self.cer())
        except OSError as e:
            log("diameter %s: second association: %s" % (self.link, e))
            return
        if not with_cer:
            with self.lock:
                self.alt = so
        log("diameter %s: second association opened, %s" % (self.link, "with a CER" if with_cer else "no CER"))
        threading.Thread(target=self.read_beside, args=(so,), daemon=True).start()

    def read_beside(self, so):
        while True:
            m = self.read(so, 3600.0)
            if m is False:
                break
            if m is None:
                continue
            if m["cmd"] == CMD_CER and not m["flags"] & REQUEST:
                log("diameter %s: second association: CEA, result %s" % (self.link, first_u32(m["avps"], A_RESULT)))
            elif not m["flags"] & REQUEST:
                self.post("answer", self.link, m)
        log("diameter %s: second association ended" % self.link)
        with self.lock:
            carried = self.alt == so
            if carried:
                self.alt = None
            wire.abort(so)
        if carried:
            # the requests on it are answered no more
            self.post("down", self.link)

    def read(self, so, timeout, stop=None):
        """A whole message, None for nothing in time (or, between two
        messages, once stop() is true), False for the end."""
        data = b""
        end = time.time() + timeout
        while time.time() < end:
            if stop is not None and not data and stop():
                return None
            n, chunk, flags, _ = wire.recv_once(so)
            if n < 0:
                import ctypes
                if ctypes.get_errno() not in (wire.EAGAIN, wire.EINTR):
                    return False
                time.sleep(0.003)
                continue
            if n == 0:
                return False
            if flags & wire.MSG_NOTIFICATION:
                continue
            data += chunk
            if flags & wire.MSG_EOR:
                try:
                    return parse(data)
                except ValueError as e:
                    log("diameter %s: undecodable message: %s" % (self.link, e))
                    return None
        return None


class GySession:
    def __init__(self, sid):
        self.sid = sid
        self.num = 0
        self.dest_host = None
        self.total = None            # granted octets
        self.threshold = None
        self.validity = None
        self.deadline = None
        self.used_in = self.used_out = 0
        self.since = time.time()
        self.pending = False         # an update waits for its answer
        self.opened = False          # the initial request was accepted
        self.ended = False


class Diameter:
    """The stand-in's two links and its credit-control sessions.

    Every request waits for its answer in a table, not in a call: the main
    loop goes on meanwhile, so the exchanges of many PDP contexts are in
    flight at once. An answer, a lost link or the Tx bound (RFC 4006) calls
    the request's continuation, always from drain() or tick(), never from
    the call that sent the request."""

    def __init__(self, suite_ip, local_ip, ggsn, forget):
        self.g, self.forget = ggsn, forget
        self.local_ip = local_ip
        self.tx = ggsn.args.diameter_tx
        self.events = queue.Queue()
        self.rwake, wake = socket.socketpair()
        self.rwake.setblocking(False)
        wire.init_stack()
        self.links = {
            "gx": Link("gx", local_ip, (suite_ip, 3868),
                       group(A_VSAI, [u32(A_VENDOR, VENDOR_3GPP), u32(A_AUTH_APP, GX_APP)]), self.events, wake,
                       self.reconnect_delay),
            "gy": Link("gy", local_ip, (suite_ip, 3869), u32(A_AUTH_APP, GY_APP), self.events, wake,
                       self.reconnect_delay),
        }
        for name, link in self.links.items():
            link.has = lambda fault, name=name: self.g.fault_for(fault, name)
            link.identity = lambda name=name: self.identity(name)
        self.seen_down = False
        self.waiting = {}            # (link, hop-by-hop id) -> continuation taking the answer or None
        self.deadlines = []          # heap of (deadline, n, key)
        self.soon = []               # continuations to call on the next tick
        self.n = 0
        self.ids = 0
        self.timers = []             # heap of (when, n, function) (early-ccr-t)
        self.opened = {"gx": [], "gy": []}   # (teic, Session-Id) of each CCR-INITIAL, newest last

    def start(self):
        for link in self.links.values():
            link.start()

    def fileno(self):
        return self.rwake.fileno()

    def reconnect_delay(self, lost):
        """Tc (RFC 6733 2.1): the wait before a new connection after one is
        lost, or after a connection attempt failed. A slow reconnect delays
        only the former: the stand-in may start before the suite listens."""
        slow = self.g.fault("slow-reconnect")
        if slow and lost:
            return 120.0 if slow is True else float(self.g.fault_int("slow-reconnect"))
        return self.g.args.diameter_tc

    def no_ccr_t(self, link):
        v = self.g.fault("no-ccr-t")
        return v is True or v == link

    def live(self, ctx):
        return self.g.by_teic.get(ctx.teic) is ctx

    # --- events -------------------------------------------------------------

    def drain(self):
        try:
            while self.rwake.recv(4096):
                pass
        except (BlockingIOError, OSError):
            pass
        while True:
            try:
                ev = self.events.get_nowait()
            except queue.Empty:
                return
            self.handle(ev)

    def handle(self, ev):
        kind, link = ev[0], ev[1]
        if kind == "down":
            self.seen_down = True
            # the requests on it are answered no more
            for key in [k for k in self.waiting if k[0] == link]:
                then = self.waiting.pop(key, None)
                if then is not None:
                    then(None)
            if link == "gy":
                for ctx in self.g.by_teic.values():
                    if getattr(ctx, "gy", None) is not None:
                        ctx.gy.ended = True
        elif kind == "up":
            # a new association after a lost one: a new test case, whose
            # suite knows nothing of the contexts an earlier one left
            if self.seen_down and link == "gx" and self.g.args.forget_at_test_start:
                self.forget()
            if link == "gx":
                self.g.test_started()
        elif kind == "answer":
            m = ev[2]
            then = self.waiting.pop((link, m["hbh"]), None)
            if then is not None:
                then(m)
                if first_u32(m["avps"], A_CC_REQ_TYPE) == INITIAL:
                    lk = self.links[link]
                    lk.ending = next((f for f in ("link-abort", "link-shutdown", "dpr") if lk.has(f)), lk.ending)

    def tick(self):
        soon, self.soon = self.soon, []
        for then, arg in soon:
            then(arg)
        now = time.time()
        while self.timers and self.timers[0][0] <= now:
            heapq.heappop(self.timers)[2]()
        while self.deadlines and self.deadlines[0][0] <= now:
            _, _, key = heapq.heappop(self.deadlines)
            then = self.waiting.pop(key, None)
            if then is not None:
                log("%s: no answer to request %08x within %.1f s" % (key[0], key[1], self.tx))
                then(None)
        for ctx in list(self.g.by_teic.values()):
            s = getattr(ctx, "gy", None)
            if s is not None and s.deadline is not None:
                self.check(ctx)

    # --- requests -----------------------------------------------------------

    def request(self, link, ctx, kind, avps, then):
        """Sends a credit-control request; then(answer or None) follows."""
        lk = self.links[link]
        hbh, ete = lk.ident(), lk.ident()
        app = GX_APP if link == "gx" else GY_APP
        if self.g.fault("app-id-swapped") == link:
            app = GY_APP if link == "gx" else GX_APP
        flags = REQUEST | PROXIABLE
        if self.g.fault("ccr-reserved-flag"):
            # the first of the four reserved bits (RFC 6733 3)
            flags |= 0x08
        m = message(flags, CMD_CC, app, hbh, ete, self.misshaped(avps))
        if kind == INITIAL and self.g.fault("ccr-avp-overrun") == link:
            # a last AVP whose length claims 16 MB; the message length counts its 12 octets
            bad = struct.pack("!IB", A_ORIGIN_STATE, 0x40) + b"\xff\xff\xff" + struct.pack("!I", 1)
            m = m[:1] + (len(m) + len(bad)).to_bytes(3, "big") + m[4:] + bad
        if not lk.send(m):
            self.soon.append((then, None))
            return
        log("%s: CCR-%s %08x for teic %08x" % (link, "?IUT"[kind], hbh, ctx.teic))
        self.waiting[(link, hbh)] = then
        self.n += 1
        heapq.heappush(self.deadlines, (time.time() + self.tx, self.n, (link, hbh)))

    def misshaped(self, avps):
        """A request's AVPs as a gateway with a broken encoder numbers,
        repeats or orders them."""
        g = self.g
        if g.fault("ccr-number-zero"):
            avps = [u32(A_CC_REQ_NUM, 0) if code_of(a) == A_CC_REQ_NUM else a for a in avps]
        twice = {"type": A_CC_REQ_TYPE, "number": A_CC_REQ_NUM}.get(g.fault("ccr-avp-twice"))
        if twice:
            i = next(i for i, a in enumerate(avps) if code_of(a) == twice)
            avps = avps[:i + 1] + [avps[i]] + avps[i + 1:]
        if g.fault("session-id-not-first"):
            # behind Origin-Host and the AVP after it
            avps = avps[1:3] + avps[:1] + avps[3:]
        return avps

    def session_id(self, link):
        self.ids += 1
        return "%s;%d;%d;%s" % (HOST, int(time.time()), self.ids, link)

    def opened_sid(self, link, ctx, sid):
        """The Session-Id a request other than the initial one carries: the
        session's own, or with ccr-session-id one never opened (new) or of
        another context (other)."""
        wrong = self.g.fault("ccr-session-id")
        if wrong == "new":
            return self.session_id(link)
        if wrong == "other":
            return next((o for teic, o in reversed(self.opened[link]) if teic != ctx.teic), sid)
        return sid

    def identity(self, link):
        """The gateway's Diameter identity on the link (its CER)"""
        v = self.g.fault("gy-origin-host") if link == "gy" else None
        return v if isinstance(v, str) else HOST

    def origin_host(self, link):
        """The Origin-Host of its requests on the link"""
        v = self.g.fault("gx-origin-host") if link == "gx" else None
        return v if isinstance(v, str) else self.identity(link)

    def subscription(self, ctx, imsi=None):
        kind = self.g.fault_int("subscription-id-type")
        out = [group(A_SUBSCR, [u32(A_SUBSCR_TYPE, 1 if kind is None else kind),
                                text(A_SUBSCR_DATA, imsi or tbcd(ctx.imsi))])]
        if ctx.msisdn:
            out.append(group(A_SUBSCR, [u32(A_SUBSCR_TYPE, 0), text(A_SUBSCR_DATA, tbcd(ctx.msisdn[1:]))]))
        return out

    def qos(self):
        return v3(V_QOS_INFO, v3u32(V_QCI, 9) + v3u32(V_APN_AMBR_UL, 1000000) + v3u32(V_APN_AMBR_DL, 1000000))

    def gx(self, ctx, kind, then, sid=None):
        """A Gx request; then(success) once it is answered or given up. A
        Session-Id given is that of a session never opened (ccr-t-before-ccr-i)."""
        num = getattr(ctx, "gx_num", 0)
        if sid is not None:
            num = 0
        elif kind == INITIAL:
            # the session counts as open once the server has accepted it
            sid, num = self.session_id("gx"), 0
            self.opened["gx"].append((ctx.teic, sid))
        else:
            sid = self.opened_sid("gx", ctx, ctx.gx_sid)
        ctx.gx_num = num + 1
        rtype = self.g.fault_int("gx-request-type") or kind
        realm = self.g.fault("gx-dest-realm")
        avps = [text(A_SESSION, sid), u32(A_AUTH_APP, GX_APP), text(A_ORIGIN_HOST, self.origin_host("gx")),
                text(A_ORIGIN_REALM, REALM), text(A_DEST_REALM, realm if isinstance(realm, str) else REALM),
                u32(A_CC_REQ_TYPE, rtype), u32(A_CC_REQ_NUM, num)]
        if kind != INITIAL and getattr(ctx, "gx_peer", None):
            avps.append(text(A_DEST_HOST, ctx.gx_peer))
        if kind == INITIAL:
            avps += self.gx_initial(ctx)
        else:
            avps += self.subscription(ctx)
        if kind == TERMINATION:
            avps.append(u32(A_TERM_CAUSE, 1))               # DIAMETER_LOGOUT

        def answered(m):
            if m is None:
                then(False)
                return
            host = first(m["avps"], A_ORIGIN_HOST)
            if host:
                ctx.gx_peer = host.decode(errors="replace")
            ok = first_u32(m["avps"], A_RESULT) == SUCCESS
            if ok and kind == INITIAL:
                ctx.gx_sid = sid
            then(ok)
        self.request("gx", ctx, kind, avps, answered)

    def gx_initial(self, ctx):
        """Gives what a Gx CCR-INITIAL says of its session (TS 29.212 4.5.1):
        the subscriber, the access, the addresses and the APN. With
        gx-ccr-i it says less, or other things."""
        wrong = self.g.fault("gx-ccr-i")
        if wrong == "bare":
            return []
        imsi = tbcd(ctx.imsi)
        if wrong == "other-imsi":
            imsi = imsi[:-1] + "0123456789"[(int(imsi[-1]) + 1) % 10]
        out = self.subscription(ctx, imsi)
        if wrong == "no-msisdn":
            out = out[:1]
        out.append(v3u32(V_IP_CAN_TYPE, 0))                 # 3GPP-GPRS
        out.append(v3u32(V_RAT_TYPE, 1000))                 # UTRAN
        if ctx.v4:
            v4 = ctx.v4[:3] + bytes([ctx.v4[3] ^ 0x11]) if wrong == "other-address" else ctx.v4
            out.append(avp(A_FRAMED_IP, v4))
        if ctx.v6:
            # reserved, prefix length, the /64 of the context's address (RFC 3162 2.3)
            prefix = ctx.v6[:7] + bytes([ctx.v6[7] ^ 0x11]) if wrong == "other-prefix" else ctx.v6[:8]
            out.append(avp(A_FRAMED_IPV6_PREFIX, b"\0\x40" + prefix))
        out.append(text(A_CALLED_STATION, "elsewhere" if wrong == "other-apn" else ctx.apn.name))
        if self.g.fault("unknown-m-avp") == "gx":
            out.append(u32(A_UNKNOWN, 1))
        return out

    def ps_information(self, ctx, initial):
        out = [v3(V_CHARGING_ID, struct.pack("!I", ctx.charging))]
        if initial:
            # by its addresses; one asked for before it has them, by the type it asked for
            pdp_type = {(True, False): 0, (False, True): 2, (True, True): 3}.get(
                (ctx.v4 is not None, ctx.v6 is not None), {PDP_V4: 0, PDP_V6: 2, PDP_V4V6: 3}.get(ctx.pdp_type, 0))
            out.append(v3u32(V_PDP_TYPE, pdp_type))
        if ctx.v4:
            out.append(address(V_PDP_ADDR, ctx.v4, vendor=VENDOR_3GPP))
        if ctx.v6:
            out.append(address(V_PDP_ADDR, ctx.v6, vendor=VENDOR_3GPP))
        out += [address(V_SGSN_ADDR, ctx.sgsn_c, vendor=VENDOR_3GPP),
                address(V_GGSN_ADDR, self.local_ip, vendor=VENDOR_3GPP),
                text(A_CALLED_STATION, ctx.apn.name),
                v3(V_SELECTION_MODE, b"0"),
                v3(V_CHARGING_CHAR, (ctx.charging_char or b"\0\0").hex().upper().encode()),
                v3(V_SGSN_MCC_MNC, tbcd(ctx.imsi)[:5].encode()),
                v3(V_NSAPI, b"%X" % ctx.nsapi)]
        if ctx.ms_tz is not None:
            out.append(v3(V_MS_TZ, ctx.ms_tz))
        if ctx.uli is not None:
            out.append(v3(V_ULI, ctx.uli))
        if ctx.rat is not None:
            out.append(v3(V_RAT_GI, ctx.rat))
        if ctx.imeisv is not None:
            out.append(group(A_UEI, [u32(A_UEI_TYPE, 0), text(A_UEI_VALUE, tbcd(ctx.imeisv))]))
        return v3(V_SERVICE_INFO, v3(V_PS_INFO, b"".join(out)))

    def gy_avps(self, ctx, kind, mscc):
        s = ctx.gy
        g = self.g
        rtype = kind
        sid = s.sid
        if kind == INITIAL:
            self.opened["gy"].append((ctx.teic, sid))
        else:
            sid = self.opened_sid("gy", ctx, sid)
        avps = [text(A_SESSION, sid), text(A_ORIGIN_HOST, self.origin_host("gy")), text(A_ORIGIN_REALM, REALM),
                text(A_DEST_REALM, REALM), u32(A_AUTH_APP, GY_APP), text(A_SERVICE_CONTEXT, "32251@3gpp.org"),
                u32(A_CC_REQ_TYPE, rtype), u32(A_CC_REQ_NUM, s.num)]
        s.num += 1
        if kind != INITIAL:
            host = g.fault("gy-dest-host")
            avps.append(text(A_DEST_HOST, host if isinstance(host, str) else s.dest_host or "ocs.localdomain"))
        avps.append(u32(A_EVENT_TS, (int(time.time()) + NTP_OFFSET) & 0xFFFFFFFF))
        if not g.fault("gy-no-subscription-id"):
            avps += self.subscription(ctx)
        if kind == TERMINATION:
            avps.append(u32(A_TERM_CAUSE, 1))
        avps += [u32(A_REQ_ACTION, 0), v3u32(V_AOC_REQ, 0)]
        if kind == INITIAL:
            avps.append(u32(A_MSI, 1))
        nested = g.fault_int("gy-mscc-nested") if kind == INITIAL else None
        extra = g.fault("gy-extra-mscc") if kind != INITIAL else None
        rating_group = g.fault_int("gy-rating-group")
        if rating_group is not None:
            mscc = [u32(A_RATING_GROUP, rating_group)] + mscc
        if extra == "request":
            # another rating group's, asking for units only (RFC 4006 allows several)
            avps.append(group(A_MSCC, [u32(A_RATING_GROUP, EXTRA_RATING_GROUP), avp(A_RSU, b"")]))
        if nested:
            inner = group(A_MSCC, mscc)
            for _ in range(nested - 1):
                inner = group(A_MSCC, [inner])
            avps.append(inner)
        else:
            avps.append(group(A_MSCC, mscc))
        if extra == "usage":
            # usage of a rating group the server never granted
            avps.append(group(A_MSCC, [u32(A_RATING_GROUP, EXTRA_RATING_GROUP), group(A_USU, [
                u32(A_CC_TIME, 1), u64(A_CC_INPUT, 10 ** 9), u64(A_CC_OUTPUT, 10 ** 9)])]))
        avps.append(self.ps_information(ctx, kind == INITIAL))
        if kind == INITIAL and g.fault("unknown-m-avp") == "gy":
            avps.append(u32(A_UNKNOWN, 1))
        return avps

    def used_unit(self, s, now):
        skew = self.g.fault_int("gy-octets") or 0
        used = [u32(A_CC_TIME, int(round(now - s.since))), u64(A_CC_INPUT, max(0, s.used_in + skew)),
                u64(A_CC_OUTPUT, max(0, s.used_out + skew))]
        s.used_in = s.used_out = 0
        s.since = now
        return group(A_USU, used)

    def granted(self, s, m):
        """Takes the quota of a successful CCA's Multiple-Services-Credit-
        Control, if any; False for a failed, missing or undecodable answer."""
        if m is None or first_u32(m["avps"], A_RESULT) != SUCCESS:
            return False
        mscc = first(m["avps"], A_MSCC)
        try:
            inner = parse_avps(mscc) if mscc is not None else []
            gsu = first(inner, A_GSU)
            total = first_uint(parse_avps(gsu), A_CC_TOTAL) if gsu is not None else None
        except ValueError as e:
            log("gy: undecodable grant: %s" % e)
            return False
        host = first(m["avps"], A_ORIGIN_HOST)
        if host:
            s.dest_host = host.decode(errors="replace")
        s.total, s.threshold = total, first_uint(inner, V_VOLUME_THRESHOLD)
        s.validity, s.deadline = first_u32(inner, A_VALIDITY), None
        if s.validity is not None:
            s.deadline = time.time() + s.validity + (self.g.fault_int("gy-validity-late") or 0)
        return True

    def gy_initial(self, ctx, then):
        ctx.gy = s = GySession(self.session_id("gy"))
        mscc = [avp(A_RSU, b""), self.qos()]

        def answered(m):
            if not self.granted(s, m):
                s.ended = True
                then(False)
                return
            s.since = time.time()
            s.opened = True
            then(True)
        self.request("gy", ctx, INITIAL, self.gy_avps(ctx, INITIAL, mscc), answered)

    def gy_update(self, ctx, reason):
        s = ctx.gy
        now = time.time()
        forced = self.g.fault_int("gy-reporting-reason")
        reason = reason if forced is None else forced
        mscc = [avp(A_RSU, b""), self.used_unit(s, now), v3u32(V_REPORTING_REASON, reason), self.qos()]
        s.deadline = None
        s.pending = True
        log("gy: update for teic %08x, reason %d" % (ctx.teic, reason))

        def answered(m):
            if s.ended:
                return
            s.pending = False
            if not self.granted(s, m):
                s.ended = True
                return
            self.check(ctx)
        self.request("gy", ctx, UPDATE, self.gy_avps(ctx, UPDATE, mscc), answered)

    def gy_final(self, ctx, then):
        s = ctx.gy
        now = time.time()
        reason = [] if self.g.fault("gy-no-final") else [v3u32(V_REPORTING_REASON, R_FINAL)]
        mscc = [self.used_unit(s, now)] + reason + [self.qos()]
        s.ended = True
        self.request("gy", ctx, TERMINATION, self.gy_avps(ctx, TERMINATION, mscc), lambda m: then())

    # --- what the stand-in calls --------------------------------------------

    def open(self, ctx, then):
        """Gx, then Gy initial request; then(True) when both are answered
        with success, then(False) on a failure, a lost link or no answer in
        time. Nothing follows for a context that is freed meanwhile."""
        ctx.gx_sid = ctx.gy = None
        if not all(link.up for link in self.links.values()):
            log("diameter: links not up, create refused")
            self.soon.append((then, False))
            return

        def gx_answered(ok):
            if not self.live(ctx):
                return
            if not ok:
                then(False)
                return
            self.gy_initial(ctx, gy_answered)

        def gy_answered(ok):
            if not self.live(ctx):
                return
            if not ok:
                # the policy session that was opened for it ends
                self.close(ctx)
            then(ok)
            early = self.g.fault("early-ccr-t")
            if ok and early:
                link, _, after = early.partition(":")
                self.at(time.time() + float(after or 0), lambda: self.end_early(ctx, link))
        never = self.g.fault("ccr-t-before-ccr-i")
        if never:
            self.end_never_opened(ctx, never)
        self.gx(ctx, INITIAL, gx_answered)

    def at(self, when, then):
        self.n += 1
        heapq.heappush(self.timers, (when, self.n, then))

    def end_early(self, ctx, link):
        """early-ccr-t: the link's session of a context that lives ends."""
        if not self.live(ctx):
            return
        log("%s: session of teic %08x ended early" % (link, ctx.teic))
        if link == "gx" and ctx.gx_sid is not None:
            self.gx(ctx, TERMINATION, lambda ok: None)
            ctx.gx_sid = None
        s = ctx.gy
        if link == "gy" and s is not None and s.opened and not s.ended:
            self.gy_final(ctx, lambda: None)

    def end_never_opened(self, ctx, link):
        """ccr-t-before-ccr-i: the end of a session that no initial request opened"""
        if link == "gx":
            self.gx(ctx, TERMINATION, lambda ok: None, sid=self.session_id("gx"))
            return
        s = GySession(self.session_id("gy"))
        avps = [text(A_SESSION, s.sid), text(A_ORIGIN_HOST, self.origin_host("gy")), text(A_ORIGIN_REALM, REALM),
                text(A_DEST_REALM, REALM), u32(A_AUTH_APP, GY_APP), text(A_SERVICE_CONTEXT, "32251@3gpp.org"),
                u32(A_CC_REQ_TYPE, TERMINATION), u32(A_CC_REQ_NUM, 0)]
        self.request("gy", ctx, TERMINATION, avps, lambda m: None)

    def close(self, ctx, then=None):
        """Ends the context's credit-control sessions (CCR-TERMINATION on
        Gx and Gy at once, Gy with its final usage report); then() once
        both are answered or given up."""
        left = []

        def one_done(_=None):
            left.pop()
            if not left and then is not None:
                then()
        if getattr(ctx, "gx_sid", None) is not None:
            if not self.no_ccr_t("gx"):
                left.append("gx")
                self.gx(ctx, TERMINATION, one_done)
            ctx.gx_sid = None
        s = getattr(ctx, "gy", None)
        if s is not None and s.opened and not s.ended:
            if self.no_ccr_t("gy"):
                s.ended = True
            else:
                left.append("gy")
                self.gy_final(ctx, one_done)
        if not left and then is not None:
            self.soon.append((lambda _: then(), None))

    def octets(self, ctx, uplink, n):
        s = getattr(ctx, "gy", None)
        if s is None or s.ended:
            return
        if uplink:
            s.used_in += n
        else:
            s.used_out += n
        self.check(ctx)

    def check(self, ctx):
        s = ctx.gy
        if s.pending or s.ended or self.g.fault("no-gy-update"):
            return
        used = s.used_in + s.used_out
        volume = s.total is not None and not self.g.fault("gy-quota-overrun")
        if volume and used >= s.total:
            self.gy_update(ctx, R_QUOTA_EXHAUSTED)
        elif volume and s.threshold is not None and used and s.total - used <= s.threshold:
            self.gy_update(ctx, R_THRESHOLD)
        elif s.deadline is not None and time.time() >= s.deadline:
            self.gy_update(ctx, R_VALIDITY_TIME)
