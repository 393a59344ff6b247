#!/usr/bin/env python3
"""The suite's test cases against the gateway stand-in, each group in a
network namespace of its own (suite/run --standin): a well-behaved
stand-in gives pass, one told to misbehave gives fail with the reason of
the check that caught it. Whatever the verdicts, the stand-in holds no
context at the end of a group's run: a test case that fails still deletes
what it created. A group with fail rows runs with the stand-in's
no-recovery, so that a context left behind stays until the end instead of
going with the next test case's new restart counter. Prints TAP lines."""

import concurrent.futures
import gzip
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(os.environ.get("BUILD_DIR", os.path.join(ROOT, "build")))
LOGS = os.path.join(BUILD, "test-logs", "suite")
# suite/run's line for a test case that ended: [i/N] name verdict duration (reason)
ROW_RE = re.compile(r"^\[\d+/(?:\d+|\?)\]\s+(TC_\w+)\s+(\w+)\s+\d+\.\d s(?: \((.*)\))?$")
# a GTP-C request the suite sent (Create, Update, Delete), as the MTC log shows it
SENT_REQ_RE = re.compile(r"Sent on GTPC .*? messageType := '(10|12|14)'O.*? sequenceNumber := '([0-9A-F]{4})'O")

DIAMETER_CFG = os.path.join(ROOT, "suite", "standin-diameter.cfg")
# The stand-in's VTY host name in these runs: a name that no code of the
# suite contains, so the prompts are recognised by their shape alone.
VTY_HOST_NAME = "Quarry-7.lab"
NOTHING = "Received GTPU where the gateway must send nothing: "
# settings that change a few of it (suite/run takes several configurations)
DIAMETER_IDS_CFG = os.path.join(ROOT, "tests", "suite", "standin-diameter-identities.cfg")
DIAMETER_TXSEQ_CFG = os.path.join(ROOT, "tests", "suite", "standin-diameter-txseq.cfg")
DIAMETER_NO_ECHO_CFG = os.path.join(ROOT, "tests", "suite", "standin-diameter-no-echo.cfg")
DIAMETER_SHORT_WAIT_CFG = os.path.join(ROOT, "tests", "suite", "standin-diameter-short-wait.cfg")
# the wait for the gateway's Gx and Gy that ran out, and what it names of each link
NO_EXCHANGE = "No capabilities exchange within %s s (mp_dia_capability_wait): "
NO_GX_ASSOC = "Gx: no association to 127.23.42.1:3868"
NO_GY_ASSOC = "Gy: no association to 127.23.42.1:3869"
NO_CCR_T = "pingpong T_default timeout (no Gx CCR-Termination, Gy CCR-Termination came)"
# a credit-control request of a session that the suite does not know
NEVER_OPENED = "): no CCR-Initial opened the session; answered DIAMETER_UNKNOWN_SESSION_ID (5002)"
# the end of a session whose context the gateway still holds
EARLY_END = "): ends the session while its context lives"
# suite/run's line of what the stand-in still holds once the run has ended
LEFT_RE = re.compile(r"^stand-in: (\d+) PDP contexts? held at the end of the run")
# test cases that need the stand-in's reaction to a new restart counter
RESTART_CASES = {"TC_pdp_act2_recovery", "TC_pdp_act_restart_ctr_echo"}
# what a group's stand-in keeps whatever the suite does: a gateway that
# refuses every deletion keeps each context it created, and one whose
# answer does not decode names no TEIC the suite could delete it by
KEPT = {"delete rejected": 2, "Create answered by a datagram short of the GTP header": 1,
        "Create answered with a header length that disagrees with the datagram": 1}
STANDIN_CFG = os.path.join(ROOT, "suite", "standin.cfg")
# the suite's GTP-C or GTP-U address set to the stand-in's, which listens there already
GTPC_TAKEN_CFG = os.path.join(ROOT, "tests", "suite", "standin-gtpc-address-taken.cfg")
GTPU_TAKEN_CFG = os.path.join(ROOT, "tests", "suite", "standin-gtpu-address-taken.cfg")
# T3 x N3 of 6 s, beyond a wait of T_default
ANSWER_WAIT_6_CFG = os.path.join(ROOT, "tests", "suite", "standin-answer-wait-6.cfg")
IN_USE = " (udp) failed: bind: Address already in use"
# another host than the gateway sends the suite's ports a datagram at each test case's start
STRAY = ["--standin-arg=--stray-datagram", "--standin-arg=127.23.42.1"]
# a third host sends the suite well-formed GTP of its own and copies of the gateway's
STRANGER = ["--standin-arg=--stranger", "--standin-arg=127.0.0.7"]
# an accepted Create's element that names what another context of the test case has
HELD_ALREADY = ", which the context of TEIC 0x"
MALFORMED_C = "Malformed GTP-C from 127.0.0.6:2123 "
MALFORMED_GPDU = "Malformed G-PDU from 127.0.0.6:2152 on TEID 0x"
NO_PCO = "CreatePDPContextResp without Protocol Configuration Options"
# a user-plane wait that ran out, and what it waited for
NO_RA = ("Timeout waiting for ICMPv6: { routerAdvertisement", "; no router advertisement with a /64 prefix came")
NO_ECHO_REPLY = "; no echo reply or destination unreachable came"
# what the stand-in's DNS servers and router send
DNS4_REPLY = "IPv4 from 192.168.100.1 to "
DNS6_REPLY = "IPv6 from 2001:4860:4860::8888 to "
RA_FROM_ROUTER = "IPv6 from fe80::1 to "
# what passes over an ICMP packet that came for the mobile but answers nothing it sent
NOT_ANSWER = " that does not answer the request: "
WRONG_TEID = "Received wrong local TEID "
GX_AS_EVENT = ("Received unexpected DIAMETER {", "(awaited Gx CCR-Initial; Gx CCR-Event (Session-Id ggsn.localdomain;",
               ") came)")
# the retransmitted Delete answered as one of an unknown context, on TEID 0
RETRANS_AS_NEW = ("DeletePDPContextResp with the request's sequence number 0x",
                  " on TEID 0x00000000, not the awaited 0x", "(received cause 192)")
TEARDOWN = "DeletePDPContextReq: tearDownIndicator expectancies didn't match ("
# the warning for a test-port parameter that the port it reaches does not take
UNSUPPORTED_RE = re.compile(r"Test port parameter \S+ is not supported on port \S+")


class Absent(str):
    """A text that a row's reason must not contain."""


