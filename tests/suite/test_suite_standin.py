#!/usr/bin/env python3
"""The suite's test cases against the gateway stand-in, each group in a
network namespace of its own (suite/run --standin): a well-behaved
stand-in gives pass, one told to misbehave gives fail with the reason of
the check that caught it. Prints TAP lines."""

import concurrent.futures
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(os.environ.get("BUILD_DIR", os.path.join(ROOT, "build")))
LOGS = os.path.join(BUILD, "test-logs", "suite")
# suite/run's line for a test case that ended: [i/N] name verdict duration (reason)
ROW_RE = re.compile(r"^\[\d+/(?:\d+|\?)\]\s+(TC_\w+)\s+(\w+)\s+\d+\.\d s(?: \((.*)\))?$")
# a GTP-C request the suite sent (Create, Update, Delete), as the MTC log shows it
SENT_REQ_RE = re.compile(r"Sent on GTPC .*? messageType := '(10|12|14)'O.*? sequenceNumber := '([0-9A-F]{4})'O")

DIAMETER_CFG = os.path.join(ROOT, "suite", "standin-diameter.cfg")
# settings that change a few of it (suite/run takes several configurations)
DIAMETER_IDS_CFG = os.path.join(ROOT, "tests", "suite", "standin-diameter-identities.cfg")

# (group name, stand-in faults, {test case: (verdict, text in the reason or None)}[, configuration...])
GROUPS = [
    ("well-behaved gateway", [], {
        "TC_pdp4_act_deact": ("pass", None),
        "TC_pdp4_act_deact_gtpu_access": ("pass", None),
        "TC_pdp4_act_deact_pcodns": ("pass", None),
        "TC_pdp4_act_deact_mtu": ("pass", None),
        "TC_pdp4_act_update_teid": ("pass", None),
        "TC_pdp6_act_deact_icmp6": ("pass", None),
        "TC_pdp6_clients_interact": ("pass", None),
        "TC_pdp46_act_deact_ipcp": ("pass", None),
        "TC_echo_req_resp": ("pass", None),
        "TC_echo_req_resp_gtpu": ("pass", None),
    }),
    ("create rejected", ["create-cause=199"], {
        "TC_pdp4_act_deact": ("fail", "CreatePDPContextResp: cause expectancies didn't match"),
    }),
    ("delete rejected", ["delete-cause=192"], {
        "TC_pdp4_act_deact": ("fail", "DeletePDPContextResp: cause expectancies didn't match"),
    }),
    ("DNS servers swapped", ["swap-dns"], {
        "TC_pdp4_act_deact_pcodns": ("fail", "Primary DNS IPv4 PCO option not found"),
        "TC_pdp6_act_deact_pcodns": ("fail", "Primary DNS IPv6 PCO option not found"),
    }),
    ("no DNS containers", ["no-dns"], {
        "TC_pdp4_act_deact_gtpu_access": ("fail", "IPv4 DNS Container requested, but missing"),
    }),
    ("no PCO at all", ["no-pco"], {
        "TC_pdp4_act_deact_pcodns": ("fail", "IPv4 DNS Container requested, but missing"),
        "TC_pdp6_act_deact_pcodns": ("fail", "IPv6 DNS Container requested, but missing"),
    }),
    ("one DNS server only", ["single-dns"], {
        "TC_pdp4_act_deact_pcodns": ("fail", "Could not extract protocol payload from protocol '000D'O"),
    }),
    ("wrong link MTU", ["mtu=1500"], {
        "TC_pdp4_act_deact_mtu": ("fail", "Rx Unexpected MTU "),
    }),
    ("IPCP identifier wrong", ["ipcp-id=5"], {
        "TC_pdp46_act_deact_ipcp": ("fail", "Primary/Secondary DNS PCO IPCP option not found"),
    }),
    ("no router advertisement", ["no-ra"], {
        "TC_pdp6_act_deact_icmp6": ("fail", "Timeout waiting for ICMPv6: "),
    }),
    ("G-PDUs on a wrong TEID", ["wrong-teid"], {
        "TC_pdp4_act_deact_gtpu_access": ("fail", "Received wrong local TEID"),
    }),
    ("forged sources forwarded, IPv6 mobiles connected", ["no-saddr-check", "ipv6-interact"], {
        "TC_pdp4_act_deact_gtpu_access_wrong_saddr": ("fail", None),
        "TC_pdp6_clients_interact": ("fail", None),
    }),
    ("no echo answers", ["no-echo-reply"], {
        "TC_echo_req_resp": ("fail", None),
        "TC_echo_req_resp_gtpu": ("fail", None),
    }),
    ("update answered on the old TEIC", ["keep-teic"], {
        "TC_pdp4_act_update_teic": ("fail", "pingpong T_default timeout"),
    }),
    # the Diameter-driven gateway: the suite answers Gx and Gy, the stand-in asks
    ("Diameter: well-behaved gateway", [], {
        "TC_pdp4_act_deact": ("pass", None),
        "TC_pdp4_act_deact_gtpu_access": ("pass", None),
        "TC_pdp6_act_deact_icmp6": ("pass", None),
        "TC_pdp46_act_deact": ("pass", None),
        "TC_pdp6_act_deact_mtu": ("pass", None),
        "TC_gy_charging_cc_time": ("pass", None),
        "TC_gy_charging_volume_quota_threshold": ("pass", None),
    }, DIAMETER_CFG),
    ("Diameter: the identities the configuration gives", ["gy-origin-host=pgw.elsewhere"], {
        "TC_pdp4_act_deact": ("pass", None),
        "TC_gy_charging_cc_time": ("pass", None),
    }, DIAMETER_CFG, DIAMETER_IDS_CFG),
    ("Diameter: Gy without Subscription-Id", ["gy-no-subscription-id"], {
        "TC_pdp4_act_deact": ("fail", "Received unexpected DIAMETER Gy"),
    }, DIAMETER_CFG),
    ("Diameter: Gy from another host", ["gy-origin-host=pgw.elsewhere"], {
        "TC_pdp4_act_deact": ("fail", "Received unexpected DIAMETER Gy"),
    }, DIAMETER_CFG),
    ("Diameter: Gx initial request as an event", ["gx-request-type=4"], {
        "TC_pdp4_act_deact": ("fail", "Received unexpected DIAMETER "),
    }, DIAMETER_CFG),
    ("Diameter: Gy termination without final report", ["gy-no-final"], {
        "TC_pdp4_act_deact": ("fail", "Received unexpected DIAMETER Gy"),
    }, DIAMETER_CFG),
    ("Diameter: no Gy updates", ["no-gy-update"], {
        "TC_gy_charging_cc_time": ("fail", "pingpong T_default timeout"),
        "TC_gy_charging_volume_quota_threshold":
            ("fail", "TImeout waiting for Gy UPDATE triggered by Volume-Quota-Threshold"),
    }, DIAMETER_CFG),
    ("Diameter: one octet too many reported", ["gy-octets=1"], {
        "TC_gy_charging_cc_time": ("fail", "3GPP-CC-Input-Octets mismatch"),
    }, DIAMETER_CFG),
    ("Diameter: validity time overrun", ["gy-validity-late=2"], {
        "TC_gy_charging_cc_time": ("fail", "3GPP-CC-Time mismatch"),
    }, DIAMETER_CFG),
    ("Diameter: no capabilities exchange on Gy", ["no-cer=gy"], {
        "TC_pdp4_act_deact": ("fail", "Timeout waiting for DiameterCapabilityExchgInd"),
    }, DIAMETER_CFG),
]


