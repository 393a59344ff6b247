#!/usr/bin/env python3
"""Stand-in for the gateway's VTY: a telnet server on one TCP port that
knows the modes and commands the suite uses and records what it got.

  vty_server.py HOST PORT [options]    ("+" in an option value is a space)

  --prefix=TEXT     host name in the prompts (default P): TEXT> , TEXT# ,
                    TEXT(config)# ...
  --connections=N   serve N connections one after the other, then exit (1)
  --gateway         like a real gateway's VTY: --banner --negotiate --echo
                    --eol-twice
  --banner          a banner of several lines (version, copyright, licence)
  --negotiate       after the banner, before the prompt: WILL ECHO, WILL SGA,
                    DONT LINEMODE, DO NAWS
  --echo            echo every line received before answering it
  --eol-twice       CR and LF each end a line, so CR LF brings the prompt twice
                    (an empty line is answered with its prompt alone)
  --stray-delay=S   wait S seconds before answering an empty line
  --iac             negotiate on connect (WILL ECHO, WILL SGA, DO SGA,
                    DO TTYPE, WILL 200) and put IAC NOP, GA, a repeated
                    WILL ECHO and a subnegotiation into every reply
  --dribble         write one octet at a time
  --lf              end output lines with LF alone (default CR LF)
  --no-prompt       send the banner without a prompt
  --unknown=CMD     answer CMD with "% Unknown command."
  --warn=CMD        apply CMD, answering it with the warning a real gateway
                    gives for a short echo interval
  --answer=CMD=TEXT answer CMD with the line TEXT, change nothing
  --silent=CMD      never answer CMD
  --drop=CMD        answer CMD with "closing" (no line end), then hang up
  --partial=CMD     answer CMD with "half a line" and an unfinished IAC SB
  --late=CMD        answer CMD with its prompt at once and "% Unknown
                    command." 0.3 s after it, reading nothing meanwhile
  --open-sb=CMD     answer CMD with IAC SB 24 1, never ended, then its reply
                    and prompt
  --flood-options=refused|toggle
                    after the banner, instead of the prompt: option requests
                    without end, reading nothing, for 10 s at most;
                    refused: WILL STATUS again and again (the client refuses
                    it), toggle: WILL ECHO, WONT ECHO, ... (each one changes
                    the option, so each wants an answer)

Any mode: "show history" (every other command so far, a line each),
"show session" ("session N"), "show negotiation" (the client's option
answers), "show terminators" (how each line ended), "show tricky" (lines
that look like prompts), "flood N" ("P(" and N letters without a line end,
no prompt), "flood N end" (the same, then a line end and the prompt).
Prints "ready" once listening; exits after 20 s without a connection.
"""

import socket
import sys
import time

IAC, SB, SE, WILL, WONT, DO, DONT = 255, 250, 240, 251, 252, 253, 254
ECHO, SGA, NAWS, LINEMODE, STATUS = 1, 3, 31, 34, 5
NAMES = {WILL: "WILL", WONT: "WONT", DO: "DO", DONT: "DONT"}

# mode -> (prompt node, commands that enter a mode)
NODES = {"view": "", "enable": "", "config": "(config)", "ggsn": "(config-ggsn)", "apn": "(config-ggsn-apn)"}
UP = {"config": "enable", "ggsn": "config", "apn": "ggsn"}

WARNING = ("% 3GPP TS 29.060 section states interval should not be lower than 60 seconds, "
           "use this value for testing purposes only!")
FLOOD_SECONDS = 10
# how long after its prompt --late sends the rejection
LATE = 0.3
BANNER = ["Welcome to the stand-in VTY, version 1.2.3", "Copyright (C) the stand-in's authors",
          "License: text of a licence, for this test only", "There is NO WARRANTY, to the extent permitted by law."]