# (group name, stand-in faults, {test case: (verdict, text in the reason, a tuple of texts that all are
# (or, as Absent, are not), or None[, the fault of the group it is about])}[, configuration...]). A row
# that fails in a group of several faults names the one that its test case catches.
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
    # the fault table: every test case of the VTY-driven control part fails
    # under one fault of the stand-in, with its own reason
    ("create rejected", ["create-cause=199"], {
        "TC_pdp4_act_deact": ("fail", "CreatePDPContextResp: cause expectancies didn't match (received cause 199)"),
        "TC_pdp46_act_deact": ("fail", "CreatePDPContextResp: cause expectancies didn't match (received cause 199)"),
        "TC_addr_pool_exhaustion": ("fail", "No context created before the first rejection (received cause 199)"),
    }),
    ("delete rejected", ["delete-cause=192"], {
        "TC_pdp4_act_deact": ("fail", "DeletePDPContextResp: cause expectancies didn't match (received cause 192)"),
        "TC_pdp6_act_deact": ("fail", "DeletePDPContextResp: cause expectancies didn't match (received cause 192)"),
    }),
    ("DNS servers swapped", ["swap-dns"], {
        "TC_pdp4_act_deact_pcodns": ("fail", "Primary DNS IPv4 PCO option not found"),
        "TC_pdp6_act_deact_pcodns": ("fail", "Primary DNS IPv6 PCO option not found"),
        "TC_pdp4_act_deact_with_single_dns": ("fail", "Primary DNS IPv4 PCO option not found"),
        "TC_pdp4_act_deact_with_separate_dns": ("fail", "Primary DNS IPv4 PCO option not found"),
        "TC_pdp46_act_deact_pcodns4": ("fail", "Primary DNS IPv4 PCO option not found"),
        "TC_pdp46_act_deact_pcodns6": ("fail", "Primary DNS IPv6 PCO option not found"),
    }),
    ("no DNS containers", ["no-dns"], {
        "TC_pdp4_act_deact_gtpu_access": ("fail", "IPv4 DNS Container requested, but missing"),
    }),
    ("no PCO at all", ["no-pco"], {
        "TC_pdp4_act_deact_pcodns": ("fail", "IPv4 DNS Container requested, but missing"),
        "TC_pdp6_act_deact_pcodns": ("fail", "IPv6 DNS Container requested, but missing"),
        # what a test case reads of the PCO that no check of the answer asks for
        "TC_pdp4_act_deact_ipcp": ("fail", NO_PCO),
        "TC_pdp4_act_deact_mtu": ("fail", NO_PCO),
        "TC_pdp4_act_deact_with_single_dns": ("fail", NO_PCO),
    }),
    ("DNS server containers of the request echoed first", ["dns-request-echoed"], {
        "TC_pdp4_act_deact_gtpu_access":
            ("fail", "DNS Server IPv4 Address container in the PCO of 0 octets, no address of 4 octets"),
        "TC_pdp6_act_deact_gtpu_access":
            ("fail", "DNS Server IPv6 Address container in the PCO of 0 octets, no address of 16 octets"),
        "TC_lots_of_concurrent_pdp_ctx":
            ("fail", "DNS Server IPv4 Address container in the PCO of 0 octets, no address of 4 octets"),
    }),
    ("IPCP answers cut short", ["ipcp-cut=3"], {
        "TC_pdp4_act_deact_ipcp": ("fail", "Malformed IPCP in the PCO: container 1 of 3 octets, 02"),
        "TC_pdp4_act_deact_with_single_dns": ("fail", "Malformed IPCP in the PCO: container 1 of 3 octets, 02"),
    }),
    ("PAP answers cut short", ["pap-cut=3"], {
        "TC_pdp4_act_deact_ipcp_pap_broken": ("fail", "Malformed PAP in the PCO: container 1 of 3 octets, 02"),
    }),
    ("one DNS server only", ["single-dns"], {
        "TC_pdp4_act_deact_pcodns": ("fail", "Could not extract protocol payload from protocol '000D'O"),
    }),
    ("wrong link MTU", ["mtu=1500"], {
        "TC_pdp4_act_deact_mtu": ("fail", "Rx Unexpected MTU '05DC'O vs exp { val := 1400 }"),
        "TC_pdp46_act_deact_mtu": ("fail", "Rx Unexpected MTU '05DC'O vs exp { val := 1400 }"),
        "TC_pdp6_act_deact_mtu": ("fail", ("Timeout waiting for ICMPv6: { routerAdvertisement",
                                           "; no router advertisement with a /64 prefix and MTU 1400 came, but " +
                                           RA_FROM_ROUTER, "router advertisement (M 0, O 0, prefix /64, MTU 1500)")),
    }),
    ("IPCP identifier wrong", ["ipcp-id=5"], {
        "TC_pdp46_act_deact_ipcp": ("fail", "Primary/Secondary DNS PCO IPCP option found but not matching "
                                            "expected identifier (5, the request's 0)"),
        "TC_pdp4_act_deact_ipcp":
            ("fail", "Primary/Secondary DNS PCO IPCP option found but not matching expected identifier (5, "),
    }),
    ("no router advertisement", ["no-ra"], {
        "TC_pdp6_act_deact_icmp6": ("fail", NO_RA),
        "TC_pdp46_act_deact_icmp6": ("fail", NO_RA),
        "TC_pdp6_act_deact_gtpu_access_ll_saddr": ("fail", NO_RA),
    }),
    ("G-PDUs on a wrong TEID", ["wrong-teid"], {
        "TC_pdp4_act_deact_gtpu_access": ("fail", "Received wrong local TEID"),
        # the router advertisement on a TEID the suite never handed out
        "TC_pdp6_act_deact_icmp6": ("fail", (WRONG_TEID, RA_FROM_ROUTER)),
        "TC_pdp6_act_deact_gtpu_access": ("fail", (WRONG_TEID, RA_FROM_ROUTER)),
        "TC_pdp6_act_deact_mtu": ("fail", (WRONG_TEID, RA_FROM_ROUTER)),
        "TC_pdp46_act_deact_icmp6": ("fail", (WRONG_TEID, RA_FROM_ROUTER)),
    }),
    ("forwarded packets on a wrong TEID", ["wrong-teid=forwarded"], {
        "TC_pdp6_act_deact_gtpu_access": ("fail", (WRONG_TEID, DNS6_REPLY)),
        "TC_lots_of_concurrent_pdp_ctx": ("fail", (WRONG_TEID, "expected one of the contexts' ", DNS4_REPLY)),
    }),
    # each answer counts for the context whose TEID it comes on, when it
    # answers that context's own request
    ("G-PDUs on the TEID of the context created before", ["gpdu-crossed"], {
        "TC_lots_of_concurrent_pdp_ctx": ("fail", ("pingpong T_default timeout waiting for the Create PDP Context "
                                                   "Responses and echo replies of 1000 contexts (1 of 1000 echo "
                                                   "requests answered; last passed over: on TEID 0x", DNS4_REPLY,
                                                   "an echo reply" + NOT_ANSWER + "destination not the mobile's ")),
        "TC_pdp6_clients_interact": ("fail", (WRONG_TEID, RA_FROM_ROUTER)),
        "TC_pdp4_act_deact_gtpu_access": ("pass", None),
    }),
    # what comes back answers the request, or it is passed over
    ("echo replies that answer no request", ["echo-reply-wrong"], {
        "TC_pdp4_act_deact_gtpu_access": ("fail", ("Timeout waiting for ICMPv4: (", NO_ECHO_REPLY + ", but IPv4 from "
                                                   "10.9.9.9 to 10.1.1.1 protocol 1, an echo reply" + NOT_ANSWER +
                                                   "destination not the mobile's ", "source not 192.168.100.1 where "
                                                   "the request went, identifier 0x", "sequence number 0x",
                                                   "wrong IPv4 header checksum, wrong ICMP checksum")),
        "TC_pdp4_act_update_teid": ("fail", ("Timeout waiting for ICMPv4: (", "an echo reply" + NOT_ANSWER)),
        "TC_pdp46_act_deact_gtpu_access": ("fail", ("Timeout waiting for ICMPv4: (", "an echo reply" + NOT_ANSWER)),
        "TC_pdp6_act_deact_gtpu_access": ("fail", ("Timeout waiting for ICMPv6: (", NO_ECHO_REPLY + ", but IPv6 from "
                                                   "2001:db8:9::9 to 2001:db8:1::1 next header 58, an echo reply" +
                                                   NOT_ANSWER, "identifier 0x", "wrong ICMPv6 checksum")),
        "TC_lots_of_concurrent_pdp_ctx": ("fail", ("(0 of 1000 echo requests answered; last passed over: on TEID 0x",
                                                   "an echo reply" + NOT_ANSWER)),
    }),
    ("echo replies with another sequence number", ["echo-reply-wrong=seq"], {
        "TC_pdp4_act_deact_gtpu_access": ("fail", "an echo reply" + NOT_ANSWER + "sequence number 0x"),
        "TC_pdp6_act_deact_gtpu_access": ("fail", "an echo reply" + NOT_ANSWER + "sequence number 0x"),
    }),
    # a router behind the gateway answers for the servers it cannot reach
    ("echo requests answered by a destination unreachable", ["unreachable"], {
        "TC_pdp4_act_deact_gtpu_access": ("pass", None),
        "TC_pdp6_act_deact_gtpu_access": ("pass", None),
        "TC_pdp46_act_deact_gtpu_access": ("pass", None),
        "TC_lots_of_concurrent_pdp_ctx": ("pass", None),
    }),
    ("destination unreachable to another host than the mobile", ["unreachable=to"], {
        "TC_pdp4_act_deact_gtpu_access": ("fail", NO_ECHO_REPLY + ", but IPv4 from 1.2.3.4 to 9.9.9.9 protocol 1, "
                                                  "a destination unreachable" + NOT_ANSWER +
                                                  "destination not the mobile's "),
        "TC_pdp6_act_deact_gtpu_access": ("fail", "a destination unreachable" + NOT_ANSWER +
                                                  "destination not the mobile's "),
    }),
    ("destination unreachable that quotes another packet", ["unreachable=quote"], {
        "TC_pdp4_act_deact_gtpu_access": ("fail", "a destination unreachable" + NOT_ANSWER + "not quoting the request"),
        "TC_pdp6_act_deact_gtpu_access": ("fail", "a destination unreachable" + NOT_ANSWER + "not quoting the request"),
    }),
    # a reply that comes before its request answers nothing
    ("echo replies nobody asked for", ["echo-reply-early"], {
        "TC_pdp4_act_deact_gtpu_access": ("pass", None),
        "TC_lots_of_concurrent_pdp_ctx": ("pass", None),
    }),
    ("echo replies nobody asked for, the requests unanswered", ["echo-reply-early", "no-icmp"], {
        "TC_pdp4_act_deact_gtpu_access": ("fail", (NO_ECHO_REPLY + ", but " + DNS4_REPLY, "an echo reply" +
                                                   NOT_ANSWER + "identifier 0x"), "echo-reply-early"),
        "TC_pdp4_act_update_teid": ("fail", "an echo reply" + NOT_ANSWER + "identifier 0x", "echo-reply-early"),
    }),
    # the mobile would configure an address the gateway never assigned
    ("router advertisements of another prefix", ["ra-other-prefix"], {
        "TC_pdp6_act_deact_icmp6": ("fail", NO_RA + ("prefix 2001:db8:dead:beef::/64, not the End User Address's ",)),
        "TC_pdp6_act_deact_gtpu_access": ("fail", NO_RA + ("prefix 2001:db8:dead:beef::/64, not the End User "
                                                           "Address's 2001:db8:ff",)),
        "TC_pdp6_act_deact_mtu": ("fail", ("prefix 2001:db8:dead:beef::/64, not the End User Address's ",)),
        "TC_pdp46_act_deact_icmp6": ("fail", NO_RA + ("prefix 2001:db8:dead:beef::/64, not the End User Address's ",)),
    }),
    ("forged sources forwarded, IPv6 mobiles connected", ["no-saddr-check", "ipv6-interact"], {
        "TC_pdp4_act_deact_gtpu_access_wrong_saddr": ("fail", (NOTHING, DNS4_REPLY), "no-saddr-check"),
        "TC_pdp46_act_deact_gtpu_access_wrong_saddr_ipv4": ("fail", (NOTHING, DNS4_REPLY), "no-saddr-check"),
        "TC_pdp6_act_deact_gtpu_access_wrong_ll_saddr": ("fail", (NOTHING, RA_FROM_ROUTER), "no-saddr-check"),
        "TC_pdp46_act_deact_gtpu_access_wrong_ll_saddr_ipv6":
            ("fail", (NOTHING, RA_FROM_ROUTER), "no-saddr-check"),
        "TC_pdp6_act_deact_gtpu_access_wrong_global_saddr": ("fail", (NOTHING, DNS6_REPLY), "no-saddr-check"),
        "TC_pdp46_act_deact_gtpu_access_wrong_global_saddr_ipv6":
            ("fail", (NOTHING, DNS6_REPLY), "no-saddr-check"),
        "TC_pdp6_clients_interact": ("fail", NOTHING, "ipv6-interact"),
        "TC_pdp46_clients_interact": ("fail", NOTHING, "ipv6-interact"),
    }),
    ("packets of the other IP version handled", ["ipv6-on-ipv4-ctx", "ipv4-on-ipv6-ctx"], {
        # the router solicitation from the fixed source is answered
        "TC_pdp4_act_deact_gtpu_access_ipv6_apn4":
            ("fail", (NOTHING, RA_FROM_ROUTER + "fe80::1:2:3:4 next header 58"), "ipv6-on-ipv4-ctx"),
        "TC_pdp6_act_deact_gtpu_access_ipv4_apn6":
            ("fail", (NOTHING, "IPv4 from 8.8.8.8 to 192.168.10.2 protocol 1"), "ipv4-on-ipv6-ctx"),
    }),
    # nothing came: the reason names nothing that came instead
    ("no echo answers", ["no-echo-reply"], {
        "TC_echo_req_resp": ("fail", ("Timeout waiting for GTP-C Echo Response", Absent("(came: "))),
        "TC_echo_req_resp_gtpu": ("fail", ("Timeout waiting for GTP-U Echo Response", Absent("(came: "))),
    }),
    ("update answered on the old TEIC", ["keep-teic"], {
        "TC_pdp4_act_update_teic": ("fail", ("UpdatePDPContextResp with the request's sequence number 0x",
                                             ", not the awaited 0x")),
    }),
    ("responses and requests on another TEID", ["wrong-teic"], {
        "TC_pdp4_act_deact": ("fail", ("CreatePDPContextResp with the request's sequence number 0x",
                                       ", not the awaited 0x")),
    }),
    ("responses with another sequence number", ["wrong-seq"], {
        "TC_pdp4_act_deact": ("fail", "CreatePDPContextResp answers another request: sequence number 0x"),
        "TC_echo_req_resp": ("fail", "GTP-C Echo Response answers another request: sequence number 0x"),
        "TC_echo_req_resp_gtpu": ("fail", "GTP-U Echo Response answers another request: sequence number 0x"),
        "TC_lots_of_concurrent_pdp_ctx":
            ("fail", "CreatePDPContextResp for TEIC 0x00000001 answers another request: sequence number 0x"),
    }),
    ("Update and Delete responses with another sequence number", ["wrong-seq=update,delete"], {
        "TC_pdp4_act_update_teic": ("fail", "UpdatePDPContextResp answers another request: sequence number 0x"),
        "TC_pdp4_act_deact": ("fail", "DeletePDPContextResp answers another request: sequence number 0x"),
    }),
    ("echo responses without sequence number", ["echo-resp-no-seq"], {
        "TC_echo_req_resp": ("fail", "Timeout waiting for GTP-C Echo Response (came: an Echo Response without "
                                     "sequence number (S flag 0), which answers no request)"),
        "TC_echo_req_resp_gtpu": ("fail", "Timeout waiting for GTP-U Echo Response (came: an Echo Response "
                                          "without sequence number (S flag 0), which answers no request)"),
    }),
    ("update keeps the old TEID", ["keep-teid"], {
        "TC_pdp4_act_update_teid": ("fail", "Received wrong local TEID "),
    }),
    ("PAP refused", ["pap-nak"], {
        "TC_pdp4_act_deact_ipcp_pap_broken": ("fail", "PAP isn't an AuthenticateAck: "),
    }),
    ("G-PDU sequence numbers never sent", ["txseq=off"], {
        "TC_pdp4_clients_interact_with_txseq": ("fail", "Received GTPU with wrong txseq while waiting for ICMPv4: "),
    }),
    ("G-PDU sequence numbers always sent", ["txseq=on"], {
        "TC_pdp4_clients_interact_without_txseq":
            ("fail", "Received GTPU with wrong txseq while waiting for ICMPv4: "),
    }),
    ("echo requests to the mobiles' servers unanswered", ["no-icmp"], {
        "TC_pdp6_act_deact_gtpu_access": ("fail", ("Timeout waiting for ICMPv6: ({ echoReply", NO_ECHO_REPLY)),
        "TC_pdp46_act_deact_gtpu_access": ("fail", ("Timeout waiting for ICMPv4: ({ echo_reply", NO_ECHO_REPLY)),
    }),
    ("IPv4v6 accepted on the IPv4 APN", ["v4v6-reply=accept"], {
        "TC_pdp46_act_deact_apn4": ("fail", "CreatePDPContextResp: cause expectancies didn't match (received cause 128)"),
    }),
    ("restart counter deletes the new context too", ["recovery-kills-new"], {
        "TC_pdp_act2_recovery": ("fail", "DeletePDPContextReq for a context the test case still holds"),
    }),
    ("Delete requests without Teardown Ind", ["del-req-no-teardown"], {
        "TC_pdp_act_restart_ctr_echo": ("fail", TEARDOWN + "no Teardown Ind, one with the indicator 1 expected)"),
        "TC_pdp_act2_recovery": ("fail", TEARDOWN + "no Teardown Ind, one with the indicator 1 expected, for the "
                                                    "context of the earlier restart counter)"),
    }),
    ("Delete requests with the Teardown Ind 0", ["del-req-teardown-zero"], {
        "TC_pdp_act_restart_ctr_echo": ("fail", TEARDOWN + "Teardown Ind with the indicator 0, 1 expected)"),
        "TC_pdp_act2_recovery": ("fail", TEARDOWN + "Teardown Ind with the indicator 0, 1 expected, for the "
                                                    "context of the earlier restart counter)"),
    }),
    # the Create of the new context is still unanswered when the check of
    # the old one's deletion fails: its late answer is awaited, and what
    # it creates deleted
    ("a test case failing while its Create is answered late", ["slow-create=2", "del-req-teardown-zero"], {
        "TC_pdp_act2_recovery": ("fail", TEARDOWN + "Teardown Ind with the indicator 0, 1 expected, for the "
                                                    "context of the earlier restart counter)",
                                 "del-req-teardown-zero"),
    }),
    # the test case's own wait gives up on the Create before its answer
    # comes and the test case ends through f_shutdown: the clean-up awaits
    # the answer (as long as T3 x N3) and deletes what it creates
    ("a test case ending while its Create is answered late", ["slow-create=4"], {
        "TC_pdp4_act_deact": ("fail", "pingpong T_default timeout waiting for CreatePDPContextResp, TEIC 0x"),
    }, STANDIN_CFG, ANSWER_WAIT_6_CFG),
    # a response that comes again once its request is answered answers
    # nothing: dropped, whichever request it was
    ("every response delivered twice", ["repeat-resp"], {
        "TC_pdp4_act_deact": ("pass", None),
        "TC_lots_of_concurrent_pdp_ctx": ("pass", None),
        "TC_pdp_act2_recovery": ("pass", None),
        "TC_echo_req_resp": ("pass", None),
        "TC_pdp4_act_update_teic": ("pass", None),
    }),
    # an accepted Create that cannot be used fails, naming what cannot, and
    # what it created is deleted
    ("accepted Creates with TEIDs 0", ["fixed-teids=0"], {
        "TC_pdp4_act_deact": ("fail", ("CreatePDPContextResp with TEID Control Plane 0x00000000",
                                       "TEID Data I 0x00000000")),
        "TC_pdp46_act_deact": ("fail", "CreatePDPContextResp with TEID Control Plane 0x00000000"),
    }),
    ("one TEIC and TEID for every context", ["fixed-teids=0x12340001"], {
        "TC_pdp4_clients_interact_without_txseq":
            ("fail", "CreatePDPContextResp with TEID Control Plane 0x12340001" + HELD_ALREADY),
        "TC_lots_of_concurrent_pdp_ctx":
            ("fail", ("CreatePDPContextResp with TEID Control Plane 0x12340001" + HELD_ALREADY,
                      "TEID Data I 0x12340001" + HELD_ALREADY)),
    }),
    ("unspecified End User Addresses", ["eua-unspecified"], {
        "TC_pdp4_act_deact": ("fail", "CreatePDPContextResp with IPv4 address 0.0.0.0 in End User Address"),
        "TC_pdp6_act_deact": ("fail", "CreatePDPContextResp with IPv6 prefix ::/64 in End User Address"),
        "TC_pdp46_act_deact": ("fail", ("CreatePDPContextResp with IPv4 address 0.0.0.0 in End User Address",
                                        "IPv6 prefix ::/64 in End User Address")),
    }),
    ("one address for every context", ["same-address"], {
        "TC_pdp4_clients_interact_without_txseq":
            ("fail", "CreatePDPContextResp with IPv4 address 176.16.16.1 in End User Address" + HELD_ALREADY),
        "TC_lots_of_concurrent_pdp_ctx":
            ("fail", "CreatePDPContextResp with IPv4 address 176.16.16.1 in End User Address" + HELD_ALREADY),
        "TC_pdp6_clients_interact":
            ("fail", "CreatePDPContextResp with IPv6 prefix 2001:db8:ff00:1::/64 in End User Address" + HELD_ALREADY),
    }),
    ("GGSN addresses where the gateway is not", ["gsn-address=10.99.99.99"], {
        "TC_pdp4_act_deact": ("fail", ("CreatePDPContextResp with GGSN Address for signalling 10.99.99.99, "
                                       "not m_ggsn_ip_gtpc 127.0.0.6",
                                       "GGSN Address for user traffic 10.99.99.99, not m_ggsn_ip_gtpu 127.0.0.6")),
    }),
    ("a restart counter that changes in every answer", ["recovery-changes"], {
        "TC_pdp4_clients_interact_without_txseq":
            ("fail", ("CreatePDPContextResp with Recovery ", "the gateway restarted")),
        "TC_pdp4_act_update_teic": ("fail", ("UpdatePDPContextResp with Recovery ", "the gateway restarted")),
    }),
    # one request, one answer: a second, other answer fails, and what it
    # created is deleted too
    ("every Create answered twice, for two contexts", ["create-answered-twice"], {
        "TC_pdp4_act_deact": ("fail", ("CreatePDPContextResp answered twice, differently: sequence number 0x",
                                       "TEID Control Plane 0x")),
        "TC_pdp6_act_deact": ("fail", "CreatePDPContextResp answered twice, differently: sequence number 0x"),
        "TC_lots_of_concurrent_pdp_ctx":
            ("fail", "CreatePDPContextResp answered twice, differently: sequence number 0x"),
    }),
    # a response goes from the port its request went to
    ("responses from another port", ["responses-from-port=2999"], {
        "TC_pdp4_act_deact": ("fail", "CreatePDPContextResp from 127.0.0.6:2999, not from port 2123"),
        "TC_echo_req_resp": ("fail", "GTP-C Echo Response from 127.0.0.6:2999, not from port 2123"),
    }),
    ("retransmissions handled as new requests", ["no-retrans-cache"], {
        "TC_act_deact_retrans_duplicate": ("fail", RETRANS_AS_NEW),
    }),
    # the reason as suite/run prints it: the runtime's text, quotes escaped
    ("MTU refused by the gateway", ["mtu-apply-fails"], {
        "TC_pdp4_act_deact_mtu": ("fail", r'VTY command \"mtu 1400 apply\" failed: '
                                          r'% Failed to apply MTU 1400 to the tun device: Operation not permitted'),
        "TC_pdp46_act_deact_mtu": ("fail", r'VTY command \"mtu 1400 apply\" failed: % Failed to apply MTU 1400'),
    }),
    ("VTY rejection after its prompt", ["no-mtu-command", "late-rejection"], {
        "TC_pdp4_act_deact_mtu": ("fail", r'VTY command \"mtu 1400 apply\" failed: % Unknown command.',
                                  "late-rejection"),
    }),
    ("VTY offers to echo but does not", ["no-vty-echo"], {
        "TC_pdp4_act_deact": ("fail", r'VTY: no prompt after \"enable\", the echo of \"enable\" never came though '
                                      r'the VTY offered to echo (WILL ECHO), last received: \"'),
    }),
    ("a pool of 500", ["pool-size=500"], {
        "TC_lots_of_concurrent_pdp_ctx": ("fail", "CreatePDPContextResp: cause expectancies didn't match (received cause 211)"),
    }),
    ("a full pool rejected with another cause", ["pool-full-cause=220"], {
        "TC_addr_pool_exhaustion": ("fail", "Create rejected after 1000 contexts with cause 220, not one of a full pool "
                                            "(211 All dynamic PDP addresses are occupied, 212 No memory is available, "
                                            "199 No resources available)"),
    }),
    # a gateway whose table of contexts fills before its address pool
    ("a full table of contexts", ["pool-full-cause=212"], {
        "TC_addr_pool_exhaustion": ("pass", None),
    }),
    # about 75 s to fill the pool of 1000 and as long to empty it: more
    # than the one time the two phases once shared
    ("a slow gateway, its pool full after more than a minute", [], {
        "TC_addr_pool_exhaustion": ("pass", None),
    }, "--standin-arg=--gtpc-rate", "--standin-arg=14"),
    # a gateway may send its own requests from any port of its own
    ("the gateway's own requests from another port", [], {
        "TC_pdp_act2_recovery": ("pass", None),
        "TC_pdp_act_restart_ctr_echo": ("pass", None),
    }, "--standin-arg=--request-port", "--standin-arg=0"),
    # a malformed answer fails, names what is missing, and leaves nothing
    # that spoils the test cases after it
    ("Create responses without Cause", ["create-no-cause"], {
        "TC_pdp4_act_deact": ("fail", "CreatePDPContextResp without Cause"),
        "TC_echo_req_resp": ("pass", None),
    }),
    ("accepted Creates without TEID Data I", ["create-no-teid-data"], {
        "TC_pdp4_act_deact": ("fail", "CreatePDPContextResp without TEID Data I (received cause 128)"),
        "TC_pdp6_act_deact": ("fail", "CreatePDPContextResp without TEID Data I (received cause 128)"),
    }),
    ("Create responses cut short", ["create-cut-in-element"], {
        "TC_pdp4_act_deact": ("fail", "CreatePDPContextResp without End User Address (received cause 128)"),
    }),
    ("Update responses without Cause", ["update-no-cause"], {
        "TC_pdp4_act_update_teic": ("fail", "UpdatePDPContextResp without Cause"),
    }),
    ("accepted Updates without TEID Data I", ["update-no-teid-data"], {
        "TC_pdp4_act_update_teid": ("fail", "UpdatePDPContextResp without TEID Data I (received cause 128)"),
    }),
    ("accepted Creates without the address", ["eua-no-address"], {
        "TC_pdp4_act_deact": ("fail", "CreatePDPContextResp without IPv4 address in End User Address (received cause 128)"),
        "TC_pdp6_act_deact_icmp6":
            ("fail", "CreatePDPContextResp without IPv6 address in End User Address (received cause 128)"),
        "TC_pdp46_act_deact_gtpu_access":
            ("fail", "CreatePDPContextResp without IPv4 address in End User Address (received cause 128)"),
    }),
    ("packets to the mobiles cut short", ["gpdu-cut=22"], {
        "TC_pdp4_act_deact_gtpu_access": ("fail", (MALFORMED_GPDU, ": an ICMP message of 2 octets, short of its "
                                                                   "4-octet header")),
        "TC_pdp6_act_deact_gtpu_access": ("fail", (MALFORMED_GPDU, ": an IPv6 packet of 22 octets, short of its "
                                                                   "40-octet header")),
        "TC_lots_of_concurrent_pdp_ctx": ("fail", (MALFORMED_GPDU, ": an ICMP message of 2 octets, short of its "
                                                                   "4-octet header")),
    }),
    # a request without sequence number cannot be answered
    ("echo requests without sequence number", ["req-no-seq=echo"], {
        "TC_pdp_act_restart_ctr_echo": ("fail", "GTP-C Echo Request without sequence number (S flag 0) from "
                                                "127.0.0.6:2123, which cannot be answered"),
    }),
    ("Delete requests without sequence number", ["req-no-seq=delete"], {
        "TC_pdp_act_restart_ctr_echo": ("fail", "DeletePDPContextReq without sequence number (S flag 0) from "
                                                "127.0.0.6:2123, which cannot be answered"),
    }),
    ("GTP-U echo requests without sequence number", ["req-no-seq=echo-u"], {
        "TC_pdp4_act_deact_gtpu_access_wrong_saddr": ("fail", "GTP-U Echo Request without sequence number (S flag 0) "
                                                              "from 127.0.0.6:2152, which cannot be answered"),
    }, "--standin-arg=--gtpu-echo-interval", "--standin-arg=1"),
    ("restart counter deletes the new context before answering its Create", ["recovery-kills-all"], {
        "TC_pdp_act2_recovery": ("fail", "GGSN dropping still valid pdp ctx"),
    }),
    ("Delete responses without Cause", ["delete-no-cause"], {
        "TC_pdp4_act_deact": ("fail", "DeletePDPContextResp without Cause"),
        "TC_pdp6_act_deact": ("fail", "DeletePDPContextResp without Cause"),
        "TC_echo_req_resp": ("pass", None),
        "TC_echo_req_resp_gtpu": ("pass", None),
    }),
    # what does not decode: from the gateway a fail, from another host nothing
    ("stray datagrams of another host", [], {
        "TC_pdp4_act_deact": ("pass", None),
        "TC_pdp4_act_deact_gtpu_access": ("pass", None),
        "TC_pdp6_act_deact_icmp6": ("pass", None),
        "TC_echo_req_resp": ("pass", None),
        "TC_echo_req_resp_gtpu": ("pass", None),
    }, *STRAY),
    # well-formed GTP from another host: never the gateway's
    ("a third host's copies and requests", [], {
        "TC_pdp4_act_deact": ("pass", None),
        "TC_pdp4_act_deact_gtpu_access": ("pass", None),
        "TC_pdp4_act_deact_gtpu_access_wrong_saddr": ("pass", None),
        "TC_pdp6_act_deact_icmp6": ("pass", None),
        "TC_pdp6_act_deact_gtpu_access_ll_saddr": ("pass", None),
        "TC_pdp4_act_update_teid": ("pass", None),
        "TC_pdp_act2_recovery": ("pass", None),
        "TC_pdp_act_restart_ctr_echo": ("pass", None),
        "TC_echo_req_resp": ("pass", None),
        "TC_echo_req_resp_gtpu": ("pass", None),
        "TC_lots_of_concurrent_pdp_ctx": ("pass", None),
    }, *STRANGER),
    ("Create answered by a datagram short of the GTP header", ["create-resp-truncated"], {
        "TC_pdp4_act_deact": ("fail", MALFORMED_C + "(6 octets, message type 0x11): While decoding type "
                                      "'@GTPC_Types.PDU_GTPC': dec_PDU_GTPC(): Decoding error, a datagram of 6 octets is shorter"),
    }),
    ("Create answered with a header length that disagrees with the datagram", ["create-resp-length=4"], {
        "TC_pdp4_act_deact": ("fail", MALFORMED_C + "(76 octets, message type 0x11): "
                                      "Rx GTPv1-C with field length 4 + 8 != exp 76"),
    }),
    ("GTP-U echo answered by a datagram short of the GTP header", ["echo-u-resp-truncated"], {
        "TC_echo_req_resp_gtpu": ("fail", "Malformed GTP-U from 127.0.0.6:2152 (6 octets, message type 0x02): "),
    }),
    ("G-PDUs with an extension header of length 0", ["gpdu-ext-header-zero"], {
        # the context it holds is deleted still
        "TC_pdp4_act_deact_gtpu_access": ("fail", "Malformed GTP-U from 127.0.0.6:2152 (44 octets, message type 0xFF): "
                                                  "While decoding type '@GTPU_Types.PDU_GTPU': dec_PDU_GTPU(): "
                                                  "Decoding error, extension header 0 has length 0"),
    }),
    # the suite's own sockets: the transport's reason
    ("set-up: the suite's GTP-C address in use", [], {
        "TC_pdp4_act_deact": ("fail", "Could not listen for GTP-C: listen on 127.0.0.6:2123" + IN_USE),
    }, STANDIN_CFG, GTPC_TAKEN_CFG),
    ("set-up: the suite's GTP-U address in use", [], {
        "TC_echo_req_resp": ("fail", "Could not listen for GTP-U: listen on 127.0.0.6:2152" + IN_USE),
    }, STANDIN_CFG, GTPU_TAKEN_CFG),
    # a test case of the other implementation ends at once, naming what it needs
    ("Diameter-driven test cases against the VTY-configured gateway", [], {
        "TC_gy_charging_cc_time": ("inconc", "Needs the Diameter-driven gateway (m_ggsn_impl := GGSN_IMPL_OPEN5GS); "
                                             "the configuration has GGSN_IMPL_MIRVANE, the VTY-configured gateway"),
        "TC_gy_charging_volume_quota_threshold":
            ("inconc", "Needs the Diameter-driven gateway (m_ggsn_impl := GGSN_IMPL_OPEN5GS)"),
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
        "TC_pdp4_act_deact": ("fail", ("Received unexpected DIAMETER Gy{",
                                       "(awaited Gy CCR-Initial; avp_code_DCC_NONE_Subscription_Id (443) missing")),
    }, DIAMETER_CFG),
    ("Diameter: Gy from another host", ["gy-origin-host=pgw.elsewhere"], {
        "TC_pdp4_act_deact": ("fail", ("Received unexpected DIAMETER Gy{",
                                       "(awaited Gy CCR-Initial; avp_code_BASE_NONE_Origin_Host (264) not as awaited")),
    }, DIAMETER_CFG),
    ("Diameter: Gx initial request as an event", ["gx-request-type=4"], {
        "TC_pdp4_act_deact": ("fail", GX_AS_EVENT),
    }, DIAMETER_CFG),
    ("Diameter: Gy termination without final report", ["gy-no-final"], {
        "TC_pdp4_act_deact": ("fail", ("Received unexpected DIAMETER Gy{", "(awaited Gy CCR-Termination; "
                                       "avp_code_DCC_NONE_Multiple_Services_Credit_Control (456) not as awaited")),
    }, DIAMETER_CFG),
    ("Diameter: no Gy updates", ["no-gy-update"], {
        "TC_gy_charging_cc_time": ("fail", "pingpong T_default timeout waiting for Gy CCR-Update"),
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
        "TC_pdp4_act_deact": ("fail", NO_EXCHANGE % "35" + "Gy: an association to 127.23.42.1:3869 that sent no CER"),
    }, DIAMETER_CFG),
    # a correct gateway may repeat the exchange on the open association
    ("Diameter: a CER repeated on the open Gx association", ["repeat-cer=gx"], {
        "TC_pdp4_act_deact": ("pass", None),
    }, DIAMETER_CFG),
    ("Diameter: Gx never connected", ["no-connect=gx"], {
        "TC_pdp4_act_deact": ("fail", NO_EXCHANGE % "5" + NO_GX_ASSOC),
    }, DIAMETER_CFG, DIAMETER_SHORT_WAIT_CFG),
    # the peer state machine of RFC 6733 5.6: what the suite refuses, and a
    # link that ends in the middle of a test case
    ("Diameter: a CER without a common application", ["cer-no-common-app=gx"], {
        "TC_pdp4_act_deact": ("fail", ("Gx link: CER from 127.0.0.6:", " without a common application (it announces "
                                       "16777251; the link serves 16777238): answered "
                                       "DIAMETER_NO_COMMON_APPLICATION (5010), association closed")),
    }, DIAMETER_CFG),
    ("Diameter: Gx requests on a second association without a CER", ["assoc-without-cer=gx"], {
        "TC_pdp4_act_deact": ("fail", ("Gx link: Credit_Control (272) request from 127.0.0.6:",
                                       " before a capabilities exchange on its association (the one in use is from "
                                       "127.0.0.6:", "): association closed")),
    }, DIAMETER_CFG),
    ("Diameter: a second Gx association with a CER of its own", ["second-cer-assoc=gx"], {
        "TC_pdp4_act_deact": ("fail", ("Gx link: CER from 127.0.0.6:", " (Origin-Host ggsn.localdomain) on a second "
                                       "association while the one from 127.0.0.6:", " (Origin-Host ggsn.localdomain) "
                                       "is open: second association closed")),
    }, DIAMETER_CFG),
    ("Diameter: Gx aborted in the middle of a test case", ["link-abort=gx"], {
        "TC_pdp4_act_deact": ("fail", ("Gx link: association from 127.0.0.6:", " lost (SCTP COMM_LOST: aborted, or "
                                       "the peer unreachable) ", " s after its capabilities exchange")),
    }, DIAMETER_CFG),
    ("Diameter: Gy shut down in the middle of a test case", ["link-shutdown=gy"], {
        "TC_pdp4_act_deact": ("fail", ("Gy link: association from 127.0.0.6:", " shut down by the peer (SCTP "
                                       "SHUTDOWN) ", " s after its capabilities exchange")),
    }, DIAMETER_CFG),
    ("Diameter: a Gx DPR in the middle of a test case", ["dpr=gx"], {
        "TC_pdp4_act_deact": ("fail", ("Gx link: the peer at 127.0.0.6:", " disconnected by a DPR (Disconnect-Cause "
                                       "REBOOTING (0)) ", " s after its capabilities exchange, answered with a DPA")),
    }, DIAMETER_CFG),
    # malformed Diameter: the emulation's reason, after the sender's address and port
    ("Diameter: a CER whose length claims 16 MB", ["cer-length=gx"], {
        "TC_pdp4_act_deact": ("fail", "message length 16777215, but 156 octets received; "
                                      "answered DIAMETER_INVALID_MESSAGE_LENGTH (5015)"),
    }, DIAMETER_CFG),
    ("Diameter: a truncated CER", ["cer-truncated=gy"], {
        "TC_pdp4_act_deact": ("fail", "message length 136, but 128 octets received; "
                                      "answered DIAMETER_INVALID_MESSAGE_LENGTH (5015)"),
    }, DIAMETER_CFG),
    ("Diameter: a CER whose Origin-Host is no DiameterIdentity", ["cer-origin-host-octets=gx"], {
        "TC_pdp4_act_deact": ("fail", "AVP Origin-Host (264) at offset 20: octet FF at 0 is no DiameterIdentity "
                                      "character; answered DIAMETER_INVALID_AVP_VALUE (5004)"),
    }, DIAMETER_CFG),
    ("Diameter: a Gx CCR-INITIAL whose last AVP claims 16 MB", ["ccr-avp-overrun=gx"], {
        "TC_pdp4_act_deact": ("fail", ": length 16777215, but only 12 octets left; "
                                      "answered DIAMETER_INVALID_AVP_LENGTH (5014)"),
    }, DIAMETER_CFG),
    ("Diameter: a Gy CCR-INITIAL nested 5000 deep", ["gy-mscc-nested=5000"], {
        "TC_pdp4_act_deact": ("fail", ": groups nested deeper than 32; answered DIAMETER_UNABLE_TO_COMPLY (5012)"),
    }, DIAMETER_CFG),
    ("Diameter: stray datagrams of another host", [], {
        "TC_pdp4_act_deact": ("pass", None),
        "TC_echo_req_resp_gtpu": ("pass", None),
    }, DIAMETER_CFG, *STRAY),
    ("Diameter: a third host's copies and requests", [], {
        "TC_pdp4_act_deact": ("pass", None),
        "TC_gy_charging_cc_time": ("pass", None),
    }, DIAMETER_CFG, *STRANGER),
    # Diameter-driven mode where it differs from the VTY-driven one: what the
    # gateway is configured to do, credit control of the contexts it deletes
    # on its own or after a restart, many exchanges in flight, reconnects
    ("Diameter: G-PDU sequence numbers that the configuration does not give", ["txseq=on"], {
        "TC_pdp4_clients_interact_with_txseq": ("fail", "G-PDU with sequence number, none expected"),
    }, DIAMETER_CFG),
    ("Diameter: a gateway configured with G-PDU sequence numbers", [], {
        "TC_pdp4_clients_interact_with_txseq": ("pass", None),
        "TC_pdp4_clients_interact_without_txseq": ("pass", None),
    }, DIAMETER_CFG, DIAMETER_TXSEQ_CFG),
    ("Diameter: configured G-PDU sequence numbers not sent", ["txseq=off"], {
        "TC_pdp4_clients_interact_with_txseq": ("fail", "G-PDU without sequence number, one expected"),
        "TC_pdp4_clients_interact_without_txseq": ("fail", "G-PDU without sequence number, one expected"),
    }, DIAMETER_CFG, DIAMETER_TXSEQ_CFG),
    ("Diameter: configured echo requests not sent", ["no-echo-req"], {
        "TC_pdp_act_restart_ctr_echo": ("fail", "Timeout waiting for ping"),
    }, DIAMETER_CFG),
    ("Diameter: echo requests of a gateway configured without them", ["echo-always=1"], {
        "TC_pdp4_act_deact": ("fail", "GTP Echo Req rceived but not enabled in VTY (mp_ggsn_echo_interval is 0)"),
        "TC_pdp_act_restart_ctr_echo": ("inconc", "Needs a gateway that sends echo requests: mp_ggsn_echo_interval is 0"),
    }, DIAMETER_CFG, DIAMETER_NO_ECHO_CFG),
    ("Diameter: no credit-control termination", ["no-ccr-t"], {
        "TC_pdp4_act_deact": ("fail", NO_CCR_T),
        "TC_pdp_act2_recovery": ("fail", NO_CCR_T),
        "TC_pdp_act_restart_ctr_echo": ("fail", NO_CCR_T),
    }, DIAMETER_CFG),
    ("Diameter: restart counter deletes the new context too", ["recovery-kills-new"], {
        "TC_pdp_act2_recovery": ("fail", "DeletePDPContextReq for a context the test case still holds"),
    }, DIAMETER_CFG),
    ("Diameter: restart counter deletes the new context before answering its Create", ["recovery-kills-all"], {
        "TC_pdp_act2_recovery": ("fail", "GGSN dropping still valid pdp ctx"),
    }, DIAMETER_CFG),
    ("Diameter: retransmissions handled as new requests", ["no-retrans-cache"], {
        "TC_act_deact_retrans_duplicate": ("fail", RETRANS_AS_NEW),
    }, DIAMETER_CFG),
    ("Diameter: IPv4v6 accepted on the IPv4 APN", ["v4v6-reply=accept"], {
        "TC_pdp46_act_deact_apn4": ("fail", "CreatePDPContextResp: cause expectancies didn't match (received cause 128)"),
    }, DIAMETER_CFG),
    ("Diameter: Gx requests of many contexts as events", ["gx-request-type=4"], {
        "TC_lots_of_concurrent_pdp_ctx": ("fail", GX_AS_EVENT),
        "TC_addr_pool_exhaustion": ("fail", GX_AS_EVENT),
    }, DIAMETER_CFG),
    ("Diameter: Gy volume quota overrun", ["gy-quota-overrun"], {
        "TC_gy_charging_volume_quota_threshold":
            ("fail", "TImeout waiting for Gy UPDATE triggered by Volume-Quota-Threshold"),
    }, DIAMETER_CFG),
    # each test case listens anew: a gateway reconnecting after RFC 6733's
    # recommended Tc passes with the default wait, a slower one does not
    ("Diameter: reconnect after a Tc of 30 s", [], {
        "TC_pdp4_act_deact": ("pass", None),
        "TC_pdp6_act_deact": ("pass", None),
    }, "--standin-arg=--diameter-tc", "--standin-arg=30", DIAMETER_CFG),
    ("Diameter: reconnect slower than the wait", ["slow-reconnect=40"], {
        "TC_pdp4_act_deact": ("pass", None),
        "TC_pdp6_act_deact": ("fail", NO_EXCHANGE % "35" + NO_GX_ASSOC + "; " + NO_GY_ASSOC),
    }, DIAMETER_CFG),
    # every request belongs to its session, its link and its turn
    ("Diameter: requests with a Session-Id that no CCR-Initial opened", ["ccr-session-id=new"], {
        "TC_pdp4_act_deact": ("fail", ("CCR-Termination (Session-Id ggsn.localdomain;", NEVER_OPENED)),
        "TC_gy_charging_cc_time": ("fail", ("Gy CCR-Update (Session-Id ggsn.localdomain;", NEVER_OPENED)),
    }, DIAMETER_CFG),
    ("Diameter: requests with the Session-Id of another context", ["ccr-session-id=other"], {
        "TC_pdp4_clients_interact_without_txseq":
            ("fail", ("CCR-Termination (Session-Id ggsn.localdomain;", "): the session of another context (IMSI 26242",
                      "; answered DIAMETER_UNKNOWN_SESSION_ID (5002)")),
    }, DIAMETER_CFG),
    ("Diameter: the end of a session never opened, before the initial request", ["ccr-t-before-ccr-i=gx"], {
        "TC_pdp4_act_deact": ("fail", ("Gx CCR-Termination (Session-Id ggsn.localdomain;", NEVER_OPENED)),
    }, DIAMETER_CFG),
    ("Diameter: CC-Request-Number 0 on every request", ["ccr-number-zero"], {
        "TC_pdp4_act_deact": ("fail", ("CCR-Termination (Session-Id ", "): CC-Request-Number 0, the session's next is 1 "
                                       "(RFC 4006 8.2); answered DIAMETER_INVALID_AVP_VALUE (5004)")),
        "TC_gy_charging_cc_time": ("fail", ("Gy CCR-Update (Session-Id ", "): CC-Request-Number 0, the session's next "
                                            "is 1 (RFC 4006 8.2); answered DIAMETER_INVALID_AVP_VALUE (5004)")),
    }, DIAMETER_CFG),
    ("Diameter: CC-Request-Type twice in a request", ["ccr-avp-twice=type"], {
        "TC_pdp4_act_deact": ("fail", ("Gx CCR-Initial (Session-Id ", "): CC-Request-Type 2 times, where the command "
                                       "allows one; answered DIAMETER_AVP_OCCURS_TOO_MANY_TIMES (5009)")),
    }, DIAMETER_CFG),
    ("Diameter: CC-Request-Number twice in a request", ["ccr-avp-twice=number"], {
        "TC_pdp46_act_deact": ("fail", ("Gx CCR-Initial (Session-Id ", "): CC-Request-Number 2 times, where the command "
                                        "allows one; answered DIAMETER_AVP_OCCURS_TOO_MANY_TIMES (5009)")),
    }, DIAMETER_CFG),
    ("Diameter: a Create accepted before the servers are asked", ["create-before-ccr"], {
        "TC_pdp4_act_deact": ("fail", "CreatePDPContextResp accepting the context before the suite answered its "
                                      "Gx CCR-Initial"),
        "TC_gy_charging_cc_time": ("fail", "CreatePDPContextResp accepting the context before the suite answered its "
                                           "Gx CCR-Initial"),
    }, DIAMETER_CFG),
    # a test case that waits between set-up and deletion, so that the early
    # end waits in the queue when the suite deletes the context
    ("Diameter: Gx sessions ended while their contexts live", ["early-ccr-t=gx"], {
        "TC_pdp4_act_deact_gtpu_access_wrong_saddr": ("fail", ("Gx CCR-Termination (Session-Id ", EARLY_END)),
        "TC_lots_of_concurrent_pdp_ctx": ("fail", ("Gx CCR-Termination (Session-Id ", EARLY_END)),
    }, DIAMETER_CFG),
    ("Diameter: Gy session ended a second after its set-up", ["early-ccr-t=gy:1"], {
        "TC_gy_charging_cc_time": ("fail", ("Gy CCR-Termination (Session-Id ", EARLY_END)),
    }, DIAMETER_CFG),
    ("Diameter: a gateway that asks its servers before it decides on the PDP type", ["v4v6-reply=reject"], {
        "TC_pdp46_act_deact_apn4": ("pass", None),
        "TC_pdp4_act_deact": ("pass", None),
    }, "--standin-arg=--diameter-first", DIAMETER_CFG),
    # the rejection 2 s after the Create, the sessions' end 2 s after it: past
    # the Create's own T_default, within T_default of the rejection
    ("Diameter: a Create rejected late, whose sessions end within T_default of the rejection",
     ["v4v6-reply=reject", "slow-create=2", "rejected-sessions-late=2"], {
        "TC_pdp46_act_deact_apn4": ("pass", None),
    }, "--standin-arg=--diameter-first", DIAMETER_CFG),
    ("Diameter: the sessions of a rejected Create never ended", ["v4v6-reply=reject", "rejected-sessions-kept"], {
        "TC_pdp46_act_deact_apn4": ("fail", ("pingpong T_default timeout waiting for the end of the sessions of the "
                                             "Create rejected with cause 220",
                                             "(no Gx CCR-Termination, Gy CCR-Termination came)"),
                                    "rejected-sessions-kept"),
    }, "--standin-arg=--diameter-first", DIAMETER_CFG),
    ("Diameter: a Gx CCR-Initial of the seven base AVPs", ["gx-ccr-i=bare"], {
        "TC_pdp4_act_deact": ("fail", ("Gx CCR-Initial (Session-Id ", "): no Subscription-Id of type END_USER_IMSI; "
                                       "answered DIAMETER_MISSING_AVP (5005)")),
        "TC_pdp46_act_deact": ("fail", ("Gx CCR-Initial (Session-Id ", "): no Subscription-Id of type END_USER_IMSI; "
                                        "answered DIAMETER_MISSING_AVP (5005)")),
    }, DIAMETER_CFG),
    ("Diameter: a Gx CCR-Initial of another subscriber", ["gx-ccr-i=other-imsi"], {
        "TC_pdp4_act_deact": ("fail", ("Gx CCR-Initial (Session-Id ", "): Subscription-Id END_USER_IMSI 26242",
                                       ", not the Create's IMSI 26242", "; answered DIAMETER_INVALID_AVP_VALUE (5004)")),
    }, DIAMETER_CFG),
    ("Diameter: a Gx CCR-Initial without the MSISDN", ["gx-ccr-i=no-msisdn"], {
        "TC_pdp4_act_deact": ("fail", ("Gx CCR-Initial (Session-Id ", "): no Subscription-Id of type END_USER_E164 for "
                                       "the Create's MSISDN 1234; answered DIAMETER_MISSING_AVP (5005)")),
    }, DIAMETER_CFG),
    ("Diameter: a Gx CCR-Initial with another address", ["gx-ccr-i=other-address"], {
        "TC_pdp4_act_deact": ("fail", ("Gx CCR-Initial (Session-Id ", ") with Framed-IP-Address 176.16.",
                                       ", not the context's 176.16.")),
    }, DIAMETER_CFG),
    ("Diameter: a Gx CCR-Initial with another prefix", ["gx-ccr-i=other-prefix"], {
        "TC_pdp6_act_deact": ("fail", ("Gx CCR-Initial (Session-Id ", ") with Framed-IPv6-Prefix 2001:db8:ff",
                                       "/64, not the context's 2001:db8:ff")),
        "TC_pdp46_act_deact": ("fail", ("Gx CCR-Initial (Session-Id ", ") with Framed-IPv6-Prefix 2001:db8:ff",
                                        "/64, not the context's 2001:db8:ff")),
    }, DIAMETER_CFG),
    ("Diameter: a Gx CCR-Initial with another APN", ["gx-ccr-i=other-apn"], {
        "TC_pdp4_act_deact": ("fail", ("Gx CCR-Initial (Session-Id ", "): Called-Station-Id elsewhere, not the "
                                       "Create's APN internet; answered DIAMETER_INVALID_AVP_VALUE (5004)")),
    }, DIAMETER_CFG),
    ("Diameter: Gy's Application-Id on Gx", ["app-id-swapped=gx"], {
        "TC_pdp4_act_deact": ("fail", ("Gx CCR-Initial (Session-Id ", "): header Application-Id 4, not the link's "
                                       "16777238; answered DIAMETER_APPLICATION_UNSUPPORTED (3007)")),
    }, DIAMETER_CFG),
    ("Diameter: Gx's Application-Id on Gy", ["app-id-swapped=gy"], {
        "TC_pdp4_act_deact": ("fail", ("Gy CCR-Initial (Session-Id ", "): header Application-Id 16777238, not the "
                                       "link's 4; answered DIAMETER_APPLICATION_UNSUPPORTED (3007)")),
    }, DIAMETER_CFG),
    ("Diameter: Gx requests to another realm", ["gx-dest-realm=wrong.example"], {
        "TC_pdp4_act_deact": ("fail", ("Gx CCR-Initial (Session-Id ", "): Destination-Realm wrong.example, not "
                                       "the suite's localdomain; answered DIAMETER_REALM_NOT_SERVED (3003)")),
    }, DIAMETER_CFG),
    ("Diameter: Gy requests to another host", ["gy-dest-host=nobody.example"], {
        "TC_pdp4_act_deact": ("fail", ("Gy CCR-Termination (Session-Id ", "): Destination-Host nobody.example, "
                                       "not the suite's ocs.localdomain; answered DIAMETER_UNABLE_TO_DELIVER (3002)")),
        "TC_gy_charging_cc_time": ("fail", ("Gy CCR-Update (Session-Id ", "): Destination-Host nobody.example, "
                                            "not the suite's ocs.localdomain")),
    }, DIAMETER_CFG),
    ("Diameter: Gx requests of another host than the capabilities exchange's", ["gx-origin-host=someone.else"], {
        "TC_pdp4_act_deact": ("fail", ("Gx CCR-Initial (Session-Id ", "): Origin-Host someone.else, not the "
                                       "ggsn.localdomain of the link's capabilities exchange; "
                                       "answered DIAMETER_INVALID_AVP_VALUE (5004)")),
    }, DIAMETER_CFG),
    ("Diameter: an undefined Subscription-Id-Type", ["subscription-id-type=9"], {
        "TC_pdp4_act_deact": ("fail", ("Gx CCR-Initial (Session-Id ", "): Subscription-Id-Type of the undefined value 9; "
                                       "answered DIAMETER_INVALID_AVP_VALUE (5004)")),
    }, DIAMETER_CFG),
    ("Diameter: Session-Id not the first AVP", ["session-id-not-first"], {
        "TC_pdp4_act_deact": ("fail", ("Gx CCR-Initial (Session-Id ", "): Session-Id as AVP 3, not first (RFC 6733 8.8); "
                                       "answered DIAMETER_MISSING_AVP (5005)")),
    }, DIAMETER_CFG),
    ("Diameter: Gy reports behind another rating group's request", ["gy-extra-mscc=request"], {
        "TC_gy_charging_cc_time": ("pass", None),
        "TC_gy_charging_volume_quota_threshold": ("pass", None),
    }, DIAMETER_CFG),
    ("Diameter: Gy usage of a rating group never granted", ["gy-extra-mscc=usage"], {
        "TC_gy_charging_cc_time": ("fail", "Used-Service-Unit of rating group 99, which the suite never granted: "),
        "TC_gy_charging_volume_quota_threshold":
            ("fail", "Used-Service-Unit of rating group 99, which the suite never granted: "),
    }, DIAMETER_CFG),
    ("Diameter: Gy sessions of a rating group", ["gy-rating-group=7"], {
        "TC_gy_charging_cc_time": ("pass", None),
        "TC_gy_charging_volume_quota_threshold": ("pass", None),
    }, DIAMETER_CFG),
    ("Diameter: an undefined CC-Request-Type", ["gx-request-type=9"], {
        "TC_pdp4_act_deact": ("fail", ("Gx Credit-Control request (Session-Id ", "): CC-Request-Type of the undefined "
                                       "value 9; answered DIAMETER_INVALID_AVP_VALUE (5004)")),
    }, DIAMETER_CFG),
    ("Diameter: an undefined 3GPP-Reporting-Reason", ["gy-reporting-reason=77"], {
        "TC_gy_charging_cc_time": ("fail", ("Gy CCR-Update (Session-Id ", "): Reporting-Reason of the undefined "
                                            "value 77; answered DIAMETER_INVALID_AVP_VALUE (5004)")),
    }, DIAMETER_CFG),
    ("Diameter: a reserved header flag bit in the requests", ["ccr-reserved-flag"], {
        "TC_pdp4_act_deact": ("fail", ("Gx CCR-Initial (Session-Id ", "): flags '11001000'B, a reserved bit set "
                                       "(RFC 6733 3); answered DIAMETER_INVALID_HDR_BITS (3008)")),
    }, DIAMETER_CFG),
    ("Diameter: an AVP no application defines, with the M bit, on Gx", ["unknown-m-avp=gx"], {
        "TC_pdp4_act_deact": ("fail", ("Gx CCR-Initial (Session-Id ", "): AVP code 4242 with the M bit, which no "
                                       "application of the link defines; answered DIAMETER_AVP_UNSUPPORTED (5001)")),
    }, DIAMETER_CFG),
    ("Diameter: an AVP no application defines, with the M bit, on Gy", ["unknown-m-avp=gy"], {
        "TC_pdp4_act_deact": ("fail", ("Gy CCR-Initial (Session-Id ", "): AVP code 4242 with the M bit, which no "
                                       "application of the link defines; answered DIAMETER_AVP_UNSUPPORTED (5001)")),
    }, DIAMETER_CFG),
]


