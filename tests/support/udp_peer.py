"""The socket side of the stand-in GTP peers of the port tests: the peer's
socket on HOST:PORT and a second one on PORT + 100, for datagrams that
come from another port of the peer."""

import socket

IDLE = 20.0      # seconds without traffic before the peer exits


def serve(host, port, handle):
    """Prints "ready" once both sockets are bound, then hands each datagram
    to handle(sock, stray, data, src). Returns what handle returns when
    that is not None, or 0 after IDLE seconds without a datagram."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((host, port))
    sock.settimeout(IDLE)
    stray = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    stray.bind((host, port + 100))
    print("ready", flush=True)
    while True:
        try:
            data, src = sock.recvfrom(65535)
        except socket.timeout:
            return 0
        status = handle(sock, stray, data, src)
        if status is not None:
            return status
