"""IPv4, IPv6, ICMP and ICMPv6 packets the gateway stand-in sends towards
its mobiles (RFC 791, 8200, 792, 4443)."""

import struct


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
