"""GTPv1 octets for the gateway stand-in: message and element numbers
(TS 29.060 7.1, 7.7; TS 29.281 6.1), the header with its optional part and
extension headers, TV/TLV elements, and the APN's label encoding."""

import struct

# GTPv1 message types
ECHO_REQ, ECHO_RESP = 1, 2
CREATE_REQ, CREATE_RESP = 16, 17
UPDATE_REQ, UPDATE_RESP = 18, 19
DELETE_REQ, DELETE_RESP = 20, 21
ERROR_IND = 26
GPDU = 255

# information elements
IE_CAUSE, IE_IMSI, IE_REORDER, IE_RECOVERY = 1, 2, 8, 14
IE_TEID_U, IE_TEID_C, IE_TEARDOWN, IE_NSAPI = 16, 17, 19, 20
IE_CHARGING_ID, IE_EUA, IE_APN, IE_PCO, IE_GSN_ADDR, IE_QOS = 127, 128, 131, 132, 133, 135
IE_CHARGING_CHAR, IE_MSISDN, IE_RAT, IE_ULI, IE_MS_TZ, IE_IMEISV = 26, 134, 151, 152, 153, 154
# lengths of the TV elements; TLV from 128 on
TV_LEN = {1: 1, 2: 8, 3: 6, 4: 4, 5: 4, 8: 1, 9: 28, 11: 1, 12: 3, 13: 1, 14: 1, 15: 1,
          16: 4, 17: 4, 18: 5, 19: 1, 20: 1, 21: 1, 22: 9, 23: 1, 24: 1, 25: 2, 26: 2,
          27: 2, 28: 2, 29: 1, 127: 4}

CAUSE_ACCEPTED, CAUSE_NEW_TYPE = 128, 129
CAUSE_NON_EXISTENT, CAUSE_NO_RESOURCES, CAUSE_MANDATORY_IE_INCORRECT, CAUSE_MISSING_IE = 192, 199, 201, 202
CAUSE_APN_UNKNOWN, CAUSE_PDP_TYPE_UNKNOWN, CAUSE_ALL_ADDR_OCCUPIED = 219, 220, 211

# End User Address PDP types (IETF organisation)
PDP_V4, PDP_V6, PDP_V4V6 = 0x21, 0x57, 0x8D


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
            if pos >= end or data[pos] == 0 or pos + data[pos] * 4 > end:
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


def apn_name(encoded):
    labels, pos = [], 0
    while pos < len(encoded):
        n = encoded[pos]
        labels.append(encoded[pos + 1:pos + 1 + n].decode(errors="replace"))
        pos += 1 + n
    return ".".join(labels)
