"""SCTP through libusrsctp (raw IP, as the suite's transport port runs it)
and Diameter octets read and written from RFC 6733 with struct, shared by
the emulation tests' peer and the gateway stand-in. No suite code."""

import ctypes
import socket
import struct

AF_INET, SOCK_STREAM, IPPROTO_SCTP = 2, 1, 132
SOL_SOCKET, SO_LINGER = 1, 13
SCTP_NODELAY, SCTP_RECVRCVINFO = 0x04, 0x1F
SCTP_SENDV_SNDINFO, MSG_NOTIFICATION, MSG_EOR = 1, 0x2000, 0x80
PPID_DIAMETER = 46
EAGAIN, EINTR = 11, 4

_lib = None


class SockaddrIn(ctypes.Structure):
    _fields_ = [("family", ctypes.c_uint16), ("port", ctypes.c_uint16), ("addr", ctypes.c_uint8 * 4),
                ("zero", ctypes.c_uint8 * 8)]


class SndInfo(ctypes.Structure):
    _fields_ = [("sid", ctypes.c_uint16), ("flags", ctypes.c_uint16), ("ppid", ctypes.c_uint32),
                ("context", ctypes.c_uint32), ("assoc_id", ctypes.c_uint32)]


class RcvInfo(ctypes.Structure):
    _fields_ = [("sid", ctypes.c_uint16), ("ssn", ctypes.c_uint16), ("flags", ctypes.c_uint16),
                ("ppid", ctypes.c_uint32), ("tsn", ctypes.c_uint32), ("cumtsn", ctypes.c_uint32),
                ("context", ctypes.c_uint32), ("assoc_id", ctypes.c_uint32)]


def lib():
    """The library, loaded on first use (only those who speak SCTP need it)."""
    global _lib
    if _lib is not None:
        return _lib
    l = ctypes.CDLL("libusrsctp.so.2", use_errno=True)
    l.usrsctp_socket.restype = ctypes.c_void_p
    l.usrsctp_socket.argtypes = [ctypes.c_int] * 3 + [ctypes.c_void_p] * 2 + [ctypes.c_uint32, ctypes.c_void_p]
    l.usrsctp_accept.restype = ctypes.c_void_p
    l.usrsctp_accept.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
    for fn in ("usrsctp_bind", "usrsctp_connect"):
        getattr(l, fn).argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint32]
    l.usrsctp_listen.argtypes = [ctypes.c_void_p, ctypes.c_int]
    l.usrsctp_setsockopt.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_uint32]
    l.usrsctp_set_non_blocking.argtypes = [ctypes.c_void_p, ctypes.c_int]
    l.usrsctp_close.argtypes = [ctypes.c_void_p]
    l.usrsctp_sendv.restype = ctypes.c_ssize_t
    l.usrsctp_sendv.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_void_p, ctypes.c_int,
                                ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint, ctypes.c_int]
    l.usrsctp_recvv.restype = ctypes.c_ssize_t
    l.usrsctp_recvv.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p,
                                ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p,
                                ctypes.c_void_p]
    _lib = l
    return l


def init_stack():
    """Raw IP with blackhole 2: several stacks share the addresses of a
    namespace, and none may abort the others' associations."""
    l = lib()
    l.usrsctp_init(0, None, None)
    l.usrsctp_sysctl_set_sctp_blackhole(2)
    l.usrsctp_sysctl_set_sctp_rto_initial_default(200)
    l.usrsctp_sysctl_set_sctp_rto_min_default(100)
    l.usrsctp_sysctl_set_sctp_rto_max_default(500)


def sockaddr(ip, port):
    sa = SockaddrIn()
    sa.family = AF_INET
    sa.port = socket.htons(port)
    sa.addr[:] = list(socket.inet_aton(ip))
    return sa


def check(ok, what):
    if not ok:
        err = ctypes.get_errno()
        raise OSError(err, "%s failed: %s" % (what, socket.errno.errorcode.get(err, err)))


def new_socket(local_ip, local_port):
    l = lib()
    so = l.usrsctp_socket(AF_INET, SOCK_STREAM, IPPROTO_SCTP, None, None, 0, None)
    check(so, "usrsctp_socket")
    on = ctypes.c_int(1)
    l.usrsctp_setsockopt(so, IPPROTO_SCTP, SCTP_RECVRCVINFO, ctypes.byref(on), 4)
    l.usrsctp_setsockopt(so, IPPROTO_SCTP, SCTP_NODELAY, ctypes.byref(on), 4)
    sa = sockaddr(local_ip, local_port)
    if l.usrsctp_bind(so, ctypes.byref(sa), ctypes.sizeof(sa)) != 0:
        err = ctypes.get_errno()
        l.usrsctp_close(so)
        ctypes.set_errno(err)
        check(False, "usrsctp_bind")
    return so


def connect(so, ip, port):
    sa = sockaddr(ip, int(port))
    check(lib().usrsctp_connect(so, ctypes.byref(sa), ctypes.sizeof(sa)) == 0, "usrsctp_connect")


