#!/usr/bin/env python3
"""Stand-in GTP-U peer for the GTP-U port tests. It reads what it receives
with its own reading of 3GPP TS 29.281 (struct, no suite code) and answers
as the payload of each G-PDU commands:

  gtpu_peer.py HOST PORT

  report   a G-PDU back to the same TEID whose payload is the peer's reading
           of the request, e.g. "flags=32 type=ff len=10 size=18
           teid=aabbccdd seq=0005 npdu=00 next=00 cmd=report"
  seq      a G-PDU with sequence number abcd (S set)
  long     a G-PDU with three octets more than its lengthf counts
  short    three octets from another socket of the peer (PORT + 100),
           five octets from its own, both less than a GTP-U header, then
           a G-PDU "after" back to the same TEID
  ping     an echo request with sequence number 0102
  errind   an error indication (TEID data I deadbeef, GSN address 127.0.0.1)
  quit     the peer exits

An echo request is answered with an echo response (its sequence number,
restart counter 42) when it is well formed, otherwise with a G-PDU
"bad ping: ..."; an echo response or an error indication from the test is
answered with a G-PDU holding the peer's reading of it. Prints "ready" once
bound; exits after 20 s without traffic.
"""

import os
import socket
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import udp_peer  # noqa: E402


def header(msg_type, teid, body, seq=None):
    """The GTP-U header: version 1, PT 1, S when a sequence number is given."""
    flags = 0x30
    opt = b""
    if seq is not None:
        flags |= 0x02
        opt = struct.pack("!HBB", seq, 0, 0)
    return struct.pack("!BBHI", flags, msg_type, len(opt) + len(body), teid) + opt + body


def parse(data):
    """Fields of the mandatory header and the optional part; None when short."""
    if len(data) < 8:
        return None
    flags, msg_type, length, teid = struct.unpack("!BBHI", data[:8])
    f = {"flags": flags, "type": msg_type, "len": length, "size": len(data), "teid": teid, "body": data[8:]}
    if flags & 0x07:
        if len(data) < 12:
            return None
        f["seq"], f["npdu"], f["next"] = struct.unpack("!HBB", data[8:12])
        f["body"] = data[12:]
    return f


def reading(f):
    text = "flags=%02x type=%02x len=%d size=%d teid=%08x" % (f["flags"], f["type"], f["len"], f["size"], f["teid"])
    if "seq" in f:
        text += " seq=%04x npdu=%02x next=%02x" % (f["seq"], f["npdu"], f["next"])
    return text


def check_ping(f):
    if f["flags"] != 0x32:
        return "flags %02x" % f["flags"]
    if f["teid"] != 0:
        return "TEID %08x" % f["teid"]
    if f["len"] != 4 or f["size"] != 12:
        return "length %d in %d octets" % (f["len"], f["size"])
    if f["body"]:
        return "elements %s" % f["body"].hex()
    return None


def answer(sock, stray, data, src):
    """None to go on, or the peer's exit status."""
    f = parse(data)
    if f is None:
        sock.sendto(header(0xFF, 0, b"bad datagram: " + data.hex().encode()), src)
        return None
    if f["type"] == 0x01:
        bad = check_ping(f)
        if bad:
            sock.sendto(header(0xFF, 0, b"bad ping: " + bad.encode()), src)
        else:
            sock.sendto(header(0x02, 0, b"\x0e\x2a", seq=f["seq"]), src)
        return None
    if f["type"] == 0x02:
        text = reading(f) + " ies=" + f["body"].hex()
        sock.sendto(header(0xFF, 0, text.encode()), src)
        return None
    if f["type"] == 0x1A:
        text = reading(f) + " ies=" + f["body"].hex()
        sock.sendto(header(0xFF, 0, text.encode()), src)
        return None
    if f["type"] != 0xFF:
        sock.sendto(header(0xFF, 0, b"unexpected type %02x" % f["type"]), src)
        return None
    cmd = f["body"].decode(errors="replace")
    teid = f["teid"]
    if cmd == "report":
        sock.sendto(header(0xFF, teid, (reading(f) + " cmd=" + cmd).encode()), src)
    elif cmd == "seq":
        sock.sendto(header(0xFF, teid, b"numbered", seq=0xABCD), src)
    elif cmd == "long":
        msg = header(0xFF, teid, b"counted")
        sock.sendto(msg + b"\xee\xee\xee", src)
    elif cmd == "short":
        stray.sendto(b"\x30\xff\x00", src)
        sock.sendto(b"\x30\xff\x00\x00\x00", src)
        sock.sendto(header(0xFF, teid, b"after"), src)
    elif cmd == "ping":
        sock.sendto(header(0x01, 0, b"", seq=0x0102), src)
    elif cmd == "errind":
        ies = b"\x10" + struct.pack("!I", 0xDEADBEEF) + b"\x85" + struct.pack("!H", 4) + socket.inet_aton("127.0.0.1")
        sock.sendto(header(0x1A, 0, ies, seq=0), src)
    elif cmd == "quit":
        return 0
    else:
        sock.sendto(header(0xFF, teid, b"unknown command " + cmd.encode()), src)
    return None


def main():
    return udp_peer.serve(sys.argv[1], int(sys.argv[2]), answer)


if __name__ == "__main__":
    sys.exit(main())