def run_group(index, group):
    name, faults, cases = group[:3]
    logdir = os.path.join(LOGS, "group%02d" % index)
    env = dict(os.environ, SUITE_LOG_DIR=logdir, BUILD_DIR=BUILD)
    cmd = [os.path.join(ROOT, "suite", "run"), "--standin", "--standin-arg=--hostname=" + VTY_HOST_NAME]
    cmd += list(group[3:])
    failing = any(row[0] != "pass" for row in cases.values())
    if failing and not RESTART_CASES & set(cases):
        faults = list(faults) + ["no-recovery"]
    for f in faults:
        cmd += ["--standin-arg=--fault", "--standin-arg=" + f]
    cmd += list(cases)
    try:
        out = subprocess.run(cmd, cwd=ROOT, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL, timeout=600).stdout.decode(errors="replace")
    except subprocess.TimeoutExpired:
        return [("%s: %s" % (name, tc), "timed out") for tc in cases]
    got, left = {}, None
    for line in out.splitlines():
        m = ROW_RE.match(line.strip())
        if m:
            got[m.group(1)] = (m.group(2), m.group(3) or "")
        m = LEFT_RE.match(line)
        if m:
            left = (int(m.group(1)), line)
    rows = []
    label = "%s: the stand-in holds %s at the end" % (
        name, "%d context%s" % (KEPT[name], "" if KEPT[name] == 1 else "s") if name in KEPT else "no context")
    if left is None:
        rows.append((label, "suite/run said nothing of what it holds (logs: %s)" % logdir))
    else:
        rows.append((label, None if left[0] == KEPT.get(name, 0) else "%s (logs: %s)" % (left[1], logdir)))
    named = [f.split("=")[0] for f in group[1]]
    for tc, row in cases.items():
        verdict, text = row[:2]
        about = row[2] if len(row) > 2 else None
        texts = text if isinstance(text, tuple) else (text,)
        label = "%s: %s %s" % (name, tc, verdict)
        if about is not None:
            label += " (%s)" % about
        if verdict != "pass" and len(named) > 1 and about not in named:
            rows.append((label, "a row of a group of several faults names the one it is about, of %s" % named))
        elif tc not in got:
            rows.append((label, "did not run (logs: %s)" % logdir))
        elif got[tc][0] != verdict:
            rows.append((label, "verdict %s %s (logs: %s)" % (got[tc][0], got[tc][1], logdir)))
        elif text is not None and any((t in got[tc][1]) == isinstance(t, Absent) for t in texts):
            missing = [t for t in texts if t not in got[tc][1] and not isinstance(t, Absent)]
            present = [t for t in texts if t in got[tc][1] and isinstance(t, Absent)]
            rows.append((label, 'reason "%s"%s%s' % (
                got[tc][1], (' lacks "%s"' % '", "'.join(missing)) if missing else "",
                (' holds "%s"' % '", "'.join(present)) if present else "")))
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
    # only this run's logs: an earlier run's would join its series
    shutil.rmtree(logdir, ignore_errors=True)
    try:
        subprocess.run([os.path.join(ROOT, "suite", "run"), "--standin"] + cases, cwd=ROOT, env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                       timeout=300)
    except subprocess.TimeoutExpired:
        return [(label, "timed out")]
    seqs = []
    for name in sorted(os.listdir(logdir)):
        # suite/run compresses a run's logs once it has ended
        if "mtc" in name and name.endswith((".log", ".log.gz")):
            opener = gzip.open if name.endswith(".gz") else open
            with opener(os.path.join(logdir, name), "rt", errors="replace") as f:
                seqs += [int(m.group(2), 16) for m in map(SENT_REQ_RE.search, f) if m]
    if len(seqs) < 2 * len(cases):
        return [(label, "only %d requests in the log (logs: %s)" % (len(seqs), logdir))]
    # each request's number follows the one before, skipping at most the
    # one a test case took but did not send
    steps = [(b - a) % 65536 for a, b in zip(seqs, seqs[1:])]
    if any(not 1 <= d <= 2 for d in steps):
        return [(label, "numbers in the order sent: %s" % seqs)]
    return [(label, None)]


