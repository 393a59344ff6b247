"""The gateway stand-in's telnet VTY (RFC 854): a banner, the server's side
of the option negotiation (it echoes and suppresses go-ahead, RFC 857 and
858; no line mode, RFC 1184; it asks for the window size, RFC 1073), the
echo of each command line, then its reply and the prompt of the node it
is in. Nodes view, enable, config, ggsn and apn, with the commands that
set the echo interval, G-PDU sequence numbers and the link MTU, and a log
command whose text goes to our log."""

import socket
import time

from ggsn_session import Session
from ggsn_state import Apn, log
from gtp_wire import PDP_V4

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
OPT_ECHO, OPT_SGA, OPT_NAWS, OPT_LINEMODE = 1, 3, 31, 34
MAX_LINE = 4096          # octets of a command line kept; the rest of the line is dropped
UP = {"config": "enable", "ggsn": "config", "apn": "ggsn"}
NODE = {"view": "> ", "enable": "# ", "config": "(config)# ", "ggsn": "(config-ggsn)# ",
        "apn": "(config-ggsn-apn)# "}
BANNER = ("Welcome to the GGSN stand-in VTY, version 1.0",
          "Copyright (C) the GGSN conformance test suite's authors",
          "This is free software with ABSOLUTELY NO WARRANTY.")
# how long after its prompt late-rejection sends a rejection
LATE_REJECTION = 0.3
SHORT_ECHO_WARNING = ("% 3GPP TS 29.060 section states interval should not be lower than 60 seconds, "
                      "use this value for testing purposes only!")


def number(word, lo, hi):
    """A decimal number in the range, as a VTY's range argument takes it."""
    return word.isascii() and word.isdigit() and len(word) <= 10 and lo <= int(word) <= hi


