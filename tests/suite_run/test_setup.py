#!/usr/bin/env python3
"""./setup's steps and messages, with stand-ins for apt-get, make and
suite/run: each step is labelled, each control part's result is shown
under its label, set-up ends on a line saying it is complete, and a control
part that does not fully pass fails set-up. Prints TAP lines."""

import os
import shutil
import subprocess
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# suite/run as seen by setup: prints a summary per configuration, exits with
# the status the test gives for it
FAKE_RUN = """#!/bin/sh
case "$*" in
  *diameter*) echo "[1/45] ..."; echo "$DIA_SUMMARY"; echo "logs: /x/dia"; exit "$DIA_STATUS" ;;
  *) echo "[1/43] ..."; echo "43 of 43 test cases pass"; echo "logs: /x/vty"; exit 0 ;;
esac
"""


def run_setup(dia_summary, dia_status):
    with tempfile.TemporaryDirectory() as d:
        shutil.copy(os.path.join(ROOT, "setup"), os.path.join(d, "setup"))
        os.makedirs(os.path.join(d, "suite"))
        os.makedirs(os.path.join(d, "bin"))
        for path, text in ((os.path.join(d, "suite", "run"), FAKE_RUN),
                           (os.path.join(d, "bin", "apt-get"), "#!/bin/sh\nexit 0\n"),
                           (os.path.join(d, "bin", "make"), "#!/bin/sh\nexit 0\n")):
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)
        env = dict(os.environ, PATH=os.path.join(d, "bin") + ":" + os.environ["PATH"],
                   DIA_SUMMARY=dia_summary, DIA_STATUS=str(dia_status))
        p = subprocess.run(["sh", os.path.join(d, "setup")], env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=60)
        return p.stdout.decode(errors="replace").splitlines(), p.returncode


def check(label, problems):
    print(("ok - " + label) if not problems else ("not ok - %s: %s" % (label, "; ".join(problems))))


def main():
    lines, rc = run_setup("45 of 45 test cases pass", 0)
    steps = [l for l in lines if l.startswith("setup: ")]
    p = []
    for want in ("setup: installing the Debian packages", "setup: building (make -j",
                 "setup: control part, VTY-configured stand-in: 43 of 43 pass",
                 "setup: control part, Diameter-driven stand-in: 45 of 45 pass"):
        if not any(s.startswith(want) for s in steps):
            p.append("no step %r" % want)
    if rc != 0 or not lines or not lines[-1].startswith("setup: set-up complete in "):
        p.append("exit status %s, last line %r" % (rc, lines[-1:]))
    check("every step labelled, each control part's result under its label, a closing line", p)

    lines, rc = run_setup("44 of 45 test cases pass, 1 fail", 1)
    p = []
    want = "setup: control part, Diameter-driven stand-in: 44 of 45 pass, 1 fail (exit status 1; logs: /x/dia): " \
           "set-up failed"
    if rc == 0 or want not in lines:
        p.append("exit status %s, lines %s" % (rc, [l for l in lines if l.startswith("setup: ")]))
    if any("set-up complete" in l for l in lines):
        p.append("claims to be complete")
    check("a control part that does not fully pass fails set-up, saying so", p)


if __name__ == "__main__":
    main()