def held_file(logdir):
    """The TEICs the run's list of contexts left at the gateway names, or
    None without a list."""
    path = os.path.join(logdir, "held-contexts.txt")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return sorted(line.split()[0][2:] for line in f if line.strip() and not line.startswith("#"))


def check_refused_deletions():
    """A gateway that refuses every Delete (cause 199): the load and pool
    test cases keep their verdicts, and what they could not delete stays
    registered for the deletion after the last test case, which fails,
    naming how many contexts are left; the summary, the exit status (1),
    the JUnit report and the list of what is left say so."""
    label = "every Delete refused: the deletion after the last test case fails, and the run says what is left"
    logdir = os.path.join(LOGS, "refused")
    shutil.rmtree(logdir, ignore_errors=True)
    env = dict(os.environ, SUITE_LOG_DIR=logdir, BUILD_DIR=BUILD)
    # room for both test cases' contexts at once
    cmd = [os.path.join(ROOT, "suite", "run"), "--standin", "--standin-arg=--pool-size=2000",
           "--standin-arg=--fault", "--standin-arg=delete-cause=199", "--standin-arg=--fault",
           "--standin-arg=no-recovery", "TC_lots_of_concurrent_pdp_ctx", "TC_addr_pool_exhaustion"]
    try:
        p = subprocess.run(cmd, cwd=ROOT, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           stdin=subprocess.DEVNULL, timeout=900)
    except subprocess.TimeoutExpired:
        return [(label, "timed out")]
    out = p.stdout.decode(errors="replace")
    lines = out.splitlines()
    problems = []
    got = {m.group(1): m.group(2) for m in map(ROW_RE.match, lines) if m}
    if got != {"TC_lots_of_concurrent_pdp_ctx": "pass", "TC_addr_pool_exhaustion": "pass"}:
        problems.append("rows %s" % got)
    held = [int(m.group(1)) for m in map(LEFT_RE.match, lines) if m]
    n = held[0] if held else None
    if n != 2000:
        problems.append("the stand-in holds %s" % n)
    want = "suite/run: deleted what the test cases left at the gateway (%s contexts): fail" % n
    cleanup = [l for l in lines if l.startswith(want)]
    if not cleanup or "%s contexts left at the gateway" % n not in cleanup[0].partition(": fail")[2]:
        problems.append("the deletion's line %s" % [l for l in lines if "deleted what" in l])
    if "%s contexts left at the gateway, listed in %s" % (n, os.path.join(logdir, "held-contexts.txt")) \
            not in out:
        problems.append("the summary does not say what is left")
    if p.returncode != 1:
        problems.append("exit status %s" % p.returncode)
    try:
        cases = {c.get("name"): [x.tag for x in c] for c in ET.parse(os.path.join(logdir, "junit.xml")).iter("testcase")}
    except (OSError, ET.ParseError) as e:
        cases = {"unreadable": str(e)}
    if cases.get("TC_delete_left_behind") != ["failure"]:
        problems.append("report %s" % cases)
    listed = held_file(logdir)
    if listed is None or len(listed) != n:
        problems.append("the list of what is left holds %s" % (listed if listed is None else len(listed)))
    return [(label, "; ".join(problems) + " (logs: %s)" % logdir if problems else None)]


