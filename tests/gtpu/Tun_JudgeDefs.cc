// Bodies of Tun_Judge: a tun device per call, configured with ip(8), in
// a network namespace of the call's own.

#include "Tun_Judge.hh"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace Tun__Judge {

namespace {

using Clock = std::chrono::steady_clock;

// how long the kernel may take to make a fresh device ready
constexpr std::chrono::seconds ready_bound(10);

// The calling thread in a network namespace of its own for the object's
// lifetime: no other test's packets are counted or answered there.
class PrivateNetns {
public:
	PrivateNetns()
	{
		home_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
		if (home_ < 0)
			TTCN_error("tun: cannot open the network namespace: %s", strerror(errno));
		if (unshare(CLONE_NEWNET) != 0) {
			int e = errno;
			close(home_);
			TTCN_error("tun: cannot make a network namespace: %s", strerror(e));
		}
	}
	~PrivateNetns()
	{
		if (setns(home_, CLONE_NEWNET) != 0)
			TTCN_warning("tun: cannot return to the test's network namespace: %s", strerror(errno));
		close(home_);
	}
	PrivateNetns(const PrivateNetns&) = delete;
	PrivateNetns& operator=(const PrivateNetns&) = delete;

private:
	int home_;
};

// The groups, as /proc/net/igmp6 writes them, that the kernel must have
// joined on a device with the IPv6 address addr6 ("fd00::1/64") before it
// takes the packets of the tests: the address's solicited-node group (joined
// by a work item of its own, some time after the address was added) and,
// as the device forwards, all-routers.
std::vector<std::string> groups_for(const std::string& addr6)
{
	in6_addr a{};
	std::string host = addr6.substr(0, addr6.find('/'));
	if (inet_pton(AF_INET6, host.c_str(), &a) != 1)
		TTCN_error("tun: bad IPv6 address %s", addr6.c_str());
	char sol[33];
	snprintf(sol, sizeof sol, "ff0200000000000000000001ff%02x%02x%02x", a.s6_addr[13], a.s6_addr[14], a.s6_addr[15]);
	return {sol, "ff020000000000000000000000000002"};
}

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

	// Up with the addresses, and ready to take packets for them.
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
		if (!addr6.empty())
			wait_joined(groups_for(addr6));
	}

	void write_packet(const OCTETSTRING& pkt) const
	{
		if (write(fd_, static_cast<const unsigned char*>(pkt), pkt.lengthof()) != pkt.lengthof())
			TTCN_error("tun: write failed: %s", strerror(errno));
	}

	// The next packet within the deadline, or an empty one.
	std::vector<unsigned char> read_packet(Clock::time_point deadline) const
	{
		for (;;) {
			auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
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
	bool joined(const std::string& group) const
	{
		std::ifstream in("/proc/net/igmp6");
		std::string index, dev, g, rest;
		while (in >> index >> dev >> g && std::getline(in, rest))
			if (dev == name_ && g == group)
				return true;
		return false;
	}

	void wait_joined(const std::vector<std::string>& groups) const
	{
		auto deadline = Clock::now() + ready_bound;
		for (const std::string& g : groups) {
			while (!joined(g)) {
				if (Clock::now() > deadline)
					TTCN_error("tun: the kernel did not join group %s on %s within %d s", g.c_str(),
						   name_.c_str(), static_cast<int>(ready_bound.count()));
				std::this_thread::sleep_for(std::chrono::milliseconds(5));
			}
		}
	}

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

Clock::time_point after(const FLOAT& seconds)
{
	return Clock::now() + std::chrono::milliseconds(static_cast<long>(static_cast<double>(seconds) * 1000));
}

// A counter of the calling thread's network namespace (names as in
// Tun_Judge.ttcn).
long long net_counter(const std::string& want)
{
	size_t colon = want.find(':');
	if (colon == std::string::npos) {
		std::ifstream in("/proc/net/snmp6");
		std::string key;
		long long value;
		while (in >> key >> value)
			if (key == want)
				return value;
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
					return std::stoll(val);
		}
	}
	TTCN_error("no network counter %s", want.c_str());
}

std::vector<long long> read_counters(const std::vector<std::string>& names)
{
	std::vector<long long> values;
	for (const std::string& n : names)
		values.push_back(net_counter(n));
	return values;
}

} // namespace

OCTETSTRING f__tun__exchange(const OCTETSTRING& pkt, const CHARSTRING& addr4, const CHARSTRING& addr6,
			     const FLOAT& wait_s)
{
	std::vector<unsigned char> src = address(pkt, pkt.lengthof(), true);
	if (src.empty())
		TTCN_error("tun: the packet to write is no IP packet");
	PrivateNetns netns;
	TunDevice tun;
	tun.configure(static_cast<const char*>(addr4), static_cast<const char*>(addr6));
	tun.write_packet(pkt);
	auto deadline = after(wait_s);
	for (;;) {
		std::vector<unsigned char> got = tun.read_packet(deadline);
		if (got.empty())
			return OCTETSTRING(0, nullptr);
		// the kernel also sends its own traffic (MLD reports and the like)
		if (address(got.data(), got.size(), false) == src)
			return OCTETSTRING(static_cast<int>(got.size()), got.data());
	}
}

Tun__Counts f__tun__count(const OCTETSTRING& pkt, const CHARSTRING& addr4, const CHARSTRING& addr6,
			  const Tun__Counters& counters, const FLOAT& wait_s)
{
	if (address(pkt, pkt.lengthof(), true).empty())
		TTCN_error("tun: the packet to write is no IP packet");
	std::vector<std::string> names;
	for (int i = 0; i < counters.size_of(); i++)
		names.push_back(static_cast<const char*>(counters[i]));
	if (names.empty())
		TTCN_error("tun: no counter to wait for");
	PrivateNetns netns;
	TunDevice tun;
	tun.configure(static_cast<const char*>(addr4), static_cast<const char*>(addr6));
	std::vector<long long> before = read_counters(names);
	tun.write_packet(pkt);
	// the kernel may count some time after the write, on a loaded machine
	// well after: wait for the counter rather than read it once
	auto deadline = after(wait_s);
	while (net_counter(names[0]) == before[0] && Clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	std::vector<long long> now = read_counters(names);
	Tun__Counts rises;
	rises.set_size(static_cast<int>(names.size()));
	for (size_t i = 0; i < names.size(); i++)
		rises[static_cast<int>(i)] = INTEGER(static_cast<int>(now[i] - before[i]));
	return rises;
}

} // namespace Tun__Judge