def options(argv):
    opts = {"prefix": "P", "connections": "1", "unknown": [], "silent": [], "drop": [], "partial": [],
            "warn": [], "answer": [], "late": [], "open-sb": []}
    for a in argv:
        name, _, value = a[2:].partition("=")
        value = value.replace("+", " ")
        if isinstance(opts.get(name), list):
            opts[name].append(value)
        else:
            opts[name] = value or True
    if opts.get("gateway"):
        for name in ("banner", "negotiate", "echo", "eol-twice"):
            opts[name] = True
    opts["answer"] = dict(a.split("=", 1) for a in opts["answer"])
    return opts


def known(mode, cmd):
    """The next mode, or None when the command does not exist in this mode."""
    words = cmd.split()
    if cmd in ("end",) and mode in UP:
        return "enable"
    if cmd == "exit" and mode in UP:
        return UP[mode]
    if mode == "view":
        return {"enable": "enable"}.get(cmd)
    if mode == "enable":
        if cmd == "configure terminal":
            return "config"
        if cmd == "disable":
            return "view"
        if words[:1] == ["logp"] and len(words) >= 4:
            return mode
        return None
    if mode == "config":
        return "ggsn" if len(words) == 2 and words[0] == "ggsn" else None
    if mode == "ggsn":
        if len(words) == 2 and words[0] == "apn":
            return "apn"
        if cmd == "no echo-interval" or (len(words) == 2 and words[0] == "echo-interval" and words[1].isdigit()):
            return mode
        return None
    if mode == "apn":
        if cmd in ("g-pdu tx-sequence-numbers", "no g-pdu tx-sequence-numbers"):
            return mode
        if words[:1] == ["mtu"] and len(words) in (2, 3) and (words[1].isdigit() or words[1] == "default") \
                and words[2:] in ([], ["apply"]):
            return mode
    return None


