#!/usr/bin/env python3
"""Tests of quillog, the GSMTAP log sender.

Runs the real binary ($BUILD_DIR/bin/quillog) against UDP receivers of its
own on loopback (127.0.0.1 and ::1) and checks whole datagrams, exit statuses
and the texts on standard output and standard error. Prints one TAP-style
line per test ("ok - NAME" or "not ok - NAME: REASON") and exits non-zero
when any test failed.
"""

import os
import resource
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

BUILD_DIR = os.environ.get("BUILD_DIR", "build")
QUILLOG = os.path.join(os.path.abspath(BUILD_DIR), "bin", "quillog")

RUN_TIMEOUT = 10.0   # seconds one run of the binary may take
RECV_TIMEOUT = 3.0   # seconds to wait for a datagram that must come
QUIET_TIME = 0.3     # seconds without traffic that show nothing more comes
CLOCK_SLACK = 2.0    # seconds a time stamp may lie outside the run

HEADER_SIZE = 100
STAMP = slice(16, 24)  # seconds and microseconds, the only varying octets

USAGE = (
    "Quillog Usage:\n"
    "\tquillog [-a HOSTNAME] [-p PORTNR] [-n PROC_NAME] [-s SUBSYS] [-h] [FILE]\n"
    "\n"
    " -a  --remote-address HOSTNAME     Destination IP destination address (default: 127.0.0.1)\n"
    " -p  --remote-port PORTNR          Destination UDP Port number (default: 4729)\n"
    " -n  --process-name PROC_NAME      Process name to include in GSMTAP LOG header\n"
    " -s  --subsys-name SUBSYS          Subsystem name to include in GSMTAP LOG header\n"
    " -h  --help                        This help message\n"
)


class Failure(Exception):
    """A check failed; the message is the short reason."""


class Skip(Exception):
    """The test cannot run here (a fixed port is taken, no IPv6 loopback)."""


def check(cond, reason):
    if not cond:
        raise Failure(reason)


# --- receivers ---------------------------------------------------------------

class Receiver:
    """A UDP socket bound to a loopback address that collects datagrams."""

    def __init__(self, host="127.0.0.1", port=0):
        family = socket.AF_INET6 if ":" in host else socket.AF_INET
        self.sock = socket.socket(family, socket.SOCK_DGRAM)
        try:
            self.sock.bind((host, port))
        except OSError:
            self.sock.close()
            raise
        self.port = self.sock.getsockname()[1]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.sock.close()

    def take(self, count, timeout=RECV_TIMEOUT):
        """Up to `count` datagrams, waiting at most `timeout` in all."""
        got = []
        deadline = time.monotonic() + timeout
        while len(got) < count:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.sock], [], [], left)[0]:
                break
            got.append(self.sock.recv(65536))
        return got

    def rest(self):
        """Whatever else arrives within the quiet time."""
        return self.take(1 << 30, QUIET_TIME)


def receiver_or_skip(host, port):
    try:
        return Receiver(host, port)
    except OSError as exc:
        raise Skip(f"cannot bind {host} port {port}: {exc.strerror}")


def ipv6_receiver():
    try:
        return Receiver("::1")
    except OSError:
        raise Skip("no IPv6 loopback")


def dual_receivers():
    """Receivers on 127.0.0.1 and ::1 sharing one port number."""
    for _ in range(20):
        v4 = Receiver("127.0.0.1")
        try:
            return v4, Receiver("::1", v4.port)
        except OSError:
            v4.sock.close()
    raise Skip("no common free port on 127.0.0.1 and ::1")


def dead_port():
    """A loopback port with nobody listening (bound, then released)."""
    with Receiver() as r:
        return r.port


# --- running the program -----------------------------------------------------

class Run:
    def __init__(self, status, out, err, t0, t1):
        self.status, self.out, self.err = status, out, err
        self.t0, self.t1 = t0, t1


def quillog_env():
    env = dict(os.environ)
    env.pop("POSIXLY_CORRECT", None)  # would stop getopt from permuting
    return env


def limit_open_files(n):
    def apply():
        resource.setrlimit(resource.RLIMIT_NOFILE, (n, n))
    return apply