def check_guard_covers_cleanup():
    """The load test under the control part's guard (Guard_Fixture)
    against a stand-in that answers 22 Deletes a second and no echo to the
    mobiles, with a set-up short enough that the guard's frame has little
    to spare: the test case fails when its wait for the echo replies runs
    out, and deletes its 1000 contexts in its clean-up, within the
    clean-up's bound, before its guard ends."""
    label = "the load test's guard covers the deletion of its 1000 contexts by a slow gateway"
    logdir = os.path.join(LOGS, "guard")
    shutil.rmtree(logdir, ignore_errors=True)
    env = dict(os.environ, SUITE_LOG_DIR=logdir, BUILD_DIR=BUILD, SUITE_EXE=os.path.join(BUILD, "bin", "module-tests"),
               SUITE_MODULE="Guard_Fixture")
    cmd = [os.path.join(ROOT, "suite", "run"), "--standin", STANDIN_CFG,
           os.path.join(ROOT, "tests", "suite", "guard-short-setup.cfg")]
    for fault in ("delete-rate=22", "no-icmp", "no-recovery"):
        cmd += ["--standin-arg=--fault", "--standin-arg=" + fault]
    try:
        out = subprocess.run(cmd, cwd=ROOT, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL, timeout=600).stdout.decode(errors="replace")
    except subprocess.TimeoutExpired:
        return [(label, "timed out")]
    got = [m.groups() for m in map(ROW_RE.match, out.splitlines()) if m]
    left = [int(m.group(1)) for m in map(LEFT_RE.match, out.splitlines()) if m]
    if len(got) != 1 or got[0][:2] != ("TC_lots_of_concurrent_pdp_ctx", "fail") or left != [0]:
        return [(label, "rows %s, the stand-in holds %s (logs: %s)" % (got, left, logdir))]
    return [(label, None)]


