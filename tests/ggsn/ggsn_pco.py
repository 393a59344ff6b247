"""Protocol configuration options (TS 24.008 10.5.6.3) for the gateway
stand-in: parsing a request's containers and building the answer, with
DNS servers, link MTU, IPCP (RFC 1332, 1877) and PAP (RFC 1334)."""

import struct

from ggsn_state import log

# container identifiers
P_LCP, P_PAP, P_CHAP, P_IPCP = 0xC021, 0xC023, 0xC223, 0x8021
P_DNS6, P_DNS4, P_MTU4 = 0x0003, 0x000D, 0x0010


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


def answer_pco(g, value, ctx):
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
        if pid in (P_DNS4, P_DNS6) and pid not in done and g.fault("dns-request-echoed"):
            out.append((pid, contents))
        if pid == P_DNS4 and pid not in done and not g.fault("no-dns"):
            out += [(P_DNS4, a) for a in dns4]
        elif pid == P_DNS6 and pid not in done and not g.fault("no-dns"):
            out += [(P_DNS6, a) for a in dns6]
        elif pid == P_MTU4 and pid not in done:
            out.append((P_MTU4, struct.pack("!H", g.mtu_of(ctx.apn))))
        elif pid == P_IPCP:
            ans = answer_ipcp(g, contents, ctx, dns4)
            if ans is not None and g.fault_int("ipcp-cut") is not None:
                ans = ans[:g.fault_int("ipcp-cut")]
            if ans is not None:
                out += [(P_IPCP, ans)] * (2 if g.fault("dup-ppp") else 1)
        elif pid == P_PAP and pid not in done:
            ans = answer_pap(g, contents)
            if ans is not None and g.fault_int("pap-cut") is not None:
                ans = ans[:g.fault_int("pap-cut")]
            if ans is not None:
                out += [(P_PAP, ans)] * (2 if g.fault("dup-ppp") else 1)
        done.add(pid)
    return build_pco(out) if out else None


def answer_ipcp(g, data, ctx, dns4):
    """Configure-Request: acknowledged with our values (RFC 1332, 1877)."""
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


def answer_pap(g, data):
    """Any Authenticate-Request is acknowledged, however its fields look."""
    if len(data) < 2 or data[0] != 1:
        return None
    code = 3 if g.fault("pap-nak") else 2
    msg = b"Welcome" if code == 2 else b"Denied"
    return struct.pack("!BBHB", code, data[1], 5 + len(msg), len(msg)) + msg
