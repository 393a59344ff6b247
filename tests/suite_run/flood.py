#!/usr/bin/env python3
"""A flooding peer: sends large UDP datagrams to the suite's GTP-C and GTP-U
ports as fast as it can, as a broken gateway might.

  flood.py [--seconds=S] [--size=OCTETS] HOST PORT...

Runs in the network namespace of a run (nsenter -t PID -n, PID being a
process of the run); prints how many datagrams it sent."""

import itertools
import os
import socket
import sys
import time


def main():
    seconds, size, rest = 20.0, 60000, []
    for a in sys.argv[1:]:
        if a.startswith("--seconds="):
            seconds = float(a.split("=", 1)[1])
        elif a.startswith("--size="):
            size = int(a.split("=", 1)[1])
        else:
            rest.append(a)
    host, ports = rest[0], [int(p) for p in rest[1:]]
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 1 << 20)
    # a GTPv1 header (G-PDU for 2152, echo request for 2123) on random octets
    body = os.urandom(size - 8)
    sent = 0
    end = time.monotonic() + seconds
    for port in itertools.cycle(ports):
        if time.monotonic() >= end:
            break
        kind = b"\xff" if port == 2152 else b"\x01"
        try:
            s.sendto(b"\x32" + kind + (size - 8).to_bytes(2, "big") + b"\0\0\0\1" + body, (host, port))
            sent += 1
        except OSError:
            # nothing listens yet (port unreachable), or the queue is full
            time.sleep(0.001)
    print("sent %d datagrams of %d octets in %g s" % (sent, size, seconds))


if __name__ == "__main__":
    main()