def listen(ip, port):
    ls = new_socket(ip, int(port))
    check(lib().usrsctp_listen(ls, 1) == 0, "usrsctp_listen")
    return ls


def accept(ls):
    so = lib().usrsctp_accept(ls, None, None)
    check(so, "usrsctp_accept")
    return so


def listen_accept(ip, port):
    return accept(listen(ip, port))


def send(so, octets):
    info = SndInfo(0, 0, socket.htonl(PPID_DIAMETER), 0, 0)
    n = lib().usrsctp_sendv(so, octets, len(octets), None, 0, ctypes.byref(info), ctypes.sizeof(info),
                            SCTP_SENDV_SNDINFO, 0)
    check(n == len(octets), "usrsctp_sendv")


def recv_once(so):
    """One non-blocking read: (count or -1, octets, msg_flags, ppid)."""
    l = lib()
    buf = ctypes.create_string_buffer(65536)
    info = RcvInfo()
    infolen, infotype, flags = ctypes.c_uint32(ctypes.sizeof(info)), ctypes.c_uint(0), ctypes.c_int(0)
    frm, frmlen = SockaddrIn(), ctypes.c_uint32(ctypes.sizeof(SockaddrIn))
    l.usrsctp_set_non_blocking(so, 1)
    n = l.usrsctp_recvv(so, buf, len(buf), ctypes.byref(frm), ctypes.byref(frmlen), ctypes.byref(info),
                        ctypes.byref(infolen), ctypes.byref(infotype), ctypes.byref(flags))
    return n, buf.raw[:max(n, 0)], flags.value, socket.ntohl(info.ppid)


def close(so):
    """A graceful close: the association ends with a SHUTDOWN."""
    lib().usrsctp_close(so)


def abort(so):
    """Close with linger 0: an ABORT instead of a graceful shutdown."""
    l = lib()
    linger = struct.pack("ii", 1, 0)
    l.usrsctp_setsockopt(so, SOL_SOCKET, SO_LINGER, linger, len(linger))
    l.usrsctp_close(so)


# ---- Diameter octets (RFC 6733 sections 3 and 4) ---------------------------

VENDOR_3GPP = 10415


def avp(code, data, vendor=None, mandatory=True):
    flags = (0x80 if vendor is not None else 0) | (0x40 if mandatory else 0)
    head = 12 if vendor is not None else 8
    out = struct.pack("!IB", code, flags) + (head + len(data)).to_bytes(3, "big")
    if vendor is not None:
        out += struct.pack("!I", vendor)
    return out + data + b"\0" * (-len(data) % 4)


def u32(code, value, **kw):
    return avp(code, struct.pack("!I", value), **kw)


def u64(code, value, **kw):
    return avp(code, struct.pack("!Q", value), **kw)


def text(code, value, **kw):
    return avp(code, value.encode() if isinstance(value, str) else value, **kw)


def group(code, avps, **kw):
    return avp(code, b"".join(avps), **kw)


def address(code, ip, **kw):
    """Address type (RFC 6733 4.3.1): family 1 with 4 octets, 2 with 16."""
    packed = socket.inet_pton(socket.AF_INET6 if ":" in ip else socket.AF_INET, ip) if isinstance(ip, str) else ip
    return avp(code, (b"\0\1" if len(packed) == 4 else b"\0\2") + packed, **kw)


def message(flags, cmd, app, hbh, ete, avps):
    body = b"".join(avps)
    return (struct.pack("!B", 1) + (20 + len(body)).to_bytes(3, "big") + struct.pack("!B", flags)
            + cmd.to_bytes(3, "big") + struct.pack("!III", app, hbh, ete) + body)


def parse_avps(data):
    """(code, vendor, data) of each AVP; nested groups stay as octets."""
    out = []
    while len(data) >= 8:
        code, flags = struct.unpack("!IB", data[:5])
        length = int.from_bytes(data[5:8], "big")
        head = 12 if flags & 0x80 else 8
        vendor = struct.unpack("!I", data[8:12])[0] if flags & 0x80 else None
        if length < head or length > len(data):
            raise ValueError("AVP %d length %d" % (code, length))
        out.append((code, vendor, data[head:length]))
        data = data[length + (-length % 4):]
    return out


def parse(data):
    if len(data) < 20:
        raise ValueError("%d octets" % len(data))
    length = int.from_bytes(data[1:4], "big")
    if data[0] != 1 or length != len(data):
        raise ValueError("version %d length %d of %d" % (data[0], length, len(data)))
    m = {"flags": data[4], "cmd": int.from_bytes(data[5:8], "big")}
    m["app"], m["hbh"], m["ete"] = struct.unpack("!III", data[8:20])
    m["avps"] = parse_avps(data[20:])
    return m


def first(m_avps, code):
    return next((d for c, _, d in m_avps if c == code), None)


def first_u32(m_avps, code):
    d = first(m_avps, code)
    return None if d is None or len(d) != 4 else struct.unpack("!I", d)[0]


def first_uint(m_avps, code):
    """Unsigned32 or Unsigned64, whichever length it has."""
    d = first(m_avps, code)
    return None if d is None or len(d) not in (4, 8) else int.from_bytes(d, "big")
