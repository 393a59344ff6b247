#!/usr/bin/env python3
"""Stand-in gateway for the tests of the suite's clean-up and of its
answers to a gateway's own requests. It reads and writes GTPv1-C with its
own reading of 3GPP TS 29.060 (struct, no suite code):

  gateway_peer.py HOST PORT MODE

On each Delete PDP Context Request (type 20) from the test it does as MODE
says:

  answer    a Delete PDP Context Response with the request's sequence
            number and cause 128
  lossy     nothing for the first request of each header TEID, the answer
            above for the later ones
  no-cause  the answer above without its Cause element
  silent    nothing
  late      the answer above for the first request of each header TEID,
            LATE s after it (1.5 s: beyond the test's T3 of 1 s), nothing
            for the later ones

In MODE "unknown" it sends, once the test's Echo Request comes, a Delete
PDP Context Request for header TEID 0BADBEEF (sequence number 0707) from
a port of its own; the test's answer must come to that port, as a Delete
PDP Context Response on TEID 0 with sequence number 0707 and cause 192
(Non-existent). It then sends an Echo Request from PORT, sequence number
0808 when the answer was so, else 0909.

In MODE "pause" it sends the same Delete request half a second after the
test's first Echo Request, awaits its answer for a second and a half, and
answers each later Echo Request with Recovery 08 when the answer came as
above, else 09.

Prints "ready" once bound; exits after 20 s without traffic.
"""

import heapq
import select
import socket
import struct
import sys
import time

# how late the answers of mode "late" come
LATE = 1.5


def message(msg_type, teid, body, seq):
    """Header with the S flag, version 1, PT 1; lengthf counts from octet 9."""
    opt = struct.pack("!HBB", seq, 0, 0)
    return struct.pack("!BBHI", 0x32, msg_type, len(opt) + len(body), teid) + opt + body


def parse(data):
    """(type, teid, seq, body), or None when it is short."""
    if len(data) < 12:
        return None
    _, msg_type, _, teid = struct.unpack("!BBHI", data[:8])
    return msg_type, teid, struct.unpack("!H", data[8:10])[0], data[12:]


def delete_response(seq, cause=True):
    return message(21, 0x01010101, struct.pack("!BB", 1, 128) if cause else b"", seq)


def unknown_delete(sock, src, wait=3.0):
    """Our Delete request for a context the test does not hold, from a port
    of our own; the sequence number of the echo request that tells how
    the test answered."""
    own = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    own.bind((sock.getsockname()[0], 0))
    own.settimeout(wait)
    # Teardown Ind, NSAPI 5
    own.sendto(message(20, 0x0BADBEEF, struct.pack("!BBBB", 19, 0xFF, 20, 5), 0x0707), src)
    try:
        data, _ = own.recvfrom(65535)
    except socket.timeout:
        return 0x0909
    m = parse(data)
    good = m is not None and m[0] == 21 and m[1] == 0 and m[2] == 0x0707 and m[3][:2] == bytes([1, 192])
    return 0x0808 if good else 0x0909


def main():
    host, port, mode = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
    sock.bind((host, port))
    print("ready", flush=True)
    seen = set()
    # answers due later: (when, n, datagram, address)
    due = []
    quiet_since = time.monotonic()
    # pause: how the Delete request was answered, once it went out
    answered = None
    while True:
        now = time.monotonic()
        while due and due[0][0] <= now:
            _, _, out, dst = heapq.heappop(due)
            sock.sendto(out, dst)
        if not due and now - quiet_since > 20.0:
            return 0
        wait = min(due[0][0] - now, 1.0) if due else 1.0
        if not select.select([sock], [], [], max(wait, 0.0))[0]:
            continue
        data, src = sock.recvfrom(65535)
        quiet_since = time.monotonic()
        m = parse(data)
        if m is None:
            continue
        msg_type, teid, seq, _ = m
        if mode == "unknown" and msg_type == 1:
            sock.sendto(message(1, 0, b"", unknown_delete(sock, src)), src)
            continue
        if mode == "pause" and msg_type == 1:
            if answered is None:
                time.sleep(0.5)
                answered = unknown_delete(sock, src, 1.5) == 0x0808
            else:
                sock.sendto(message(2, 0, struct.pack("!BB", 14, 8 if answered else 9), seq), src)
            continue
        if msg_type != 20 or mode == "silent":
            continue
        if mode == "lossy" and teid not in seen:
            seen.add(teid)
            continue
        if mode == "late":
            if teid not in seen:
                seen.add(teid)
                heapq.heappush(due, (time.monotonic() + LATE, len(seen), delete_response(seq), src))
            continue
        sock.sendto(delete_response(seq, mode != "no-cause"), src)


if __name__ == "__main__":
    sys.exit(main())