def run_quillog(args, stdin=b"", cwd=None, max_files=None):
    t0 = time.time()
    proc = subprocess.run(
        [QUILLOG] + args, input=stdin, capture_output=True, cwd=cwd,
        env=quillog_env(), timeout=RUN_TIMEOUT,
        preexec_fn=limit_open_files(max_files) if max_files else None)
    t1 = time.time()
    return Run(proc.returncode, proc.stdout.decode(errors="replace"),
               proc.stderr.decode(errors="replace"), t0, t1)


def expect_status(run, status, err="", out=""):
    """Checks exit status and, unless None, the exact texts."""
    check(run.status == status,
          f"exit status {run.status}, expected {status} (stderr {run.err!r})")
    if err is not None:
        check(run.err == err, f"stderr {run.err!r}, expected {err!r}")
    if out is not None and run.out != out:
        got, want = run.out.splitlines(), out.splitlines()
        for i, (g, w) in enumerate(zip(got + [""] * len(want), want), 1):
            check(g == w, f"stdout line {i} is {g!r}, expected {w!r}")
        raise Failure(f"stdout has {len(got)} lines, expected {len(want)}")


# --- datagrams ---------------------------------------------------------------

def log_datagram(text, proc=b"tarnwick", subsys=b"unknown"):
    """The datagram expected for `text`, time stamp left zero.

    `proc` and `subsys` are given as they must appear (already cut)."""
    hdr = bytearray(HEADER_SIZE)
    hdr[0], hdr[1], hdr[2] = 2, 4, 0x10   # version 2, 4 words, type LOG
    hdr[24:24 + len(proc)] = proc
    hdr[44] = 3                          # log level
    hdr[48:48 + len(subsys)] = subsys
    return bytes(hdr) + text + b"\0"


def masked(d):
    return d[:STAMP.start] + bytes(8) + d[STAMP.stop:]


def stamp_of(d):
    return int.from_bytes(d[16:20], "big"), int.from_bytes(d[20:24], "big")


def check_stamp(d, t0, t1, what):
    sec, usec = stamp_of(d)
    check(usec < 1_000_000, f"{what}: microseconds field {usec}")
    lo, hi = int(t0 - CLOCK_SLACK), int(t1 + CLOCK_SLACK) + 1
    # the field holds the low 32 bits of the seconds
    check(any((s & 0xFFFFFFFF) == sec for s in range(lo, hi + 1)),
          f"{what}: time stamp {sec}.{usec:06d} not near now ({t0:.0f})")


def check_datagrams(got, expected, t0, t1):
    check(len(got) == len(expected),
          f"{len(got)} datagram(s), expected {len(expected)}")
    for i, (g, e) in enumerate(zip(got, expected), 1):
        check(len(g) == len(e), f"datagram {i}: {len(g)} octets, expected {len(e)}")
        mg = masked(g)
        if mg != e:
            at = next(k for k in range(len(e)) if mg[k] != e[k])
            raise Failure(f"datagram {i}: octet {at} is 0x{mg[at]:02x}, "
                          f"expected 0x{e[at]:02x}")
        check_stamp(g, t0, t1, f"datagram {i}")


# --- tests: datagram contents ------------------------------------------------

LONG_LINE = bytes(ord("0") + i % 10 for i in range(2000)) + b"\n"
NAME20 = b"abcdefghijklmnopqrst"
NAME15 = b"ABCDEFGHIJKLMNO"

