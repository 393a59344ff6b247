// Native side of the benchmark: an echo server thread, the plain-socket
// round trips and a clock.
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Bench_Udp.hh"
#include "IPL4asp_Control.hh"

namespace Bench__Udp {

namespace {

sockaddr_in address(const char *host, int port)
{
	sockaddr_in a{};
	a.sin_family = AF_INET;
	a.sin_port = htons(port);
	inet_pton(AF_INET, host, &a.sin_addr);
	return a;
}

}

Socket__API__Definitions::Result f__bench__listen(IPL4asp__PortType::IPL4asp__PT& pt, const CHARSTRING& host,
						  const INTEGER& portnr)
{
	Socket__API__Definitions::ProtoTuple udp;
	udp.udp() = Socket__API__Definitions::UdpTuple(NULL_VALUE);
	return IPL4asp__PortType::f__IPL4__PROVIDER__listen(pt, host, portnr, udp, IPL4asp__Types::OptionList(NULL_VALUE));
}

void f__bench__echo__start(const CHARSTRING& host, const INTEGER& portnr)
{
	// The socket is bound before the thread starts, so once this function returns the kernel
	// already queues datagrams for the port, even if the thread has not run yet.
	int fd = socket(AF_INET, SOCK_DGRAM, 0);
	sockaddr_in a = address(host, portnr);
	if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0)
		TTCN_error("echo server: %s", strerror(errno));
	// lives as long as the process
	std::thread([fd] {
		unsigned char buf[2048];
		for (;;) {
			sockaddr_in from{};
			socklen_t len = sizeof from;
			ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
			// An empty datagram gets no echo, so a sender that waits for one needs at least one
			// octet.
			if (n > 0)
				sendto(fd, buf, n, 0, reinterpret_cast<sockaddr *>(&from), len);
		}
	}).detach();
}

// One datagram is under way at a time. The echo server has to be running at the same address
// first, since recv waits without a limit, and rounds has to be at least 1 because it divides the
// total.
FLOAT f__bench__plain(const CHARSTRING& host, const INTEGER& portnr, const INTEGER& rounds, const INTEGER& size)
{
	int fd = socket(AF_INET, SOCK_DGRAM, 0);
	sockaddr_in to = address(host, portnr);
	std::vector<unsigned char> msg((int)size, 0x42), in(2048);
	const auto t0 = std::chrono::steady_clock::now();
	for (int i = 0; i < (int)rounds; i++) {
		sendto(fd, msg.data(), msg.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
		recv(fd, in.data(), in.size(), 0);
	}
	const std::chrono::duration<double, std::micro> dt = std::chrono::steady_clock::now() - t0;
	close(fd);
	// 10000 rounds in 50000 us give 5.0 us per round trip.
	return dt.count() / (int)rounds;
}

FLOAT f__bench__now()
{
	// Seconds from the clock's own starting point, so only the difference between two calls means
	// something.
	return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void f__bench__report(const FLOAT& port_us, const FLOAT& plain_us)
{
	std::printf("UDP round trip of 100 octets: through the port %.1f us, plain sockets %.1f us, ratio %.2f\n",
		    (double)port_us, (double)plain_us, (double)port_us / (double)plain_us);
	std::fflush(stdout);
}

}