# suite/run's line of the deletion it runs after the last named test case
CLEANUP_LINE_RE = re.compile(r"^suite/run: deleted what the test cases left at the gateway \((.*?)\): (\w+) (.*)$")


def check_absent_peer():
    """A Diameter-driven gateway that is not there: a named test case fails
    once its wait has run out, naming each link, and the deletion that
    suite/run runs after it holds nothing, so it waits for no link again."""
    label = "Diameter: no gateway: the named test case names both links, the deletion after it holds nothing"
    logdir = os.path.join(LOGS, "absent-peer")
    env = dict(os.environ, SUITE_LOG_DIR=logdir, BUILD_DIR=BUILD)
    cmd = [os.path.join(ROOT, "suite", "run"), "--standin", "--standin-arg=--fault", "--standin-arg=no-connect",
           DIAMETER_CFG, DIAMETER_SHORT_WAIT_CFG, "TC_pdp4_act_deact"]
    try:
        out = subprocess.run(cmd, cwd=ROOT, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL, timeout=300).stdout.decode(errors="replace")
    except subprocess.TimeoutExpired:
        return [(label, "timed out")]
    # the summary repeats the line of a test case that did not pass
    rows = [m for m in (ROW_RE.match(line.strip()) for line in out.splitlines()) if m][:1]
    cleanup = [m for m in map(CLEANUP_LINE_RE.match, out.splitlines()) if m]
    want = NO_EXCHANGE % "5" + NO_GX_ASSOC + "; " + NO_GY_ASSOC
    if not rows or rows[0].group(2) != "fail" or want not in (rows[0].group(3) or ""):
        return [(label, "test case line %r, not a fail naming \"%s\" (logs: %s)" % (
            [m.group(0) for m in rows], want, logdir))]
    if len(cleanup) != 1 or cleanup[0].group(1) != "no contexts" or cleanup[0].group(2) != "pass":
        return [(label, "deletion lines %r, not one pass holding no contexts (logs: %s)" % (
            [m.group(0) for m in cleanup], logdir))]
    return [(label, None)]