# name, options ({port} is the receiver's; without it "-p PORT" comes first),
# input, expected datagrams as (text, process name, subsystem name),
# expected lengths where the case is about them
CONTENT_CASES = [
    ("one line with the default names", [], b"hello world\n",
     [(b"hello world\n", b"tarnwick", b"unknown")], None),
    ("empty input sends nothing", [], b"", [], None),
    ("empty line gives 102 octets", [], b"\n",
     [(b"\n", b"tarnwick", b"unknown")], [102]),
    ("last line without newline is sent without one", [], b"first\nsecond",
     [(b"first\n", b"tarnwick", b"unknown"), (b"second", b"tarnwick", b"unknown")],
     None),
    ("2000-character line gives 1124 and 1079 octets", [], LONG_LINE,
     [(LONG_LINE[:1023], b"tarnwick", b"unknown"),
      (LONG_LINE[1023:], b"tarnwick", b"unknown")], [1124, 1079]),
    ("1023 characters fill one read, the newline goes alone", [],
     b"x" * 1023 + b"\n",
     [(b"x" * 1023, b"tarnwick", b"unknown"), (b"\n", b"tarnwick", b"unknown")],
     [1124, 102]),
    ("1022 characters and newline fit one datagram", [], b"y" * 1022 + b"\n",
     [(b"y" * 1022 + b"\n", b"tarnwick", b"unknown")], [1124]),
    ("zero octet ends the log text", [], b"abc\0def\nnext\n",
     [(b"abc", b"tarnwick", b"unknown"), (b"next\n", b"tarnwick", b"unknown")],
     None),
    ("line starting with a zero octet gives an empty text", [], b"\0hidden\n",
     [(b"", b"tarnwick", b"unknown")], [101]),
    ("other octets pass unchanged", [], b"caf\xc3\xa9\t\x01\xff\r\n",
     [(b"caf\xc3\xa9\t\x01\xff\r\n", b"tarnwick", b"unknown")], None),
    ("20-character names are cut to 15", ["-n", NAME20, "-s", NAME20[::-1]],
     b"cut\n", [(b"cut\n", NAME20[:15], NAME20[::-1][:15])], None),
    ("15-character names are kept whole", ["-n", NAME15, "-s", NAME15.lower()],
     b"whole\n", [(b"whole\n", NAME15, NAME15.lower())], None),
    ("a later option replaces an earlier one",
     ["-p", "1", "-n", "a-rather-long-name", "-s", "first", "-n", "b",
      "-s", "sub", "-p", "{port}"],
     b"later\n", [(b"later\n", b"b", b"sub")], None),
    ("long options", ["--remote-address", "127.0.0.1", "--remote-port={port}",
                      "--process-name", "proc", "--subsys-name=subsys"],
     b"long\n", [(b"long\n", b"proc", b"subsys")], None),
]


def options(opts, port):
    """The command-line options of a content case for a receiver's port."""
    opts = [o.decode() if isinstance(o, bytes) else o for o in opts]
    if not any("{port}" in o for o in opts):
        opts = ["-p", "{port}"] + opts
    return [o.replace("{port}", str(port)) for o in opts]


def content_test(opts, data, expected, lengths):
    def test():
        with Receiver() as rx:
            run = run_quillog(options(opts, rx.port), stdin=data)
            expect_status(run, 0)
            got = rx.take(len(expected)) + rx.rest()
        if lengths is not None:
            check([len(g) for g in got] == lengths,
                  f"lengths {[len(g) for g in got]}, expected {lengths}")
        check_datagrams(got, [log_datagram(*e) for e in expected], run.t0, run.t1)
    return test


# --- tests: destinations -----------------------------------------------------

def send_ping(rx_list, args):
    run = run_quillog(args, stdin=b"ping\n")
    expect_status(run, 0)
    got = []
    for rx in rx_list:
        got += rx.take(1, timeout=RECV_TIMEOUT / len(rx_list))
    for rx in rx_list:
        got += rx.rest()
    check_datagrams(got, [log_datagram(b"ping\n")], run.t0, run.t1)


# name, the -p argument made from the receiver's port
PORT_ARG_CASES = [
    ("-p takes the low 16 bits of a larger number", lambda p: str(p + 65536)),
    ("-p takes the low 16 bits of a negative number", lambda p: str(p - 65536)),
    ("-p accepts leading blanks and a plus sign", lambda p: f"  +{p}"),
]


def port_arg_test(make_arg):
    def test():
        with Receiver() as rx:
            send_ping([rx], ["-a", "127.0.0.1", "-p", make_arg(rx.port)])
    return test


def test_port_70000():
    with receiver_or_skip("127.0.0.1", 4464) as rx:
        send_ping([rx], ["-p", "70000"])


def test_default_destination():
    with receiver_or_skip("127.0.0.1", 4729) as rx:
        send_ping([rx], [])


def test_ipv6_address():
    with ipv6_receiver() as rx:
        send_ping([rx], ["-a", "::1", "-p", str(rx.port)])


def test_host_by_name():
    # "localhost" may resolve to 127.0.0.1, ::1 or both: exactly one of the
    # two receivers must get the datagram
    v4, v6 = dual_receivers()
    with v4, v6:
        send_ping([v4, v6], ["-a", "localhost", "-p", str(v4.port)])


# --- tests: input selection --------------------------------------------------

STDIN_TEXT = b"from standard input\n"

