#!/usr/bin/env python3
"""A small GGSN of our own for the suite's tests: Gn towards one or more
SGSNs (GTPv1-C, GTPv1-U) and a telnet VTY, written from the public
standards (3GPP TS 29.060, TS 29.281, TS 24.008 10.5.6.3; RFC 1332, 1334,
1877, 792, 4443, 4861, 854) with the standard library only. It can be told
to misbehave, so that a test's fail verdicts can be shown as well.

  ggsn_standin.py [--gtpc ADDR[:PORT]] [--gtpu ADDR[:PORT]] [--vty ADDR:PORT]
                  [--control PATH] [options]

Options (defaults in brackets):

  --gtpc ADDR[:PORT]      GTP-C socket [127.0.0.6:2123]; port 0 picks one
  --gtpu ADDR[:PORT]      GTP-U socket [127.0.0.6:2152]
  --vty ADDR:PORT         telnet VTY [127.0.0.6:4260]; "none" for no VTY
  --control PATH          line-based control socket (Unix stream) [none]
  --sgsn-gtpc-port N      port of the SGSN's GTP-C for our own requests [2123]
  --request-port N        source port of our own GTP-C requests (Delete PDP
                          Context and echo requests), any local port as TS
                          29.060 4.4.2.1 allows; 0 picks one [the --gtpc port]
  --gtpc-rate N           GTP-C messages handled a second at most, as a slow
                          gateway does; the others wait in the socket [no limit]
  --sgsn-gtpu-port N      port of the SGSN's GTP-U for G-PDUs [2152]
  --dns4 A,B              IPv4 DNS servers announced [192.168.100.1,8.8.8.8]
  --dns6 A,B              IPv6 DNS servers [2001:4860:4860::8888,2001:4860:4860::8844]
  --pool4 NET/LEN         IPv4 pool [176.16.16.0/21], small enough to run out
  --pool6 NET/LEN         IPv6 pool, one /64 per context [2001:db8:ff00::/40]
  --pool-size N           contexts with an address from each pool at most [unlimited]
  --mtu N                 default link MTU of every APN [1500]
  --echo-interval N       echo interval in seconds at start, 0 for none [0]
  --gpdu-txseq            G-PDU sequence numbers on every APN at start (the
                          VTY's "g-pdu tx-sequence-numbers") [off]
  --restart-counter N     our Recovery value [1]
  --retrans-hold S        seconds a request's response is kept [60]: a
                          request from the same address and port with the
                          same sequence number within that time is taken
                          for a retransmission (TS 29.060 7.6), whatever it
                          holds, and gets the kept response again
  --fault NAME[=VALUE]    a misbehaviour from the start (repeatable)
  --forget-at-test-start  forget every context, SGSN restart counter and
                          kept response at a log marker "... () start" (the
                          suite writes one at the start of each test case),
                          and with --diameter when the Gx link comes up
                          again; by default contexts stay until deleted
  --hostname NAME         the VTY's host name, letters, digits and _.- [ggsn]
  --ra-interval S         most seconds between two unsolicited router
                          advertisements of a context [600]; each wait is
                          drawn between a third of that and all of it, the
                          first three waits after the context comes up are
                          at most 16 s (RFC 4861 6.2.4)
  --ra-flags LIST         flags of our router advertisements: O (other
                          configuration, which a correct gateway may set),
                          M (managed addresses, which TS 29.061 keeps clear
                          on a GGSN's link) or both (M,O) [none]
  --gtpu-echo-interval S  GTP-U echo requests every S seconds to each SGSN
                          GTP-U address with a context, 0 for none [0]
  --diameter ADDR         be the Diameter-driven gateway (ggsn_diameter.py):
                          SCTP (libusrsctp, raw IP) from our GTP-C address
                          to Gx ADDR:3868 and Gy ADDR:3869, each opened with
                          a CER and opened again --diameter-tc seconds after
                          it is lost. A Create that passes every check of
                          our own asks Gx and then Gy (CCR-INITIAL) and is
                          answered once both answered with success, else
                          with cause 199 (a rejected Create asks neither);
                          many Creates are in flight at once. A Delete ends
                          both sessions (CCR-TERMINATION at once on Gx and
                          Gy, Gy with the final usage report) and is
                          answered after their answers; our own Delete
                          requests (after an SGSN restart too) and a context
                          replaced by a new Create end them likewise. Gy
                          quotas are kept: an update reports usage when the
                          validity time ends, the volume threshold is
                          reached or the quota is used up
  --diameter-tc S         Tc (RFC 6733): seconds between a lost or failed
                          connection and the next attempt [30]
  --diameter-first        a Create of a PDP type its APN does not serve asks
                          Gx and Gy all the same and is rejected (cause 220)
                          once they answered, as a gateway that takes its
                          policy before it decides; the sessions it opened
                          then end with CCR-TERMINATION (TS 29.212 4.5.7)
  --diameter-tx S         Tx (RFC 4006): seconds a request waits for its
                          answer before it is given up [10]
  --stray-datagram ADDR   not the gateway: at the start of each test case
                          (the log marker "... () start", or the Gx link
                          coming up) a host beside it sends 3 octets, no
                          GTP message, to ADDR's GTP-C and GTP-U ports
                          (--sgsn-gtpc-port, --sgsn-gtpu-port) [none]
  --stray-from ADDR       that host's address [127.0.0.1]
  --stranger ADDR         not the gateway: a third host at ADDR (from ports
                          of the --gtpc and --gtpu numbers) sends the SGSN
                          well-formed GTP that is none of ours: a copy ahead
                          of each of our responses and G-PDUs, a Delete PDP
                          Context Request (NSAPI 5) and a GTP-C echo request
                          after each Create we accept, a G-PDU back on the
                          context's TEID and a GTP-U echo request for each
                          G-PDU of the SGSN; what it is answered is dropped
                          (ggsn_stranger.py) [none]

APNs: "internet" serves IPv4, "inet6" IPv6, "inet46" IPv4, IPv6 and IPv4v6.
An IPv4v6 request on an IPv4-only or IPv6-only APN gets cause 129 with the
one type the APN serves; any other unsupported type gets 220.

An SGSN whose Recovery (in a Create request or an echo response) differs
from the one last seen from its address has restarted: its older contexts
are released, each with a Delete PDP Context Request carrying the Teardown
Ind; the context of that Create stays. Every context with IPv6 gets
unsolicited router advertisements to ff02::1 (see --ra-interval); a router
solicitation is answered to its source.

VTY: a banner, then IAC WILL ECHO, WILL SUPPRESS-GO-AHEAD, DONT LINEMODE,
DO NAWS, then the prompt "NAME> " (no line end); each command line is
echoed (while the client leaves the echo to us), then the reply lines,
then the prompt of the node: "NAME# " after enable, "NAME(config)# ",
"NAME(config-ggsn)# ", "NAME(config-ggsn-apn)# ". Commands: enable,
disable, configure terminal, end, exit, logp SUBSYS LEVEL TEXT (the text
goes to our log), show pdp-context, ggsn NAME, echo-interval N (0-65535;
under 60 answered with the warning a real gateway gives, and applied),
no echo-interval, apn NAME, g-pdu tx-sequence-numbers, no g-pdu
tx-sequence-numbers, mtu N|default [apply] (N 68-65535). Anything else:
"% Unknown command.".

Control socket, one command a line, one answer line each ("ok ..." or
"error ..."):

  set NAME[=VALUE]   switch a misbehaviour on      unset NAME   off
  clear              all misbehaviours off          reset        that, and
                                                    forget every context
  faults             the ones that are on           state        a JSON line:
  (contexts, echo interval, APN settings, log markers, counters)
  contexts           how many contexts it holds, then their TEICs (ours,
                     8 hex digits): "ok 2 00020001 00040003"

Misbehaviours (NAME, VALUE):

  create-cause=N, update-cause=N, delete-cause=N
                     answer with cause N (a rejection carries no address)
  eua-on-reject      a rejected Create still carries an End User Address
  no-eua             accepted Creates carry no End User Address
  eua-no-address     accepted Creates carry an End User Address of the type
                     asked for without the address
  drop=LIST          answer none of: create,update,delete,echo,echo-u
  no-echo-reply      = drop=echo,echo-u
  no-retrans-cache   a retransmitted request is handled as a new one
  repeat-create-resp every Create response is sent twice
  repeat-resp[=LIST] every response to LIST (create, update, delete, echo;
                     without a value: all) is sent twice, as a network
                     that delivers a datagram twice
  slow-create=S      Create requests are answered S s late (the context is
                     there meanwhile), as a gateway that answers after the
                     SGSN gave up waiting
  delete-rate=N      Delete requests are answered N a second at most, in
                     the order they came (each context goes at once), as a
                     gateway slow to tear contexts down
  wrong-teic         responses and requests on a wrong header TEID
  wrong-seq[=LIST]   responses to LIST (as for drop; without a value: all)
                     carry their request's sequence number plus 7
  echo-resp-no-seq   echo responses (GTP-C, GTP-U) without sequence number
                     (S flag 0)
  wrong-teid[=LIST]  G-PDUs to the SGSN on a wrong TEID: those of LIST
                     (forwarded: the packets it forwards to the mobiles;
                     router: its own router and neighbour advertisements;
                     without a value: all)
  gpdu-crossed       G-PDUs to a mobile go on the TEID of the context its
                     SGSN created just before (the first context's on its own)
  keep-teic, keep-teid  an Update's new SGSN TEID is ignored
  no-pco             no PCO in any response
  no-dns             no DNS server containers in the PCO
  single-dns         only the primary DNS server (containers and IPCP)
  swap-dns           secondary DNS server announced first
  dns-request-echoed the request's DNS server containers come back, as
                     they were sent, ahead of the ones with the addresses
  mtu=N              announce link MTU N whatever is configured
  dup-ppp            every IPCP and PAP answer container twice
  ipcp-id=N          IPCP answers carry identifier N
  ipcp-nak           IPCP answered by Configure-Nak
  pap-nak            PAP answered by Authenticate-Nak
  ipcp-cut=N, pap-cut=N  IPCP or PAP answers cut to their first N octets,
                     the container's length telling the cut size
  fixed-teids=N      accepted Creates (and Updates) name TEID Control Plane
                     N and TEID Data I N for every context, 0 too; a
                     request on N is taken for the first context of its
                     NSAPI
  eua-unspecified    accepted Creates carry the End User Address 0.0.0.0,
                     and an IPv6 one with the prefix ::/64
  same-address       every context gets the pool's first IPv4 address and
                     IPv6 prefix, whatever other contexts have
  gsn-address=A      responses name A as our address for signalling and
                     for user traffic, where we are not
  recovery-changes   our Recovery value goes up by one in each response
                     that carries it, as a gateway that restarts again
                     and again
  create-answered-twice  each Create is answered twice, the second answer
                     for a second context (other TEIDs and address) that
                     it creates beside the first
  responses-from-port=N  responses go out from our port N (0: one the
                     system picks), not from the port their request came to
  no-ra              router solicitations are not answered
  no-ra-mtu          router advertisements without MTU option
  ra-other-prefix    router advertisements carry the prefix
                     2001:db8:dead:beef::/64, not the context's own
  answer-ns          neighbour solicitations answered by an advertisement
  no-icmp            echo requests to our addresses are not answered
  echo-reply-wrong[=LIST]  the echo replies of its servers are wrong in what
                     LIST names (without a value: all): id (another
                     identifier), seq (another sequence number), from (from
                     10.9.9.9, 2001:db8:9::9), to (to 10.1.1.1,
                     2001:db8:1::1), checksum (wrong IPv4 header and ICMP
                     checksums, a wrong ICMPv6 checksum)
  unreachable[=LIST] echo requests to its servers are answered by a router's
                     destination unreachable from 1.2.3.4 (2001:db8::1:2:3:4)
                     that quotes the request, as when the servers cannot be
                     reached; what LIST names is wrong with it: to (it goes
                     to 9.9.9.9, 2001:db8::9:9:9:9, not to the mobile), quote
                     (it quotes another packet)
  echo-reply-early   each new IPv4 mobile gets at once an echo reply from the
                     first DNS server that it never asked for, with an
                     identifier and sequence number of its own
  no-saddr-check     packets with forged source addresses are handled
  ipv6-interact      IPv6 between two mobiles is delivered
  no-ipv4-interact   IPv4 between two mobiles is not delivered
  txseq=on|off       G-PDU sequence numbers whatever is configured
  echo-always=N      echo requests every N s even when not configured
  no-echo-req        no echo requests even when configured
  no-recovery        a new SGSN restart counter deletes nothing
  recovery-kills-new a new restart counter deletes the new context too
  recovery-kills-all a new restart counter in a Create deletes the context
                     it creates too, before that Create is answered
  del-req-cause=N    our Delete PDP Context Requests carry cause N
  del-req-no-teardown our Delete PDP Context Requests lack Teardown Ind
  del-req-teardown-zero  our Delete PDP Context Requests carry Teardown Ind
                     with the indicator 0
  req-no-seq[=LIST]  our own requests of LIST (echo, delete, echo-u for the
                     GTP-U echo; without a value: all) carry no sequence
                     number (S flag 0)
  repeat-del-req     our Delete PDP Context Requests are sent twice
  v4v6-reply=accept|dual81|reject
                     IPv4v6 request on a single-stack APN: cause 128 with
                     both addresses, 129 with both, or 220
  v6-on-v4-apn       IPv6 requests accepted on the IPv4-only APN
  pool-size=N        as --pool-size
  pool-full-cause=N  a Create that finds the pool used up is rejected with
                     cause N instead of 211 (all dynamic addresses occupied)
  create-no-cause    Create responses carry no Cause
  create-no-teid-data  accepted Creates carry no TEID Data I
  create-cut-in-element  accepted Create responses end in the middle of the
                     End User Address, the header's length telling the cut size
  delete-no-cause    Delete responses carry no Cause
  update-no-cause    Update responses carry no Cause
  update-no-teid-data  accepted Updates carry no TEID Data I
  strict-nsapi       a Create with a reserved NSAPI (0 to 4, TS 24.008
                     10.5.6.2) is rejected with cause 201, as a strict
                     gateway does
  ipv6-on-ipv4-ctx   IPv6 packets on a context without IPv6 are handled
                     (router solicitations answered, echo answered)
  ipv4-on-ipv6-ctx   IPv4 packets on a context without IPv4 are handled
  error-ind-on-drop  every G-PDU it drops (forged source, no route, wrong
                     IP version, link-local source to off-link) is
                     answered with an Error Indication
  no-unsolicited-ra  no router advertisement but the answer to a
                     solicitation
  no-mtu-command     a gateway version without "mtu" under an APN:
                     "% Unknown command."
  prompt-per-line-end  the VTY takes CR and LF as two line ends, so a
                     command ended by CR LF brings its prompt twice
  mtu-apply-fails    "mtu N apply" is refused: "% Failed to apply MTU N
                     to the tun device: Operation not permitted", the
                     MTU stays as it was
  no-vty-echo        the VTY offers to echo (WILL ECHO) and is let, but
                     echoes no command line
  late-rejection     a command the VTY does not know gets its prompt at
                     once and "% Unknown command." 0.3 s after it; the
                     next command is read only then
  no-cer=gx|gy       that link is connected but sends no CER
  repeat-cer=gx|gy   that link sends a second CER once the first is answered
  no-connect[=gx|gy] that link (without a value: either) is never connected
  cer-no-common-app=gx|gy  that link's CER announces an application the
                     server does not serve (S6a, 16777251) instead of its own
  assoc-without-cer=gx|gy  once that link is up, a second association is
                     opened beside it, without a CER, and the link's
                     requests go on it
  second-cer-assoc=gx|gy  once that link is up, a second association is
                     opened beside it with a CER of its own; the link's
                     requests stay on the first
  link-abort=gx|gy   once a CCR-INITIAL of that link is answered, its
                     association is aborted (SCTP ABORT), and connected
                     again after Tc
  link-shutdown=gx|gy  likewise, but ended by an SCTP SHUTDOWN
  dpr=gx|gy          likewise, but ended by a DPR (Disconnect-Cause
                     REBOOTING), the association closed once the DPA came
                     (or 5 s without one)
  gx-request-type=N  Gx requests carry CC-Request-Type N
  gy-origin-host=H   the Gy link's CER and requests carry Origin-Host H, as
                     a gateway configured with that identity on Gy
  gy-no-subscription-id  Gy requests without Subscription-Id
  no-gy-update       no Gy update requests, whatever the quota says
  gy-octets=N        N octets more reported each way in Gy usage
  gy-no-final        Gy termination without Reporting-Reason FINAL
  gy-validity-late=S Gy validity time taken S seconds longer
  gy-quota-overrun   the Gy volume quota and threshold are not watched:
                     traffic runs past the grant, updates only on time
  no-ccr-t[=gx|gy]   contexts end without CCR-TERMINATION on that link
                     (without a value: on both)
  slow-reconnect[=S] a lost link is connected again only after S s
                     [120], whatever --diameter-tc says
  cer-length=gx|gy   that link's CER claims message length 0xFFFFFF
  cer-truncated=gx|gy  that link's CER lacks its last 8 octets, its
                     message length counts them
  cer-origin-host-octets=gx|gy  that link's CER carries an Origin-Host of
                     0xFF octets, which is no DiameterIdentity
  ccr-avp-overrun=gx|gy  that link's CCR-INITIAL ends with an AVP whose
                     length claims 0xFFFFFF octets, past the message's end
  gy-mscc-nested=N   the Gy CCR-INITIAL's Multiple-Services-Credit-Control
                     holds one in one, N deep
  ccr-session-id=new|other  CCR-UPDATEs and CCR-TERMINATIONs carry a
                     Session-Id that no CCR-INITIAL opened (new), or that of
                     another context's session on the link (other)
  ccr-t-before-ccr-i=gx|gy  a Create first ends, on that link, a session
                     that no CCR-INITIAL opened, then asks as usual
  ccr-number-zero    every request carries CC-Request-Number 0
  ccr-avp-twice=type|number  every request carries its CC-Request-Type
                     (or CC-Request-Number) twice
  create-before-ccr  a Create is answered (accepted) at once; Gx and Gy are
                     asked after the answer has gone
  early-ccr-t=gx|gy[:S]  that link's session of a context ends (CCR-
                     TERMINATION) right after its Create is answered, or S s
                     later, while the context lives
  rejected-sessions-kept  with --diameter-first, the sessions of a Create
                     rejected after Gx and Gy answered are never ended
  rejected-sessions-late=S  with --diameter-first, the sessions of a Create
                     rejected after Gx and Gy answered end S s after the
                     rejection has gone (with slow-create, after its delay)
  gx-ccr-i=bare|other-imsi|no-msisdn|other-address|other-prefix|other-apn
                     Gx CCR-INITIALs with the seven base AVPs only (bare), or
                     with another IMSI, without the MSISDN, with another
                     Framed-IP-Address, Framed-IPv6-Prefix or Called-Station-Id
  app-id-swapped=gx|gy  that link's requests carry the other link's
                     Application-Id in their header
  gx-dest-realm=R    Gx requests carry Destination-Realm R
  gy-dest-host=H     Gy requests carry Destination-Host H
  gx-origin-host=H   Gx requests carry Origin-Host H, the CER its own
  subscription-id-type=N  the IMSI's Subscription-Id carries
                     Subscription-Id-Type N (Gx and Gy)
  session-id-not-first  requests carry Session-Id as their third AVP, behind
                     Origin-Host (RFC 6733 8.8 wants it first)
  gy-extra-mscc=request|usage  Gy updates and terminations carry a second
                     Multiple-Services-Credit-Control, of rating group 99: a
                     first one that only requests units (request), or one
                     after theirs that reports 10^9 octets each way (usage)
  gy-reporting-reason=N  Gy updates report 3GPP-Reporting-Reason N
  gy-rating-group=N  Gy Multiple-Services-Credit-Controls carry Rating-Group
                     N, as a gateway configured with a rating group (no fault)
  ccr-reserved-flag  requests carry a reserved header flag bit (0x08)
  unknown-m-avp=gx|gy  that link's CCR-INITIAL carries an AVP that no
                     Diameter application defines (code 4242, vendor 0)
                     with the M bit
  create-resp-truncated  Create responses are cut to their first 6
                     octets, short of the 8-octet GTP header
  create-resp-length=N   Create responses carry N in the header's length
                     field, whatever follows it
  echo-u-resp-truncated  GTP-U echo responses are cut to their first 6
                     octets
  gpdu-ext-header-zero  G-PDUs to the SGSN carry an extension header whose
                     length octet is 0
  gpdu-cut=N         the packets it forwards to the mobiles (echo replies of
                     its servers, packets of other mobiles) go out cut to
                     their first N octets, the G-PDU header's length
                     telling the whole packet; its own router and
                     neighbour advertisements stay whole

A misbehaviour's value is checked when it is set: a bad one is refused
("error NAME: ..." on the control socket, a start-up error for --fault).
Input it cannot use (a datagram, a VTY or control line) is logged and
dropped; the stand-in goes on serving.

Prints "listening gtpc=ADDR:PORT gtpu=ADDR:PORT vty=ADDR:PORT" and then
"ready" once bound; logs to standard error. Not done: Gx re-authorisation
and updates, Gy per rating group (one Multiple-Services-Credit-Control),
Diameter retransmission and failover, GTP retransmission of
our own requests, Error Indication for unknown TEIDs, GTPv0, secondary contexts, QoS
negotiation (the requested profile is returned), real routing (only our
own addresses and other mobiles are reachable), IPv6 extension headers
other than hop-by-hop.

Beside this file (the sockets, the main loop and the command line):
gtp_wire.py and ip_wire.py (octets), ggsn_state.py (APNs, pools, contexts,
misbehaviours), ggsn_gtpc.py, ggsn_gtpu.py, ggsn_pco.py, ggsn_vty.py,
ggsn_control.py, ggsn_session.py (their connections, which never block
the loop) and ggsn_diameter.py.
"""

