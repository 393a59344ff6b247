// libmirvcore implementation; see mirvcore.h for the contracts.
#include "mirvcore.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include <netdb.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

struct AddrInfoFree {
    void operator()(addrinfo *ai) const { freeaddrinfo(ai); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoFree>;

// getaddrinfo() reports its own codes, not errno; callers of this library
// report errno, so translate to the nearest errno value.
int errno_from_gai(int rc, int saved_errno)
{
    switch (rc) {
    case EAI_SYSTEM:
        return saved_errno != 0 ? saved_errno : EIO;
    case EAI_AGAIN:
        return EAGAIN;
    case EAI_MEMORY:
        return ENOMEM;
    default: // no such host, no address of a usable family, hard failure
        return ENXIO;
    }
}

} // namespace

extern "C" int gsmtap_source_init_fd(const char *host, uint16_t port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC; // IPv4 or IPv6, whatever the name gives
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    hints.ai_flags = AI_NUMERICSERV;

    char service[8];
    std::snprintf(service, sizeof service, "%u", static_cast<unsigned>(port));

    addrinfo *raw = nullptr;
    errno = 0;
    const int rc = getaddrinfo(host, service, &hints, &raw);
    if (rc != 0) {
        errno = errno_from_gai(rc, errno);
        return -1;
    }
    const AddrInfoList list(raw);

    int last_errno = ENXIO;
    for (const addrinfo *ai = list.get(); ai != nullptr; ai = ai->ai_next) {
        const int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC,
                              ai->ai_protocol);
        if (fd < 0) {
            last_errno = errno;
            continue;
        }
        // Connecting a datagram socket sends nothing; it fixes the peer so
        // that writes need no address.
        if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0)
            return fd;
        last_errno = errno;
        close(fd);
    }
    errno = last_errno;
    return -1;
}

extern "C" size_t mirv_strlcpy(char *dst, const char *src, size_t size)
{
    const size_t len = std::strlen(src);
    if (size > 0) {
        const size_t n = len < size - 1 ? len : size - 1;
        std::memcpy(dst, src, n);
        dst[n] = '\0';
    }
    return len;
}

extern "C" int mirv_gettimeofday(struct timeval *tv, struct timezone *tz)
{
    timespec ts{};
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0)
        return -1;
    if (tv != nullptr) {
        tv->tv_sec = ts.tv_sec;
        tv->tv_usec = static_cast<suseconds_t>(ts.tv_nsec / 1000);
    }
    if (tz != nullptr) {
        tz->tz_minuteswest = 0;
        tz->tz_dsttime = 0;
    }
    return 0;
}