# name, files to create, arguments ({port} is the receiver's), texts and
# process name expected; standard input always holds STDIN_TEXT
INPUT_CASES = [
    ("a file name is read instead of standard input",
     {"in.log": b"from the file\n"}, ["-p", "{port}", "in.log"],
     [b"from the file\n"], b"tarnwick"),
    ("with two file names only the first is read",
     {"a.log": b"first file\n", "b.log": b"second file\n"},
     ["-p", "{port}", "a.log", "b.log"], [b"first file\n"], b"tarnwick"),
    ("options may follow the file name",
     {"in.log": b"late options\n"}, ["in.log", "-p", "{port}", "-n", "late"],
     [b"late options\n"], b"late"),
    ("a lone hyphen names a file, not standard input",
     {"-": b"file called hyphen\n"}, ["-p", "{port}", "-"],
     [b"file called hyphen\n"], b"tarnwick"),
]


def input_test(files, args, texts, proc):
    def test():
        with tempfile.TemporaryDirectory() as tmp, Receiver() as rx:
            for name, data in files.items():
                with open(os.path.join(tmp, name), "wb") as f:
                    f.write(data)
            run = run_quillog([a.replace("{port}", str(rx.port)) for a in args],
                              stdin=STDIN_TEXT, cwd=tmp)
            expect_status(run, 0)
            got = rx.take(len(texts)) + rx.rest()
        check_datagrams(got, [log_datagram(t, proc) for t in texts], run.t0, run.t1)
    return test


# --- tests: command line and usage -------------------------------------------

# name, arguments ({port} is a live receiver's), exit status, text that
# stderr must contain (None: stderr must be empty)
USAGE_CASES = [
    ("-h prints the usage text", ["-h"], 0, None),
    ("--help prints the usage text", ["--help"], 0, None),
    ("-p then -h prints the usage text", ["-p", "{port}", "-h"], 0, None),
    ("-h ends parsing before a later unknown option", ["-h", "-x"], 0, None),
    ("unknown short option", ["-p", "{port}", "-x"], 1, "x"),
    ("unknown long option", ["--bogus", "-p", "{port}"], 1, "bogus"),
    ("unknown option before -h", ["-x", "-h"], 1, "x"),
    ("-p without its argument", ["-p"], 1, "p"),
    ("--process-name without its argument", ["-p", "{port}", "--process-name"],
     1, "process-name"),
    ("unknown option ends before any input is opened",
     ["-x", "/nonexistent/quillog-input"], 1, "x"),
    # a port that is no number is refused, not sent to port 0 or to its digits
    ("-p without digits is refused", ["-p", "abc"], 1, "-p needs a decimal port number, not 'abc'"),
    ("-p with characters after the digits is refused", ["-p", "{port}xyz"], 1, "xyz'"),
    ("-p with an empty argument is refused", ["-p", ""], 1, "not ''"),
    ("-p beyond any number is refused", ["-p", "99999999999999999999999"], 1, "99999999999999999999999'"),
]


def usage_test(args, status, err_part):
    def test():
        with Receiver() as rx:
            run = run_quillog([a.replace("{port}", str(rx.port)) for a in args],
                              stdin=b"must not be sent\n")
            got = rx.rest()
        expect_status(run, status, err="" if err_part is None else None, out=USAGE)
        if err_part is not None:
            check(err_part in run.err and "Unable" not in run.err,
                  f"stderr {run.err!r} does not report {err_part!r}")
        check(not got, f"{len(got)} datagram(s) sent")
    return test


# --- tests: failures ---------------------------------------------------------

def test_unopenable_file():
    path = "/nonexistent/quillog-input"
    with Receiver() as rx:
        run = run_quillog(["-p", str(rx.port), path], stdin=STDIN_TEXT)
        check(not rx.rest(), "datagram sent")
    expect_status(run, 2, err=f"Unable to open {path}: No such file or directory\n")


def test_missing_hyphen_file():
    with tempfile.TemporaryDirectory() as tmp, Receiver() as rx:
        run = run_quillog(["-p", str(rx.port), "-"], stdin=STDIN_TEXT, cwd=tmp)
        got = rx.rest()
    expect_status(run, 2, err="Unable to open -: No such file or directory\n")
    check(not got, "standard input was sent")


def test_input_opened_before_socket():
    # With room for one more descriptor only, whichever is opened second
    # fails with EMFILE: the file must be tried first and fail as ENOENT.
    path = "/nonexistent/quillog-input"
    run = run_quillog(["-p", str(dead_port()), path], max_files=4)
    expect_status(run, 2, err=f"Unable to open {path}: No such file or directory\n")


