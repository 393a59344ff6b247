"""A client's stream connection to the stand-in (its VTY, its control
socket), which must never hold up the main loop: reads only what has come,
and what the socket cannot take at once waits here. A client that lets
more than MAX_PENDING octets pile up reads nothing of what it asked for,
and its session is ended."""

from ggsn_state import log

MAX_PENDING = 256 * 1024


class Session:
    def __init__(self, conn, name):
        conn.setblocking(False)
        self.conn, self.name = conn, name
        self.pending = bytearray()
        self.gone = False        # given up: feed() says the session ends
        self.held = False        # what out() gets waits for release()

    def tick(self, now):
        """Does what the session does on its own in time; False once it is to end."""
        return True

    def receive(self):
        """Gives what has come (b"" at its end), or None when nothing has after all."""
        try:
            return self.conn.recv(4096)
        except (BlockingIOError, InterruptedError):
            return None

    def out(self, data):
        if self.gone:
            return
        if len(self.pending) + len(data) > MAX_PENDING:
            log("%s: the client does not read what it is sent (%d octets wait): session ended" %
                (self.name, len(self.pending)))
            self.gone = True
            self.pending.clear()
            return
        self.pending += data
        if not self.held:
            self.flush()

    def hold(self):
        """Keeps what is sent from now on for one write, at release()."""
        self.held = True

    def release(self):
        self.held = False
        self.flush()

    def flush(self):
        """Sends what waits, as far as the socket takes it now."""
        while self.pending:
            try:
                n = self.conn.send(self.pending)
            except (BlockingIOError, InterruptedError):
                return
            del self.pending[:n]
