"""A third host beside the gateway stand-in, on the SGSN's network
(--stranger ADDR): well-formed GTP that is none of the gateway's, from
ADDR's own GTP-C and GTP-U ports. Ahead of each response and G-PDU the
gateway sends the SGSN, a copy of it; after each Create the gateway
accepts, a Delete PDP Context Request for the context's TEIC, a GTP-C and
a GTP-U echo request; for each G-PDU the SGSN sends, one back on the
context's TEID. An SGSN that takes any of it for the gateway's is fooled;
answers to it are logged and dropped."""

import socket
import struct

from ggsn_state import log
from gtp_wire import CREATE_RESP, DELETE_REQ, ECHO_REQ, GPDU, IE_CAUSE, IE_NSAPI, IE_TEARDOWN, gtp_header, ie, \
    first, parse_gtp, parse_ies


class Stranger:
    def __init__(self, addr, gtpc_port, gtpu_port):
        self.c = self.udp(addr, gtpc_port)
        self.u = self.udp(addr, gtpu_port)
        self.seq = 0

    @staticmethod
    def udp(addr, port):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((addr, port))
        s.setblocking(False)
        return s

    def sockets(self):
        return [self.c, self.u]

    def drain(self, sock):
        """Reads what the SGSN answers us, and only logs it."""
        try:
            data, addr = sock.recvfrom(65535)
        except (BlockingIOError, InterruptedError):
            return
        log("stranger: %d octets from %s:%d, not answered" % ((len(data),) + addr))

    def next_seq(self):
        self.seq = (self.seq + 1) & 0xFFFF
        return self.seq

    def copy_c(self, data, dst):
        self.c.sendto(data, dst)

    def copy_u(self, data, dst):
        self.u.sendto(data, dst)

    def after_c(self, resp, dst):
        """After an accepted Create's answer: the context's deletion and echo
        requests, as the gateway could send them."""
        hdr = parse_gtp(resp)
        if hdr is None or hdr[1] != CREATE_RESP:
            return
        cause = first(parse_ies(hdr[4]) or [], IE_CAUSE)
        if cause is None or cause[0] not in (128, 129):
            return
        body = ie(IE_TEARDOWN, b"\xff") + ie(IE_NSAPI, b"\x05")
        self.c.sendto(gtp_header(DELETE_REQ, hdr[2], body, self.next_seq()), dst)
        self.c.sendto(gtp_header(ECHO_REQ, 0, b"", self.next_seq()), dst)
        log("stranger: delete request for teic %08x and echo request to %s:%d" % ((hdr[2],) + dst))

    def after_u(self, teid, packet, dst):
        """After a G-PDU from the SGSN: one back on its context's TEID, and a GTP-U echo request."""
        self.u.sendto(gtp_header(GPDU, teid, packet), dst)
        self.u.sendto(gtp_header(ECHO_REQ, 0, b"", self.next_seq()), dst)