def test_socket_failure_with_empty_input():
    # the socket is opened even when there is nothing to send
    with tempfile.NamedTemporaryFile() as empty:
        run = run_quillog(["-p", str(dead_port()), empty.name], max_files=4)
    expect_status(run, 2, err="Unable to create GSMTAP socket: Too many open files\n")


def test_name_that_does_not_resolve():
    run = run_quillog(["-a", "no.such.host.invalid", "-p", "4729"], stdin=b"never sent\n")
    expect_status(run, 2, err=None)
    want = "Unable to create GSMTAP socket: the name no.such.host.invalid did not resolve ("
    check(run.err.startswith(want) and run.err.endswith(")\n") and run.err.count("\n") == 1,
          f"stderr {run.err!r}")


def icmp_counter(field):
    """A counter of the "Icmp:" lines of /proc/net/snmp."""
    with open("/proc/net/snmp") as f:
        lines = [l.split() for l in f if l.startswith("Icmp:")]
    return int(lines[1][lines[0].index(field)])


def test_failed_send():
    # Nobody listens: the first datagram draws an ICMP port-unreachable, and
    # the connected socket reports it on the next write.
    port = dead_port()
    unreachable = icmp_counter("InDestUnreachs")
    proc = subprocess.Popen([QUILLOG, "-p", str(port)], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=quillog_env())
    try:
        proc.stdin.write(b"one\n")
        proc.stdin.flush()
        # the second line only once the port-unreachable is in (this test's
        # namespace sees no other), however late on a loaded machine
        deadline = time.time() + RUN_TIMEOUT
        while icmp_counter("InDestUnreachs") == unreachable and time.time() < deadline:
            time.sleep(0.01)
        out, err = proc.communicate(b"two\n", timeout=RUN_TIMEOUT)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    run = Run(proc.returncode, out.decode(), err.decode(), 0, 0)
    expect_status(run, 1, err="Short write on GSMTAP socket: -1 (Connection refused)\n")


def test_read_error():
    # A directory opens for reading but every read fails (EISDIR): that is
    # an error, not an empty input.
    with tempfile.TemporaryDirectory() as tmp, Receiver() as rx:
        run = run_quillog(["-p", str(rx.port), tmp])
        got = rx.rest()
    expect_status(run, 1, err=f"Unable to read {tmp}: Is a directory\n")
    check(not got, f"{len(got)} datagram(s) sent")


# --- tests: timing -----------------------------------------------------------

def test_sent_when_read_and_stamped_per_line():
    with Receiver() as rx:
        proc = subprocess.Popen([QUILLOG, "-p", str(rx.port)], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=quillog_env())
        try:
            t0 = time.time()
            proc.stdin.write(b"early\n")
            proc.stdin.flush()
            first = rx.take(1)
            check(first, "first line not sent before the second was written")
            time.sleep(1.2)
            out, err = proc.communicate(b"late\n", timeout=RUN_TIMEOUT)
            t1 = time.time()
            second = rx.take(1) + rx.rest()
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
    expect_status(Run(proc.returncode, out.decode(), err.decode(), t0, t1), 0)
    check_datagrams(first + second,
                    [log_datagram(b"early\n"), log_datagram(b"late\n")], t0, t1)
    (s1, u1), (s2, u2) = stamp_of(first[0]), stamp_of(second[0])
    gap = (s2 - s1) + (u2 - u1) / 1e6
    check(1.0 <= gap <= 1.2 + CLOCK_SLACK, f"time stamps {gap:.3f} s apart, expected about 1.2")


# --- tests: an independent decoder ------------------------------------------

def pcap_of(datagrams, dport=4729):
    """A pcap file (link type IPv4) with each datagram as 127.0.0.1 traffic."""
    out = bytearray(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 228))
    for n, payload in enumerate(datagrams):
        udp = struct.pack("!HHHH", 40000, dport, 8 + len(payload), 0) + payload
        ip = bytearray(struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), n, 0,
                                   64, 17, 0, bytes([127, 0, 0, 1]),
                                   bytes([127, 0, 0, 1])))
        words = sum(struct.unpack("!10H", ip))
        while words > 0xFFFF:
            words = (words & 0xFFFF) + (words >> 16)
        ip[10:12] = struct.pack("!H", ~words & 0xFFFF)
        frame = bytes(ip) + udp
        out += struct.pack("<IIII", n, 0, len(frame), len(frame)) + frame
    return bytes(out)