class VtySession(Session):
    def __init__(self, conn, ggsn):
        super().__init__(conn, "vty")
        # an answer goes out at once, not after the client's delayed
        # acknowledgement of what went before it
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.g = ggsn
        self.mode, self.apn = "view", None
        self.buf, self.state, self.cr = bytearray(), "data", False
        # late-rejection: (when, line) still to send, and the input that waits for it
        self.late, self.backlog = None, b""
        # options we offer (ours) and ask the client for (its); True once agreed
        self.ours = {OPT_ECHO: False, OPT_SGA: False}
        self.its = {OPT_NAWS: False}
        self.asked = {(WILL, OPT_ECHO), (WILL, OPT_SGA), (DO, OPT_NAWS)}
        banner = b"".join(b"\r\n" + line.encode() for line in BANNER) + b"\r\n\r\n"
        offers = bytes([IAC, WILL, OPT_ECHO, IAC, WILL, OPT_SGA, IAC, DONT, OPT_LINEMODE, IAC, DO, OPT_NAWS])
        self.out(banner + offers + self.prompt())

    def prompt(self):
        return (self.g.args.hostname + NODE[self.mode]).encode()

    def feed(self):
        """False once the session is to end. What the data asks for (an
        echo, a reply, the prompt, negotiation) goes out in one write, as a
        gateway's VTY answers a command."""
        self.hold()
        try:
            return super().feed()
        finally:
            self.release()

    def tick(self, now):
        """Sends a late rejection that is due, then reads what waited for it;
        False once the session is to end."""
        if self.late is None or now < self.late[0]:
            return True
        self.hold()
        try:
            self.out(self.late[1])
            self.late, data, self.backlog = None, self.backlog, b""
            return self.consume(data)
        finally:
            self.release()

    def consume(self, data):
        for i, c in enumerate(data):
            if self.late is not None:
                # a VTY of one thread: the next command waits until the rejection is out
                self.backlog += bytes(data[i:])
                break
            if self.state == "iac":
                if c in (WILL, WONT, DO, DONT):
                    self.state, self.verb = "opt", c
                elif c == SB:
                    self.state = "sb"
                else:
                    self.state = "data"
                    if c == IAC:
                        self.add(c)
            elif self.state == "opt":
                self.negotiate(self.verb, c)
                self.state = "data"
            elif self.state == "sb":
                if c == IAC:
                    self.state = "sbiac"
            elif self.state == "sbiac":
                self.state = "data" if c == SE else "sb"
            elif c == IAC:
                self.state = "iac"
            elif c in (10, 13, 0):
                # CR LF, CR NUL and a lone LF each end one line; a broken VTY takes CR and LF as two
                two = self.g.fault("prompt-per-line-end") and c == 10
                if c == 13 or (c == 10 and (not self.cr or two)):
                    line, self.buf = self.buf.decode(errors="replace"), bytearray()
                    if not self.line(line.strip()):
                        return False
                self.cr = c == 13
                continue
            else:
                self.add(c)
            self.cr = False
        return not self.gone

    def add(self, c):
        if len(self.buf) < MAX_LINE:
            self.buf.append(c)

    def negotiate(self, verb, option):
        """Our side of RFC 854's option negotiation: an answer only where the state changes."""
        if verb in (DO, DONT):
            table, yes, no, agree, refuse = self.ours, DO, DONT, WILL, WONT
        else:
            table, yes, no, agree, refuse = self.its, WILL, WONT, DO, DONT
        asked = (agree, option) in self.asked
        self.asked.discard((agree, option))
        if verb == yes:
            if option not in table:
                self.out(bytes([IAC, refuse, option]))
            elif not table[option]:
                table[option] = True
                if not asked:
                    self.out(bytes([IAC, agree, option]))
        elif verb == no and table.get(option):
            table[option] = False
            self.out(bytes([IAC, refuse, option]))

    def reply(self, *lines):
        self.out(b"".join(l.encode() + b"\r\n" for l in lines) + self.prompt())

    def line(self, cmd):
        if self.ours[OPT_ECHO] and not self.g.fault("no-vty-echo"):
            # the client left the echo to us (RFC 857)
            self.out(cmd.encode() + b"\r\n")
        words = cmd.split()
        g = self.g
        if not words:
            self.reply()
            return True
        if cmd in ("exit", "quit") and self.mode in ("view", "enable"):
            return False
        warnings = []
        if cmd == "end" and self.mode in UP:
            self.mode = "enable"
        elif cmd == "exit" and self.mode in UP:
            self.mode = UP[self.mode]
        elif words[0] == "logp" and len(words) >= 4:
            text = cmd.split(None, 3)[3]
            g.markers.append(text)
            log("logp:", text)
            if text.endswith("() start") and g.args.forget_at_test_start:
                g.forget()
            if text.endswith("() start"):
                g.test_started()
        elif words[:2] == ["show", "pdp-context"]:
            lines = ["imsi %s teic %08x apn %s" % (c.imsi.hex(), c.teic, c.apn.name)
                     for c in g.by_teic.values()]
            self.reply(*lines)
            return True
        elif self.mode == "view" and cmd == "enable":
            self.mode = "enable"
        elif self.mode == "enable" and cmd == "disable":
            self.mode = "view"
        elif self.mode == "enable" and cmd == "configure terminal":
            self.mode = "config"
        elif self.mode == "config" and len(words) == 2 and words[0] == "ggsn":
            self.mode = "ggsn"
        elif self.mode == "ggsn" and len(words) == 2 and words[0] == "apn":
            self.apn = g.apns.setdefault(words[1], Apn(words[1], {PDP_V4}, g.args.mtu))
            self.mode = "apn"
        elif self.mode == "ggsn" and cmd == "no echo-interval":
            g.echo_interval = 0
        elif self.mode == "ggsn" and len(words) == 2 and words[0] == "echo-interval" and \
                number(words[1], 0, 0xFFFF):
            g.echo_interval = int(words[1])
            g.next_echo = time.time() + g.echo_interval
            if g.echo_interval < 60:
                warnings.append(SHORT_ECHO_WARNING)
        elif self.mode == "apn" and cmd == "g-pdu tx-sequence-numbers":
            self.apn.txseq = True
        elif self.mode == "apn" and cmd == "no g-pdu tx-sequence-numbers":
            self.apn.txseq = False
        elif self.mode == "apn" and words[0] == "mtu" and len(words) in (2, 3) and not g.fault("no-mtu-command") \
                and (number(words[1], 68, 0xFFFF) or words[1] == "default") and words[2:] in ([], ["apply"]):
            if words[2:] == ["apply"] and g.fault("mtu-apply-fails"):
                self.reply("% Failed to apply MTU " + words[1] + " to the tun device: Operation not permitted")
                return True
            # our contexts read the MTU when they need it, so "apply" changes nothing more
            self.apn.mtu = None if words[1] == "default" else int(words[1])
        elif g.fault("late-rejection"):
            self.reply()
            self.late = (time.time() + LATE_REJECTION, b"% Unknown command.\r\n")
            return True
        else:
            self.reply("% Unknown command.")
            return True
        log("vty:", cmd)
        self.reply(*warnings)
        return True
