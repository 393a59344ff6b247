#!/usr/bin/env python3
"""Collects the fuzz driver's seeds from the logs of a test run.

  tests/fuzz/collect_seeds.py [LOG_DIR ...] > tests/fuzz/seeds.txt

Reads the octets that the project's encoders and decoders logged (the
debug lines "enc_X(): Stream after encoding: '..'O" and "dec_X(): Stream
before decoding: '..'O") and the GTP datagrams and Diameter messages that
the transport port carried, from the logs of tests/run and suite/run
--standin (default: build/test-logs and build/suite-logs), and writes one
line per seed,
"DECODER HEX", at most PER_DECODER seeds per decoder spread over their
lengths. IP packets are taken from the G-PDUs.
"""

import gzip
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PER_DECODER = 40

FUNCS = {
    "PDU_GTPC": "gtpc", "PDU_GTPU": "gtpu", "PDU_ICMP": "icmp", "PDU_ICMPv6": "icmpv6",
    "IpcpPacket": "ipcp", "PapPacket": "pap", "PCO_DATA": "pco", "PDU_BSSGP_raw": "bssgp",
    "PDU_NS": "ns", "PDU_NS_raw": "ns",
}
STREAM_RE = re.compile(r"(?:enc|dec)_(\w+)\(\): Stream (?:after encoding|before decoding): '([0-9A-F]*)'O")
GTP_RE = re.compile(r"Port := (2123|2152), .*?msg := '([0-9A-F]+)'O")
DIAMETER_RE = re.compile(r"DIAMETER\S* .*?msg := '(01[0-9A-F]{38,})'O")


def gpdu_payload(o):
    """The IP packet of a G-PDU, or None."""
    if len(o) < 8 or o[1] != 0xFF:
        return None
    at = 8
    if o[0] & 0x07:
        at = 12
        nxt = o[11] if o[0] & 0x04 else 0
        while nxt and at < len(o):
            n = o[at] * 4
            if n == 0 or at + n > len(o):
                return None
            nxt = o[at + n - 1]
            at += n
    return o[at:] if at < len(o) else None


def main():
    dirs = sys.argv[1:] or [os.path.join(ROOT, "build", "test-logs"), os.path.join(ROOT, "build", "suite-logs")]
    found = {}
    for d in dirs:
        for dirpath, _, files in os.walk(d):
            for fn in files:
                if not fn.endswith((".log", ".log.gz")):
                    continue
                # suite/run compresses a run's logs once it has ended
                opener = gzip.open if fn.endswith(".gz") else open
                with opener(os.path.join(dirpath, fn), "rt", errors="replace") as f:
                    for line in f:
                        for m in STREAM_RE.finditer(line):
                            name = FUNCS.get(m.group(1))
                            if name and m.group(2):
                                found.setdefault(name, set()).add(m.group(2))
                        for m in GTP_RE.finditer(line):
                            found.setdefault("gtpc" if m.group(1) == "2123" else "gtpu", set()).add(m.group(2))
                        for m in DIAMETER_RE.finditer(line):
                            found.setdefault("diameter", set()).add(m.group(1))
    for hx in list(found.get("gtpu", ())):
        ip = gpdu_payload(bytes.fromhex(hx))
        if ip and ip[0] >> 4 in (4, 6):
            found.setdefault("ipv4" if ip[0] >> 4 == 4 else "ipv6", set()).add(ip.hex().upper())
    for name in sorted(found):
        seeds = sorted(found[name], key=lambda h: (len(h), h))
        if len(seeds) > PER_DECODER:
            step = len(seeds) / PER_DECODER
            seeds = [seeds[int(i * step)] for i in range(PER_DECODER)]
        for h in seeds:
            print(name, h)


if __name__ == "__main__":
    main()