def check_port_parameters():
    """The shipped configurations give each port only parameters it takes:
    a run of each (the first group that uses it) draws no warning."""
    first = {}
    for index, group in enumerate(GROUPS):
        first.setdefault(tuple(a for a in group[3:] if a.endswith(".cfg")), index)
    rows = []
    for configs, index in first.items():
        names = " and ".join(os.path.relpath(c, ROOT) for c in configs) or "suite/standin.cfg"
        logdir = os.path.join(LOGS, "group%02d" % index)
        try:
            with open(os.path.join(logdir, "console.txt"), errors="replace") as f:
                found = sorted(set(m.group(0) for m in map(UNSUPPORTED_RE.search, f) if m))
        except OSError as e:
            found = ["no console: %s" % e]
        rows.append(("%s: no port is given a parameter it does not take" % names,
                     None if not found else "%s (logs: %s)" % ("; ".join(found[:3]), logdir)))
    return rows


def main():
    if not os.path.isfile(os.path.join(ROOT, "tests", "ggsn", "ggsn_standin.py")):
        print("ok - suite against the stand-in # SKIP no stand-in")
        return
    with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
        series = pool.submit(check_sequence_series)
        refused = pool.submit(check_refused_deletions)
        guard = pool.submit(check_guard_covers_cleanup)
        absent = pool.submit(check_absent_peer)
        results = list(pool.map(lambda a: run_group(*a), enumerate(GROUPS))) + [
            series.result(), refused.result(), guard.result(), absent.result()]
    results.append(check_port_parameters())
    for rows in results:
        for label, problem in rows:
            if problem is None:
                print("ok - " + label)
            else:
                print("not ok - %s: %s" % (label, problem))
    sys.stdout.flush()


if __name__ == "__main__":
    main()
