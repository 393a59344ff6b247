#!/usr/bin/env python3
"""Stand-in GTP-C peer (a gateway) for the GTP-C port tests. It reads and
writes GTPv1-C with its own reading of 3GPP TS 29.060 (struct, no suite
code):

  gtpc_peer.py HOST PORT MODE

On each Echo Request from the test that is well formed (flags 32, type 1,
length 4, TEID 0, no elements) it answers as MODE says:

  good     an Echo Response with the request's sequence number and a
           Recovery element, restart counter 42
  long     the same with one octet appended after the message, then the
           good answer
  short    three octets from another socket of the peer (PORT + 100),
           five octets from its own, both less than a GTP header, then
           the good answer
  unknown  first a message of a type the test does not model (3, Version
           Not Supported), then the good answer
  update   first an Update PDP Context Response as a GGSN sends it, then the
           good answer
  ping     an Echo Request of its own (sequence number 0707); it checks
           the test's Echo Response to it (flags 32, type 2, length 6,
           sequence number 0707, Recovery element) and then sends an Echo
           Response with sequence number 0808 and restart counter 42 when
           that was well formed

A request that is not well formed is answered with an Echo Response whose
restart counter is EE. Prints "ready" once bound; exits after 20 s
without traffic.
"""

import os
import socket
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import udp_peer  # noqa: E402

RESTART = 42
BAD = 0xEE


def message(msg_type, teid, body, seq):
    """Header with the S flag, version 1, PT 1; lengthf counts from octet 9."""
    opt = struct.pack("!HBB", seq, 0, 0)
    return struct.pack("!BBHI", 0x32, msg_type, len(opt) + len(body), teid) + opt + body


def tlv(ie_type, value):
    return struct.pack("!BH", ie_type, len(value)) + value


def echo_response(seq, counter=RESTART):
    return message(2, 0, struct.pack("!BB", 14, counter), seq)


def update_response(seq):
    """TS 29.060 7.3.4 as a GGSN sends it: cause, TEIDs, charging ID,
    addresses, QoS (release 97)."""
    body = (struct.pack("!BB", 1, 128) + struct.pack("!BI", 16, 0x01020304) +
            struct.pack("!BI", 17, 0x05060708) + struct.pack("!BI", 127, 0xABCD) +
            tlv(133, socket.inet_aton("127.0.0.2")) + tlv(133, socket.inet_aton("127.0.0.3")) +
            tlv(135, bytes([0x00, 0x0B, 0x92, 0x1F])))
    return message(19, 0x11223344, body, seq)


def parse(data):
    """(flags, type, length, teid, seq, body), or None when it is short."""
    if len(data) < 12:
        return None
    flags, msg_type, length, teid = struct.unpack("!BBHI", data[:8])
    seq = struct.unpack("!H", data[8:10])[0]
    return flags, msg_type, length, teid, seq, data[12:]


def well_formed_ping(m, size):
    flags, msg_type, length, teid, _, body = m
    return flags == 0x32 and msg_type == 1 and length == 4 and size == 12 and teid == 0 and not body


def well_formed_pong(m, size):
    flags, msg_type, length, teid, seq, body = m
    return (flags == 0x32 and msg_type == 2 and length == 6 and size == 14 and teid == 0 and
            seq == 0x0707 and len(body) == 2 and body[0] == 14)


def answer(mode, sock, stray, data, src):
    m = parse(data)
    if m is None:
        return
    if mode == "ping" and m[1] == 2:
        sock.sendto(echo_response(0x0808, RESTART if well_formed_pong(m, len(data)) else BAD), src)
        return
    if not well_formed_ping(m, len(data)):
        sock.sendto(echo_response(m[4], BAD), src)
        return
    seq = m[4]
    if mode == "long":
        sock.sendto(echo_response(seq) + b"\x00", src)
        sock.sendto(echo_response(seq), src)
    elif mode == "short":
        stray.sendto(b"\x32\x02\x00", src)
        sock.sendto(b"\x32\x02\x00\x06\x00", src)
        sock.sendto(echo_response(seq), src)
    elif mode == "unknown":
        sock.sendto(message(3, 0, b"", seq), src)
        sock.sendto(echo_response(seq), src)
    elif mode == "ping":
        sock.sendto(message(1, 0, b"", 0x0707), src)
    elif mode == "update":
        sock.sendto(update_response(seq), src)
        sock.sendto(echo_response(seq), src)
    else:
        sock.sendto(echo_response(seq), src)


def main():
    host, port, mode = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    return udp_peer.serve(host, port, lambda *datagram: answer(mode, *datagram))


if __name__ == "__main__":
    sys.exit(main())
