// IPv4/IPv6 socket addresses from and to host text and port.
#ifndef IPL4_SOCKET_ADDRESS_HH
#define IPL4_SOCKET_ADDRESS_HH

#include <string>
#include <sys/socket.h>

#include "Failure.hh"

namespace ipl4 {

class SocketAddress {
public:
	SocketAddress();

	// An empty host is the IPv4 wildcard. Names are resolved; the first
	// address found wins.
	static bool resolve(const std::string& host, int port, SocketAddress& out, Failure& err);
	// the empty host or a numeric address, without the resolver; false for a name
	static bool from_literal(const std::string& host, int port, SocketAddress& out);
	// false with the reason for a port outside 0..65535
	static bool port_valid(int port, Failure& err);

	int family() const { return storage_.ss_family; }
	std::string host() const;
	int port() const;
	void set_port(int port);
	bool is_wildcard() const;

	const sockaddr *get() const { return reinterpret_cast<const sockaddr *>(&storage_); }
	socklen_t size() const { return len_; }
	// for calls that fill the address in
	sockaddr *buffer() { return reinterpret_cast<sockaddr *>(&storage_); }
	socklen_t *size_buffer() { len_ = sizeof storage_; return &len_; }
	void set(const sockaddr *sa, socklen_t len);
	// after a call filled buffer() without a length pointer
	void set_size(socklen_t len) { len_ = len < sizeof storage_ ? len : sizeof storage_; }

private:
	sockaddr_storage storage_;
	socklen_t len_;
};

}

#endif
