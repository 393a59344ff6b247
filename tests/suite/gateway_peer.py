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
            above for the later ones; a later request with another
            sequence number than the first is no retransmission (TS 29.060
            7.6): then the exit status on SIGTERM is 3
  no-cause  the answer above without its Cause element
  refuse    the answer with cause 199 (No resources available)
  gone      the answer with cause 192 (Non-existent), on TEID 0
  late      nothing until no request has come for 1.5 s; then the answer
            above to the last request of each header TEID, and an Echo
            Request with sequence number 0808
  silent    nothing
  slow      the answer above to the first request of each header TEID,
            SLOW s after it (1.15 s: past the test's T3 of 1 s, before its
            next round sends the request again), nothing to the later ones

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

Prints "ready" once bound; exits after 20 s without traffic, or on
SIGTERM (status 0 unless said otherwise above).
"""

import heapq
import signal
import socket
import struct
import sys
import time

# how late mode slow answers
SLOW = 1.15

CAUSE_ACCEPTED, CAUSE_NON_EXISTENT, CAUSE_NO_RESOURCES = 128, 192, 199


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


def delete_response(seq, cause=CAUSE_ACCEPTED, teid=0x01010101):
    return message(21, teid, struct.pack("!BB", 1, cause) if cause is not None else b"", seq)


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
    sock.settimeout(20.0)
    # the first sequence number of each header TEID, and whether a later
    # request came with another
    first, renumbered = {}, [False]
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(3 if renumbered[0] else 0))
    # mode late: the last request of each header TEID, answered once they stop
    held_back = {}
    print("ready", flush=True)
    # pause: how the Delete request was answered, once it went out
    answered = None
    # mode slow: the answers due, (when, n, datagram, address)
    due, quiet = [], 20.0
    while True:
        while due and due[0][0] <= time.monotonic():
            _, _, out, dst = heapq.heappop(due)
            sock.sendto(out, dst)
        if held_back:
            quiet = 1.5
        sock.settimeout(max(0.001, min(quiet, due[0][0] - time.monotonic())) if due else quiet)
        try:
            data, src = sock.recvfrom(65535)
        except socket.timeout:
            if due:
                continue
            if not held_back:
                return 0
            for seq, dst in held_back.values():
                sock.sendto(delete_response(seq), dst)
            sock.sendto(message(1, 0, b"", 0x0808), dst)
            held_back.clear()
            quiet = 20.0
            continue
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
        if mode == "late":
            held_back[teid] = (seq, src)
            continue
        if mode == "slow":
            if teid not in first:
                first[teid] = seq
                heapq.heappush(due, (time.monotonic() + SLOW, len(first), delete_response(seq), src))
            continue
        if mode == "lossy":
            if teid not in first:
                first[teid] = seq
                continue
            if first[teid] != seq:
                renumbered[0] = True
        cause = {"no-cause": None, "refuse": CAUSE_NO_RESOURCES, "gone": CAUSE_NON_EXISTENT}.get(mode, CAUSE_ACCEPTED)
        sock.sendto(delete_response(seq, cause, 0 if mode == "gone" else 0x01010101), src)


if __name__ == "__main__":
    sys.exit(main())
