/*
 * Converts between host text with a port and a socket address kept in one sockaddr_storage.
 * resolve checks the port, tries the text as a literal and only then asks the resolver; both ways
 * end in set, which copies the result. The accessors branch on the stored family, so an address
 * not filled in yet reads as an empty host, port -1 and no wildcard.
 */
#include "SocketAddress.hh"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>

namespace ipl4 {

SocketAddress::SocketAddress() : len_(0)
{
	std::memset(&storage_, 0, sizeof storage_);
}

bool SocketAddress::port_valid(int port, Failure& err)
{
	if (port >= 0 && port <= 65535)
		return true;
	err = Failure::plain(FailureKind::InvalidInput, "port " + std::to_string(port) + " out of range");
	return false;
}

// Expects a port already checked with port_valid: htons keeps only 16 bits, so 65536 would turn
// into 0. When the result is false, out has been reset to the empty address.
bool SocketAddress::from_literal(const std::string& host, int port, SocketAddress& out)
{
	out = SocketAddress();
	if (host.empty()) {
		sockaddr_in sin{};
		sin.sin_family = AF_INET;
		sin.sin_port = htons(port);
		sin.sin_addr.s_addr = htonl(INADDR_ANY);
		out.set(reinterpret_cast<sockaddr *>(&sin), sizeof sin);
		return true;
	}
	sockaddr_in sin{};
	if (inet_pton(AF_INET, host.c_str(), &sin.sin_addr) == 1) {
		sin.sin_family = AF_INET;
		sin.sin_port = htons(port);
		out.set(reinterpret_cast<sockaddr *>(&sin), sizeof sin);
		return true;
	}
	sockaddr_in6 sin6{};
	if (inet_pton(AF_INET6, host.c_str(), &sin6.sin6_addr) == 1) {
		sin6.sin6_family = AF_INET6;
		sin6.sin6_port = htons(port);
		out.set(reinterpret_cast<sockaddr *>(&sin6), sizeof sin6);
		return true;
	}
	return false;
}

bool SocketAddress::resolve(const std::string& host, int port, SocketAddress& out, Failure& err)
{
	if (!port_valid(port, err))
		return false;
	// numeric addresses, the usual case, without the resolver
	if (from_literal(host, port, out))
		return true;
	addrinfo hints{};
	hints.ai_family = AF_UNSPEC;
	// One socket type keeps the resolver from listing each address once per type. Only the address
	// is used, so the choice does not tie the result to UDP.
	hints.ai_socktype = SOCK_DGRAM;
	hints.ai_flags = AI_NUMERICSERV;
	addrinfo *res = nullptr;
	const std::string service = std::to_string(port);
	int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
	if (rc != 0 || res == nullptr) {
		err.kind = FailureKind::Hostname;
		// EAI_SYSTEM means the real cause is in errno; other codes are the resolver's own and have
		// their own text function.
		err.os_code = rc == EAI_SYSTEM ? errno : rc;
		err.text = rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc);
		err.what = "getaddrinfo(" + host + ")";
		return false;
	}
	// set copies the first entry, so the list can be freed right after.
	out.set(res->ai_addr, res->ai_addrlen);
	freeaddrinfo(res);
	return true;
}

void SocketAddress::set(const sockaddr *sa, socklen_t len)
{
	if (len > sizeof storage_)
		len = sizeof storage_;
	// Clearing first leaves no bytes of a longer earlier address behind, as when IPv4 replaces
	// IPv6.
	std::memset(&storage_, 0, sizeof storage_);
	std::memcpy(&storage_, sa, len);
	len_ = len;
}

std::string SocketAddress::host() const
{
	// Large enough for either family, and stays empty for any other.
	char text[INET6_ADDRSTRLEN] = "";
	if (family() == AF_INET)
		inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(&storage_)->sin_addr, text, sizeof text);
	else if (family() == AF_INET6)
		inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(&storage_)->sin6_addr, text, sizeof text);
	return text;
}

int SocketAddress::port() const
{
	if (family() == AF_INET)
		return ntohs(reinterpret_cast<const sockaddr_in *>(&storage_)->sin_port);
	if (family() == AF_INET6)
		return ntohs(reinterpret_cast<const sockaddr_in6 *>(&storage_)->sin6_port);
	// Not 0, which is a valid port value.
	return -1;
}

// Does nothing while no family is set, so the address has to be filled in first.
void SocketAddress::set_port(int port)
{
	if (family() == AF_INET)
		reinterpret_cast<sockaddr_in *>(&storage_)->sin_port = htons(port);
	else if (family() == AF_INET6)
		reinterpret_cast<sockaddr_in6 *>(&storage_)->sin6_port = htons(port);
}

bool SocketAddress::is_wildcard() const
{
	if (family() == AF_INET)
		return reinterpret_cast<const sockaddr_in *>(&storage_)->sin_addr.s_addr == htonl(INADDR_ANY);
	if (family() == AF_INET6)
		return IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6 *>(&storage_)->sin6_addr);
	return false;
}

}
