"""The gateway stand-in's control socket: one command a line, one answer
line each, to switch misbehaviours on and off and to read its state."""

import json

from ggsn_session import Session
from ggsn_state import log

MAX_LINE = 4096


class ControlSession(Session):
    def __init__(self, conn, ggsn):
        super().__init__(conn, "control")
        self.g, self.buf = ggsn, b""

    def consume(self, data):
        self.buf += data
        while b"\n" in self.buf and not self.gone:
            line, self.buf = self.buf.split(b"\n", 1)
            self.out((self.command(line.decode(errors="replace").strip()) + "\n").encode())
        if len(self.buf) > MAX_LINE:
            self.buf = b""
            self.out(b"error line too long\n")
        return not self.gone

    def command(self, line):
        g = self.g
        verb, _, arg = line.partition(" ")
        try:
            if verb == "set":
                name = g.set_fault(arg)
                log("control: set", arg)
                return "ok " + name
            if verb == "unset":
                g.faults.pop(arg.strip(), None)
                return "ok"
            if verb == "clear":
                g.faults.clear()
                return "ok"
            if verb == "reset":
                g.reset()
                return "ok"
            if verb == "faults":
                return "ok " + " ".join("%s=%s" % kv if kv[1] is not True else kv[0] for kv in g.faults.items())
            if verb == "state":
                return "ok " + json.dumps(g.state())
            if verb == "contexts":
                return " ".join(["ok", str(len(g.by_teic))] + ["%08x" % t for t in sorted(g.by_teic)])
        except ValueError as e:
            return "error " + str(e)
        return "error unknown command " + verb
