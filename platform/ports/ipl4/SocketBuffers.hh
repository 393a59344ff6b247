// Socket buffer sizes.
#ifndef IPL4_SOCKET_BUFFERS_HH
#define IPL4_SOCKET_BUFFERS_HH

#include <sys/socket.h>

namespace ipl4 {

// SO_*BUFFORCE passes the system limit when we are allowed to; otherwise
// the kernel caps the plain options at rmem_max/wmem_max.
inline void set_buffer_sizes(int fd, int size)
{
	if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) < 0)
		setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
	if (setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) < 0)
		setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

}

#endif