class Session:
    def __init__(self, conn, number, opts, history):
        self.conn, self.number, self.opts, self.history = conn, number, opts, history
        self.nl = b"\n" if opts.get("lf") else b"\r\n"
        self.mode = "view"
        self.negotiation = []
        self.terminators = []
        self.state, self.verb, self.cr, self.text = "data", 0, False, b""

    def write(self, data):
        if self.opts.get("dribble"):
            for i in range(len(data)):
                self.conn.sendall(data[i:i + 1])
                time.sleep(0.002)
        else:
            self.conn.sendall(data)

    def noise(self):
        if not self.opts.get("iac"):
            return b""
        return bytes([IAC, 241, IAC, 249, IAC, SB, 24, 1, 65, 66, IAC, SE, IAC, WILL, 1])

    def prompt(self):
        sign = ">" if self.mode == "view" else "#"
        return (self.opts["prefix"] + NODES[self.mode] + sign + " ").encode()

    def reply(self, lines, prompt=True):
        out = b"".join(self.noise() + l.encode() + self.nl for l in lines)
        self.write(out + (self.prompt() if prompt else b""))

    def start(self):
        if self.opts.get("iac"):
            self.write(bytes([IAC, WILL, 1, IAC, WILL, 3, IAC, DO, 3, IAC, DO, 24, IAC, WILL, 200]))
        if self.opts.get("banner"):
            banner = b"".join(l.encode() + self.nl for l in BANNER) + self.nl
        else:
            banner = self.nl + b"Welcome to the stand-in VTY" + self.nl + self.nl
        self.write(self.noise() + banner)
        if self.opts.get("negotiate"):
            self.write(bytes([IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DONT, LINEMODE, IAC, DO, NAWS]))
        self.write(b"" if self.opts.get("no-prompt") else self.prompt())

    def flood(self, kind):
        """Until the client hangs up or the time is over; never reads."""
        unit = bytes([IAC, WILL, STATUS]) if kind == "refused" else bytes([IAC, WILL, ECHO, IAC, WONT, ECHO])
        block = unit * (65536 // len(unit))
        self.conn.settimeout(0.2)
        end = time.time() + FLOOD_SECONDS
        while time.time() < end:
            try:
                self.conn.send(block)
            except socket.timeout:
                continue

    def lines(self, data):
        """Text lines of the client's input; option answers are noted."""
        out = []
        for c in data:
            if self.state == "opt":
                self.negotiation.append("%s %d" % (NAMES[self.verb], c))
                self.state = "data"
            elif self.state == "iac":
                if c in NAMES:
                    self.verb, self.state = c, "opt"
                else:
                    self.state = "sb" if c == SB else "data"
            elif self.state in ("sb", "sbiac"):
                self.state = "sbiac" if c == IAC else ("data" if self.state == "sbiac" and c == SE else "sb")
            elif c == IAC:
                self.state = "iac"
            elif self.opts.get("eol-twice") and c in (10, 13):
                self.terminators.append("CR" if c == 13 else "LF")
                out.append(self.text.decode(errors="replace"))
                self.text = b""
            elif self.cr:
                self.cr = False
                self.terminators.append("CRLF" if c == 10 else "CR")
                out.append(self.text.decode(errors="replace"))
                self.text = b""
                if c not in (0, 10):
                    self.text += bytes([c])
            elif c == 13:
                self.cr = True
            elif c == 10:
                self.terminators.append("LF")
                out.append(self.text.decode(errors="replace"))
                self.text = b""
            else:
                self.text += bytes([c])
        return out

    def command(self, cmd):
        """False once the connection is to end."""
        if cmd == "":
            time.sleep(float(self.opts.get("stray-delay", 0)))
        if self.opts.get("echo"):
            self.write(cmd.encode() + self.nl)
        if cmd == "show history":
            self.reply(list(self.history))
            return True
        if cmd == "":
            self.reply([])
            return True
        self.history.append(cmd)
        if cmd in self.opts["silent"]:
            return True
        if cmd in self.opts["drop"]:
            self.write(b"closing")
            return False
        if cmd in self.opts["partial"]:
            self.write(b"half a line" + bytes([IAC, SB, 24]))
            return True
        if cmd in self.opts["late"]:
            self.reply([])
            time.sleep(LATE)
            self.write(b"% Unknown command." + self.nl)
            return True
        if cmd in self.opts["open-sb"]:
            self.write(bytes([IAC, SB, 24, 1]))
        if cmd == "show session":
            self.reply(["session %d" % self.number])
        elif cmd == "show negotiation":
            self.reply([", ".join(self.negotiation)])
        elif cmd == "show terminators":
            self.reply([" ".join(self.terminators)])
        elif cmd == "show tricky":
            self.reply(["P# ", "P(config)# ", "Route P> x"])
        elif cmd.split()[:1] == ["flood"]:
            self.write(b"P(" + b"a" * int(cmd.split()[1]))
            if cmd.endswith(" end"):
                self.reply([""])
        elif cmd in self.opts["unknown"]:
            self.reply(["% Unknown command."])
        elif cmd in self.opts["answer"]:
            self.reply([self.opts["answer"][cmd]])
        else:
            nxt = known(self.mode, cmd)
            if nxt is None:
                self.reply(["% Unknown command."])
            else:
                self.mode = nxt
                self.reply([WARNING] if cmd in self.opts["warn"] else [])
        return True

    def run(self):
        if self.opts.get("flood-options"):
            self.write(self.nl + b"Welcome to the stand-in VTY" + self.nl + self.nl)
            self.flood(self.opts["flood-options"])
            return
        self.start()
        while True:
            data = self.conn.recv(4096)
            if not data:
                return
            for cmd in self.lines(data):
                if not self.command(cmd):
                    return


def main():
    host, port, opts = sys.argv[1], int(sys.argv[2]), options(sys.argv[3:])
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    deadline = time.time() + 3
    while True:     # the server of the previous test case may still be going
        try:
            srv.bind((host, port))
            break
        except OSError:
            if time.time() > deadline:
                raise
            time.sleep(0.05)
    srv.listen(4)
    srv.settimeout(20)
    print("ready", flush=True)
    history = []
    for number in range(1, int(opts["connections"]) + 1):
        try:
            conn, _ = srv.accept()
        except socket.timeout:
            return
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        conn.settimeout(20)
        try:
            Session(conn, number, opts, history).run()
        except (OSError, socket.timeout):
            pass
        conn.close()


if __name__ == "__main__":
    main()
