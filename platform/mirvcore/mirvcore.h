// libmirvcore: small general-purpose helpers shared by our tools.
//
// Plain C-callable functions, so that C and C++ callers alike can link the
// static library.
#ifndef MIRVCORE_H
#define MIRVCORE_H

#include <stddef.h>
#include <stdint.h>
#include <sys/time.h>

#ifdef __cplusplus
extern "C" {
#endif

// Default UDP port of a GSMTAP receiver (IANA-registered "gsmtap").
#define MIRV_GSMTAP_UDP_PORT 4729

// Opens a UDP socket connected to `host` (a host name or a numeric IPv4 or
// IPv6 address; NULL means the loopback address) and `port`, so that plain
// write()/writev() calls on it each send one datagram there. The name is
// resolved with getaddrinfo() and the first address that a socket can be
// connected to is taken, in the order the resolver returns them.
//
// Returns the descriptor (>= 0; close-on-exec), or -1 with errno set. When
// the name cannot be resolved, errno is ENXIO (EAGAIN for a temporary
// resolver failure, ENOMEM when it ran out of memory), so that
// strerror(errno) always says something true about the failure.
int gsmtap_source_init_fd(const char *host, uint16_t port);

// BSD strlcpy: copies at most size - 1 characters of `src` to `dst` and,
// when size > 0, always ends `dst` with a zero octet. Returns strlen(src),
// so a result >= size means the copy was cut.
size_t mirv_strlcpy(char *dst, const char *src, size_t size);

// Fills `tv` with the current wall-clock time. `tz` is obsolete and may be
// NULL; when given it is cleared (UTC, no DST). Returns 0, or -1 with errno.
int mirv_gettimeofday(struct timeval *tv, struct timezone *tz);

#ifdef __cplusplus
}
#endif

#endif // MIRVCORE_H
