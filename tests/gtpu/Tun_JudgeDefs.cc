// Bodies of Tun_Judge: a tun device per exchange, configured with ip(8).

#include "Tun_Judge.hh"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace Tun__Judge {

namespace {

class TunDevice {
public:
	TunDevice()
	{
		fd_ = open("/dev/net/tun", O_RDWR | O_NONBLOCK);
		if (fd_ < 0)
			TTCN_error("tun: cannot open /dev/net/tun: %s", strerror(errno));
		ifreq ifr{};
		ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
		if (ioctl(fd_, TUNSETIFF, &ifr) < 0) {
			int e = errno;
			close(fd_);
			TTCN_error("tun: TUNSETIFF failed: %s", strerror(e));
		}
		name_ = ifr.ifr_name;
	}
	~TunDevice() { close(fd_); }
	TunDevice(const TunDevice&) = delete;
	TunDevice& operator=(const TunDevice&) = delete;

	void configure(const std::string& addr4, const std::string& addr6) const
	{
		// forwarding makes the kernel join ff02::2, the router solicitation's
		// destination; without NOARP it joins the solicited-node groups
		std::string cmd = "sysctl -qw net.ipv6.conf.all.forwarding=1 && ip link set dev " + name_ + " arp on up";
		if (!addr4.empty())
			cmd += " && ip addr add " + addr4 + " dev " + name_;
		if (!addr6.empty())
			cmd += " && ip -6 addr add " + addr6 + " dev " + name_ + " nodad";
		if (system(cmd.c_str()) != 0)
			TTCN_error("tun: set-up failed: %s", cmd.c_str());
	}

	void write_packet(const OCTETSTRING& pkt) const
	{
		if (write(fd_, static_cast<const unsigned char*>(pkt), pkt.lengthof()) != pkt.lengthof())
			TTCN_error("tun: write failed: %s", strerror(errno));
	}

	// The next packet within the deadline, or an empty one.
	std::vector<unsigned char> read_packet(std::chrono::steady_clock::time_point deadline) const
	{
		for (;;) {
			auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
				deadline - std::chrono::steady_clock::now()).count();
			if (left <= 0)
				return {};
			pollfd p{fd_, POLLIN, 0};
			if (poll(&p, 1, static_cast<int>(left)) <= 0)
				continue;
			std::vector<unsigned char> buf(65536);
			ssize_t n = read(fd_, buf.data(), buf.size());
			if (n > 0) {
				buf.resize(n);
				return buf;
			}
		}
	}

private:
	int fd_;
	std::string name_;
};

// Source or destination address of an IPv4 or IPv6 packet; empty when it
// is too short to hold one.
std::vector<unsigned char> address(const unsigned char* p, size_t len, bool source)
{
	if (len >= 20 && (p[0] >> 4) == 4)
		return std::vector<unsigned char>(p + (source ? 12 : 16), p + (source ? 16 : 20));
	if (len >= 40 && (p[0] >> 4) == 6)
		return std::vector<unsigned char>(p + (source ? 8 : 24), p + (source ? 24 : 40));
	return {};
}

} // namespace

OCTETSTRING f__tun__exchange(const OCTETSTRING& pkt, const CHARSTRING& addr4, const CHARSTRING& addr6,
			     const FLOAT& wait_s)
{
	std::vector<unsigned char> src = address(pkt, pkt.lengthof(), true);
	if (src.empty())
		TTCN_error("tun: the packet to write is no IP packet");
	TunDevice tun;
	tun.configure(static_cast<const char*>(addr4), static_cast<const char*>(addr6));
	tun.write_packet(pkt);
	auto deadline = std::chrono::steady_clock::now() +
		std::chrono::milliseconds(static_cast<long>(static_cast<double>(wait_s) * 1000));
	for (;;) {
		std::vector<unsigned char> got = tun.read_packet(deadline);
		if (got.empty())
			return OCTETSTRING(0, nullptr);
		// the kernel also sends its own traffic (MLD reports and the like)
		if (address(got.data(), got.size(), false) == src)
			return OCTETSTRING(static_cast<int>(got.size()), got.data());
	}
}

INTEGER f__net__counter(const CHARSTRING& name)
{
	std::string want = static_cast<const char*>(name);
	size_t colon = want.find(':');
	if (colon == std::string::npos) {
		std::ifstream in("/proc/net/snmp6");
		std::string key;
		long long value;
		while (in >> key >> value)
			if (key == want)
				return INTEGER(static_cast<int>(value));
	} else {
		// pairs of lines: "Group: names..." then "Group: values..."
		std::string group = want.substr(0, colon + 1), field = want.substr(colon + 1);
		std::ifstream in("/proc/net/snmp");
		std::string names, values;
		while (std::getline(in, names) && std::getline(in, values)) {
			std::istringstream n(names), v(values);
			std::string key, val;
			n >> key;
			v >> val;
			if (key != group)
				continue;
			while (n >> key && v >> val)
				if (key == field)
					return INTEGER(std::stoi(val));
		}
	}
	TTCN_error("no network counter %s", want.c_str());
}

} // namespace Tun__Judge