import argparse
import os
import re
import select
import socket
import sys
import time
import traceback

from ggsn_control import ControlSession
from ggsn_gtpc import GtpC
from ggsn_gtpu import GtpU
from ggsn_state import Ggsn, log
from ggsn_stranger import Stranger
from ggsn_vty import VtySession


# three octets, the start of a GTPv1 header and no more
STRAY_DATAGRAM = b"\x32\x01\x00"


class Server:
    def __init__(self, args):
        self.g = Ggsn(args)
        self.args = args
        self.gtpc = self.udp(args.gtpc, 2123)
        self.gtpu = self.udp(args.gtpu, 2152)
        self.vty = None
        if args.vty != "none":
            host, _, port = args.vty.rpartition(":")
            self.vty = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self.vty.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            self.vty.bind((host, int(port)))
            self.vty.listen(8)
        self.control = None
        if args.control:
            if os.path.exists(args.control):
                os.unlink(args.control)
            self.control = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.control.bind(args.control)
            self.control.listen(4)
        self.sessions = {}       # socket -> VtySession or ControlSession
        self.dia = None
        if args.diameter:
            import ggsn_diameter
            self.dia = ggsn_diameter.Diameter(args.diameter, self.gtpc.getsockname()[0], self.g, self.g.forget)
        self.requests = None
        if args.request_port is not None:
            self.requests = self.udp("%s:%d" % (self.gtpc.getsockname()[0], args.request_port), 0)
        self.stranger = None
        if args.stranger:
            self.stranger = Stranger(args.stranger, self.gtpc.getsockname()[1], self.gtpu.getsockname()[1])
        self.c = GtpC(self.g, self.gtpc, self.gtpu.getsockname()[0], self.dia, self.requests, self.stranger)
        self.gtpc_next = 0.0     # when the next GTP-C message may be handled (--gtpc-rate)
        self.u = GtpU(self.g, self.gtpu, self.dia, self.stranger)
        self.stray = None
        if args.stray_datagram:
            self.stray = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.stray.bind((args.stray_from, 0))
            self.g.on_test_start.append(self.send_stray)

    @staticmethod
    def udp(text, port):
        host, sep, p = text.rpartition(":")
        if not sep:
            host, p = text, port
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((host, int(p)))
        return s

    def send_stray(self):
        """Sends what some other host on the SGSN's network may send its ports."""
        for port in (self.args.sgsn_gtpc_port, self.args.sgsn_gtpu_port):
            self.stray.sendto(STRAY_DATAGRAM, (self.args.stray_datagram, port))
        log("stray datagram from %s:%d to %s" % (self.stray.getsockname() + (self.args.stray_datagram,)))

    # --- main loop ---------------------------------------------------------------

    def end_session(self, conn):
        if conn in self.sessions:
            conn.close()
            del self.sessions[conn]

    def run(self):
        print("listening gtpc=%s:%d gtpu=%s:%d vty=%s" % (
            self.gtpc.getsockname() + self.gtpu.getsockname() +
            ("%s:%d" % self.vty.getsockname() if self.vty else "none",)), flush=True)
        if self.dia is not None:
            self.dia.start()
        print("ready", flush=True)
        while True:
            now = time.time()
            rd = [self.gtpu] + list(self.sessions)
            if now >= self.gtpc_next:
                rd.append(self.gtpc)
            if self.requests:
                rd.append(self.requests)
            if self.dia is not None:
                rd.append(self.dia)
            if self.vty:
                rd.append(self.vty)
            if self.control:
                rd.append(self.control)
            if self.stranger:
                rd += self.stranger.sockets()
            wait = 0.2 if self.dia is None else 0.05
            if now < self.gtpc_next:
                wait = min(wait, self.gtpc_next - now)
            wr = [c for c, session in self.sessions.items() if session.pending]
            ready, writable, _ = select.select(rd, wr, [], wait)
            for s in writable:
                try:
                    self.sessions[s].flush()
                except OSError as e:
                    log("socket error:", e)
                    self.end_session(s)
            for s in ready:
                try:
                    if s is self.gtpc or s is self.requests:
                        data, addr = s.recvfrom(65535)
                        if s is self.gtpc and self.args.gtpc_rate:
                            self.gtpc_next = max(self.gtpc_next, time.time()) + 1.0 / self.args.gtpc_rate
                        self.c.on_datagram(data, addr)
                    elif s is self.gtpu:
                        data, addr = s.recvfrom(65535)
                        self.u.on_datagram(data, addr)
                    elif s is self.vty:
                        conn, _ = s.accept()
                        self.sessions[conn] = VtySession(conn, self.g)
                    elif s is self.dia:
                        self.dia.drain()
                    elif s is self.control:
                        conn, _ = s.accept()
                        self.sessions[conn] = ControlSession(conn, self.g)
                    elif self.stranger and s in self.stranger.sockets():
                        self.stranger.drain(s)
                    elif s in self.sessions and not self.sessions[s].feed():
                        self.end_session(s)
                except OSError as e:
                    log("socket error:", e)
                    self.end_session(s)
                except Exception:
                    # whatever one datagram or line does to us, the next one is served
                    log("input not handled:", traceback.format_exc().strip().replace("\n", " | "))
            try:
                now = time.time()
                self.c.echo_tick(now)
                self.c.tick(now)
                self.u.tick(now)
                for conn, session in list(self.sessions.items()):
                    if not session.tick(now):
                        self.end_session(conn)
                if self.dia is not None:
                    self.dia.tick()
            except Exception:
                log("timer not handled:", traceback.format_exc().strip().replace("\n", " | "))


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--gtpc", default="127.0.0.6:2123")
    ap.add_argument("--gtpu", default="127.0.0.6:2152")
    ap.add_argument("--vty", default="127.0.0.6:4260")
    ap.add_argument("--control")
    ap.add_argument("--sgsn-gtpc-port", type=int, default=2123)
    ap.add_argument("--request-port", type=int)
    ap.add_argument("--gtpc-rate", type=float)
    ap.add_argument("--sgsn-gtpu-port", type=int, default=2152)
    ap.add_argument("--echo-target", default="127.23.42.1",
                    help="where echo-always sends when no SGSN has a context")
    ap.add_argument("--dns4", default="192.168.100.1,8.8.8.8")
    ap.add_argument("--dns6", default="2001:4860:4860::8888,2001:4860:4860::8844")
    ap.add_argument("--pool4", default="176.16.16.0/21")
    ap.add_argument("--pool6", default="2001:db8:ff00::/40")
    ap.add_argument("--pool-size", type=int)
    ap.add_argument("--mtu", type=int, default=1500)
    ap.add_argument("--echo-interval", type=int, default=0)
    ap.add_argument("--gpdu-txseq", action="store_true")
    ap.add_argument("--restart-counter", type=int, default=1)
    ap.add_argument("--retrans-hold", type=float, default=60.0)
    ap.add_argument("--fault", action="append")
    ap.add_argument("--forget-at-test-start", action="store_true")
    ap.add_argument("--hostname", default="ggsn")
    ap.add_argument("--ra-interval", type=float, default=600.0)
    ap.add_argument("--ra-flags", default="")
    ap.add_argument("--gtpu-echo-interval", type=float, default=0.0)
    ap.add_argument("--diameter", metavar="ADDR",
                    help="the suite's address: Gx to ADDR:3868, Gy to ADDR:3869, from our GTP-C address")
    ap.add_argument("--diameter-tc", type=float, default=30.0)
    ap.add_argument("--diameter-tx", type=float, default=10.0)
    ap.add_argument("--diameter-first", action="store_true")
    ap.add_argument("--stray-datagram", metavar="ADDR")
    ap.add_argument("--stray-from", default="127.0.0.1")
    ap.add_argument("--stranger", metavar="ADDR")
    args = ap.parse_args(argv)
    if not re.fullmatch(r"[A-Za-z0-9_.-]+", args.hostname):
        sys.stderr.write("ggsn_standin: --hostname %r: letters, digits and _.- only\n" % args.hostname)
        return 1
    try:
        server = Server(args)
    except (OSError, ValueError) as e:
        sys.stderr.write("ggsn_standin: %s\n" % e)
        return 1
    try:
        server.run()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
