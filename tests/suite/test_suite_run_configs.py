#!/usr/bin/env python3
"""Tests what suite/run reads of a configuration to start the stand-in with:
the settings in the runtime's order (a file's own settings first, then its
includes in turn; of several configurations named, the later ones win),
so that the stand-in is told what the suite itself then uses. Prints TAP
lines."""

import os
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from suite_run_module import load_run  # noqa: E402


def write(d, name, text):
    path = os.path.join(d, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def main():
    run = load_run()
    with tempfile.TemporaryDirectory() as d:
        base = write(d, "base.cfg", '[MODULE_PARAMETERS]\nPelrimo.m_ggsn_impl := GGSN_IMPL_OPEN5GS\n'
                     'Pelrimo.m_bind_ip_gtpc := "127.23.42.1"\nPelrimo.mp_ggsn_echo_interval := 5\n'
                     'Pelrimo.m_configured_mtu := 1400\n')
        # an include is read after the file's own settings and wins over them
        incl = write(d, "incl.cfg", '[MODULE_PARAMETERS]\nPelrimo.mp_ggsn_echo_interval := 0\n'
                     '[INCLUDE]\n"base.cfg"\n')
        overlay = write(d, "overlay.cfg", '[MODULE_PARAMETERS]\nPelrimo.mp_ggsn_echo_interval := 0\n'
                        'Pelrimo.m_configured_mtu := 1280 # a comment\n')
        cases = [
            ("an include wins over the file's own settings", [incl], {"mp_ggsn_echo_interval": "5"}),
            ("a later configuration wins", [base, overlay],
             {"mp_ggsn_echo_interval": "0", "m_configured_mtu": "1280", "m_ggsn_impl": "GGSN_IMPL_OPEN5GS"}),
            ("an earlier configuration does not", [overlay, base], {"mp_ggsn_echo_interval": "5"}),
        ]
        for label, configs, want in cases:
            got = {}
            for c in configs:
                got.update(run.configs.config_settings(c))
            bad = {k: got.get(k) for k, v in want.items() if got.get(k) != v}
            print(("ok - %s" % label) if not bad else ("not ok - %s: %s" % (label, bad)))
        args = run.standin.diameter_args([base, overlay])
        want = ["--mtu", "1280"]
        ok = any(args[i:i + 2] == want for i in range(len(args)))
        print(("ok - " if ok else "not ok - ") + "the stand-in gets the later configuration's settings: %s" % args)
        opts = run.options.parse_args([base, overlay, "TC_pdp4_act_deact"])
        ok = opts["configs"] == [base, overlay] and opts["cases"] == ["Pelrimo.TC_pdp4_act_deact"]
        print(("ok - " if ok else "not ok - ") + "several configurations before the test cases: %s" % opts["configs"])


if __name__ == "__main__":
    main()
