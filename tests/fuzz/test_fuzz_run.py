#!/usr/bin/env python3
"""tests/fuzz/run's command line: --help prints the usage, a decoder that
--only names but the driver does not know is refused with the names it
knows, a known one runs alone. Prints TAP lines."""

import os
import subprocess

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RUN = os.path.join(ROOT, "tests", "fuzz", "run")
BUILD = os.path.abspath(os.environ.get("BUILD_DIR", os.path.join(ROOT, "build")))


def run(args):
    p = subprocess.run([RUN] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                       timeout=120, env=dict(os.environ, BUILD_DIR=BUILD))
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def check(label, problems):
    print(("ok - " + label) if not problems else ("not ok - %s: %s" % (label, "; ".join(problems))))


def main():
    rc, known, _ = run(["--list"])
    known = known.split()
    # (label, arguments, exit status, text stdout holds, text stderr holds, TAP lines on stdout)
    cases = [
        ("--help prints the usage", ["--help"], 0, "--only", None, 0),
        ("-h prints the usage", ["-h"], 0, "--only", None, 0),
        ("--only with an unknown decoder is refused, naming the known ones", ["--only", "nosuch"], 2, None,
         "unknown decoder nosuch (known: %s)" % ", ".join(known), 0),
        ("--only with a known and an unknown decoder is refused", ["--only", "gtpc,nosuch"], 2, None,
         "unknown decoder nosuch", 0),
        ("--only with a known decoder runs that one", ["--only", "gtpc", "--inputs", "20"], 0, "ok - gtpc", None, 1),
    ]
    for label, args, status, out_has, err_has, taps in cases:
        rc, out, err = run(args)
        p = []
        if not known:
            p.append("--list names no decoder")
        if rc != status:
            p.append("exit status %s (stderr %r)" % (rc, err[-200:]))
        if out_has is not None and out_has not in out:
            p.append("stdout %r" % out[:200])
        if err_has is not None and err_has not in err:
            p.append("stderr %r" % err[:300])
        got_taps = sum(1 for line in out.splitlines() if line.startswith(("ok ", "not ok ")))
        if got_taps != taps:
            p.append("%d TAP lines" % got_taps)
        check("tests/fuzz/run: " + label, p)


if __name__ == "__main__":
    main()
