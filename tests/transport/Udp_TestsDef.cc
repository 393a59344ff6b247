// Native helpers of Udp_Tests.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "IPL4asp_Control.hh"
#include "Udp_Tests.hh"

namespace Udp__Tests {

// Starts listeners on a port, sends bursts of numbered IPv4 datagrams and sets up a tun link of
// limited rate. The link has an order of calls: f__slow__link makes the device and its queue and
// returns the descriptor, f__link__rate changes that queue, and f__close__fd closes the
// descriptor, on which the device's life depends. A failed ip or tc command ends in a test error.
Socket__API__Definitions::Result f__guarded__listen(Guarded__PT& pt, const CHARSTRING& host,
						    const INTEGER& portnr,
						    const Socket__API__Definitions::ProtoTuple& proto,
						    const IPL4asp__Types::OptionList& options)
{
	// a user port is its provider: no cast needed
	return IPL4asp__PortType::f__IPL4__PROVIDER__listen(pt, host, portnr, proto, options);
}

void f__blast(const CHARSTRING& host, const INTEGER& portnr, const INTEGER& count, const INTEGER& size)
{
	int fd = socket(AF_INET, SOCK_DGRAM, 0);
	if (fd < 0)
		TTCN_error("f_blast: socket: %s", strerror(errno));
	sockaddr_in to{};
	to.sin_family = AF_INET;
	to.sin_port = htons((int)portnr);
	inet_pton(AF_INET, host, &to.sin_addr);
	std::vector<unsigned char> buf((int)size, 0x5a);
	for (int i = 0; i < (int)count; i++) {
		// Network byte order: datagram 258 begins 00 00 01 02, and the octets after these four
		// stay 5A.
		const uint32_t seq = htonl(i);
		std::memcpy(buf.data(), &seq, sizeof seq);
		if (sendto(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to) < 0) {
			close(fd);
			TTCN_error("f_blast: sendto: %s", strerror(errno));
		}
	}
	close(fd);
}

namespace {

ino_t netns_of(const char *path)
{
	struct stat st;
	// The inode number identifies a namespace, so two paths to the same one compare equal; 0 means
	// stat failed.
	return stat(path, &st) == 0 ? st.st_ino : 0;
}

void run(const std::string& cmd)
{
	if (std::system(cmd.c_str()) != 0)
		TTCN_error("%s failed", cmd.c_str());
}

std::string tbf(const char *dev, const char *rate)
{
	// the queue holds far more than a socket buffer, so the sender's buffer fills
	return std::string(" dev ") + dev + " root tbf rate " + rate + " burst 1600 limit 64mb";
}

}

INTEGER f__slow__link(const CHARSTRING& dev, const CHARSTRING& addr)
{
	// it changes the network set-up: never in the machine's own namespace
	if (netns_of("/proc/self/ns/net") == netns_of("/proc/1/ns/net"))
		TTCN_error("f_slow_link: only in a private network namespace");
	// Close-on-exec keeps the descriptor out of the ip and tc commands started below.
	int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
	if (fd < 0)
		TTCN_error("f_slow_link: /dev/net/tun: %s", strerror(errno));
	ifreq ifr{};
	ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
	// Copying at most IFNAMSIZ - 1 characters leaves the last zero of the cleared ifr in place, so
	// the name stays terminated.
	std::strncpy(ifr.ifr_name, dev, IFNAMSIZ - 1);
	if (ioctl(fd, TUNSETIFF, &ifr) < 0) {
		close(fd);
		TTCN_error("f_slow_link: TUNSETIFF: %s", strerror(errno));
	}
	run(std::string("ip link set ") + (const char *)dev + " up");
	run(std::string("ip addr add ") + (const char *)addr + " dev " + (const char *)dev);
	// 8kbit is 1000 octets a second, so beyond the 1600-octet burst packets wait in the queue.
	run("tc qdisc add" + tbf(dev, "8kbit"));
	return fd;
}

void f__link__rate(const CHARSTRING& dev, const CHARSTRING& rate)
{
	// "change" needs the root tbf that f__slow__link added; burst and limit stay the same.
	run("tc qdisc change" + tbf(dev, rate));
}

void f__close__fd(const INTEGER& fd)
{
	close((int)fd);
}

}