def test_tshark_decodes():
    # Wireshark's dissector was written apart from this code, so it catches
    # a header layout that the program and these tests might share wrongly.
    tshark = shutil.which("tshark")
    if tshark is None:
        raise Skip("tshark not installed")
    with Receiver() as rx:
        run = run_quillog(["-p", str(rx.port), "-n", "procname", "-s", "subsys"],
                          stdin=b"first line\nlast line")
        expect_status(run, 0)
        got = rx.take(2) + rx.rest()
    check(len(got) == 2, f"{len(got)} datagram(s), expected 2")
    fields = ["gsmtap_log.ident", "gsmtap_log.pid", "gsmtap_log.level",
              "gsmtap_log.subsys", "gsmtap_log.src_file.line_nr",
              "gsmtap_log.string"]
    with tempfile.NamedTemporaryFile(suffix=".pcap") as f:
        f.write(pcap_of(got))
        f.flush()
        cmd = [tshark, "-n", "-r", f.name, "-T", "fields"]
        for field in fields:
            cmd += ["-e", field]
        res = subprocess.run(cmd, capture_output=True, timeout=60,
                             env=dict(os.environ, HOME=tempfile.gettempdir()))
    check(res.returncode == 0, f"tshark status {res.returncode}")
    rows = res.stdout.decode(errors="replace").splitlines()
    want = ["procname\t0\t3\tsubsys\t0\tfirst line\\n",
            "procname\t0\t3\tsubsys\t0\tlast line"]
    check(rows == want, f"tshark read {rows!r}")


# --- runner ------------------------------------------------------------------

def all_tests():
    tests = [(name, content_test(o, d, e, l)) for name, o, d, e, l in CONTENT_CASES]
    tests += [(name, port_arg_test(m)) for name, m in PORT_ARG_CASES]
    tests += [
        ("-p 70000 sends to port 4464", test_port_70000),
        ("default destination is 127.0.0.1 port 4729", test_default_destination),
        ("destination given as IPv6 address ::1", test_ipv6_address),
        ("destination given by name (localhost)", test_host_by_name),
    ]
    tests += [(name, input_test(f, a, t, p)) for name, f, a, t, p in INPUT_CASES]
    tests += [(name, usage_test(a, s, e)) for name, a, s, e in USAGE_CASES]
    tests += [
        ("lone hyphen that is no file is an open error", test_missing_hyphen_file),
        ("unopenable input file: status 2", test_unopenable_file),
        ("input file is opened before the socket", test_input_opened_before_socket),
        ("socket failure with empty input: status 2", test_socket_failure_with_empty_input),
        ("a destination name that does not resolve is named: status 2", test_name_that_does_not_resolve),
        ("failed send: status 1", test_failed_send),
        ("read error on the input: status 1", test_read_error),
        ("each line is sent when read and stamped when sent",
         test_sent_when_read_and_stamped_per_line),
        ("tshark decodes the datagrams as GSMTAP LOG", test_tshark_decodes),
    ]
    return tests


def in_own_netns():
    """Runs this test again inside a private network namespace (lo up), so
    the fixed ports it binds (4729, 4464) never meet the machine's own
    sockets. Returns the exit status of that run, or None when already
    inside one."""
    if os.environ.get("QUILLOG_TEST_NETNS") == "1":
        return None
    env = dict(os.environ, QUILLOG_TEST_NETNS="1")
    cmd = ["unshare", "-n", "sh", "-c", 'ip link set lo up && exec "$@"', "sh",
           sys.executable, os.path.abspath(__file__)]
    return subprocess.call(cmd, env=env)


def main():
    status = in_own_netns()
    if status is not None:
        return status
    if not os.access(QUILLOG, os.X_OK):
        print(f"not ok - quillog binary present: {QUILLOG} missing")
        return 1
    passed = failed = skipped = 0
    for name, test in all_tests():
        try:
            test()
        except Skip as exc:
            skipped += 1
            print(f"ok - {name} # SKIP {exc}")
        except Failure as exc:
            failed += 1
            print(f"not ok - {name}: {exc}")
        except Exception as exc:  # a crash of the test counts as a failure
            failed += 1
            print(f"not ok - {name}: {type(exc).__name__}: {exc}")
        else:
            passed += 1
            print(f"ok - {name}")
        sys.stdout.flush()
    print(f"quillog: {passed} passed, {failed} failed, {skipped} skipped",
          file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
