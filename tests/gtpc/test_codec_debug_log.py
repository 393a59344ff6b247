#!/usr/bin/env python3
"""The debug lines (DEBUG_ENCDEC) of the hand-written codecs, GTP-C and
GTP-U and the PPP payload decoders, show the octets and the decoded
value, so that a decoding question can be answered from the log. Runs a
test case of each codec with those lines on and reads the log. Prints
TAP lines."""

import glob
import os
import subprocess
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(os.environ.get("BUILD_DIR", os.path.join(ROOT, "build")))
TEST_EXE = os.path.join(BUILD, "bin", "module-tests")

# (test case, line prefix, what the value of that line begins with)
EXPECT = [
    ("GTPC_Types_Tests.TC_dec_header", "dec_PDU_GTPC(): Stream before decoding: ", "'3601000800000000000100C001ABCD00'O"),
    ("GTPC_Types_Tests.TC_dec_header", "dec_PDU_GTPC(): Decoded @GTPC_Types.PDU_GTPC: ", "{ pn_bit := '0'B"),
    ("GTPC_Types_Tests.TC_enc_header", "enc_PDU_GTPC(): Encoding @GTPC_Types.PDU_GTPC: ", "{ pn_bit := '0'B"),
    ("GTPU_Types_Tests.TC_dec", "dec_PDU_GTPU(): Decoded @GTPU_Types.PDU_GTPU: ", "{ pn_bit := '0'B"),
    ("GTPU_Types_Tests.TC_enc", "enc_PDU_GTPU(): Stream after encoding: ", "'320100040000000001020000'O"),
    ("PAP_Tests.TC_decode", "dec_PapPacket(): Stream before decoding: ", "'"),
    ("IPCP_Tests.TC_decode", "dec_IpcpPacket(): Stream before decoding: ", "'"),
]


def main():
    with tempfile.TemporaryDirectory() as tmp:
        cfg = os.path.join(tmp, "run.cfg")
        with open(cfg, "w") as f:
            f.write("[LOGGING]\n")
            f.write('LogFile := "%s/%%e.%%h-%%r.%%s"\n' % tmp)
            f.write("FileMask := DEBUG_ENCDEC\n")
            f.write("ConsoleMask := ERROR\n")
        cases = sorted({c for c, _, _ in EXPECT})
        proc = subprocess.run(["ttcn3_start", TEST_EXE, cfg] + cases, cwd=tmp, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=300)
        text = ""
        for log in glob.glob(os.path.join(tmp, "*.log")):
            with open(log, errors="replace") as f:
                text += f.read()
        if not text:
            out = proc.stdout.decode(errors="replace").strip().replace("\n", " | ")
            print("not ok - debug lines: no log written (%s)" % out[-300:])
            return
        for case, prefix, start in EXPECT:
            lines = [l.split(prefix, 1)[1] for l in text.splitlines() if prefix in l]
            name = "%s: %s" % (case, prefix.strip())
            if any(l.startswith(start) for l in lines):
                print("ok - %s shows the value" % name)
            else:
                print("not ok - %s: no line begins with %s (%d lines, first: %s)"
                      % (name, start, len(lines), lines[0][:80] if lines else "none"))
        if "<logging of this type is not implemented>" in text:
            print("not ok - debug lines: a value is logged as \"<logging of this type is not implemented>\"")
        else:
            print("ok - debug lines: every value is printed")


if __name__ == "__main__":
    main()