def run_group(index, group):
    name, faults, cases = group[:3]
    logdir = os.path.join(LOGS, "group%02d" % index)
    env = dict(os.environ, SUITE_LOG_DIR=logdir, BUILD_DIR=BUILD)
    cmd = [os.path.join(ROOT, "suite", "run"), "--standin"] + list(group[3:])
    for f in faults:
        cmd += ["--standin-arg=--fault", "--standin-arg=" + f]
    cmd += list(cases)
    try:
        out = subprocess.run(cmd, cwd=ROOT, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL, timeout=600).stdout.decode(errors="replace")
    except subprocess.TimeoutExpired:
        return [("%s: %s" % (name, tc), "timed out") for tc in cases]
    got = {}
    for line in out.splitlines():
        m = ROW_RE.match(line.strip())
        if m:
            got[m.group(1)] = (m.group(2), m.group(3) or "")
    rows = []
    for tc, (verdict, text) in cases.items():
        label = "%s: %s %s" % (name, tc, verdict)
        if tc not in got:
            rows.append((label, "did not run (logs: %s)" % logdir))
        elif got[tc][0] != verdict:
            rows.append((label, "verdict %s %s (logs: %s)" % (got[tc][0], got[tc][1], logdir)))
        elif text is not None and text not in got[tc][1]:
            rows.append((label, 'reason "%s" lacks "%s"' % (got[tc][1], text)))
        else:
            rows.append((label, None))
    return rows


def check_sequence_series():
    """Test cases of one run carry on one series of GTP-C sequence numbers:
    a gateway that keys retransmissions on peer and number would take a
    repeated number for an earlier test case's request."""
    label = "sequence numbers carry on across test cases"
    logdir = os.path.join(LOGS, "sequence")
    env = dict(os.environ, SUITE_LOG_DIR=logdir, BUILD_DIR=BUILD)
    cases = ["TC_pdp4_act_deact", "TC_pdp4_act_update_teic", "TC_pdp6_act_deact"]
    try:
        subprocess.run([os.path.join(ROOT, "suite", "run"), "--standin"] + cases, cwd=ROOT, env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                       timeout=300)
    except subprocess.TimeoutExpired:
        return [(label, "timed out")]
    seqs = []
    for name in sorted(os.listdir(logdir)):
        if "mtc" in name and name.endswith(".log"):
            with open(os.path.join(logdir, name), errors="replace") as f:
                seqs += [int(m.group(2), 16) for m in map(SENT_REQ_RE.search, f) if m]
    if len(seqs) < 2 * len(cases):
        return [(label, "only %d requests in the log (logs: %s)" % (len(seqs), logdir))]
    # each request's number follows the one before, skipping at most the
    # one a test case took but did not send
    steps = [(b - a) % 65536 for a, b in zip(seqs, seqs[1:])]
    if any(not 1 <= d <= 2 for d in steps):
        return [(label, "numbers in the order sent: %s" % seqs)]
    return [(label, None)]


def main():
    if not os.path.isfile(os.path.join(ROOT, "tests", "ggsn", "ggsn_standin.py")):
        print("ok - suite against the stand-in # SKIP no stand-in")
        return
    with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
        series = pool.submit(check_sequence_series)
        results = list(pool.map(lambda a: run_group(*a), enumerate(GROUPS))) + [series.result()]
    for rows in results:
        for label, problem in rows:
            if problem is None:
                print("ok - " + label)
            else:
                print("not ok - %s: %s" % (label, problem))
    sys.stdout.flush()


if __name__ == "__main__":
    main()
