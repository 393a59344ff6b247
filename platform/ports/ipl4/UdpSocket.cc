// A UDP socket of the transport port: bound by listen, or connected to
// one peer by connect.
#include "Connection.hh"
#include "SocketCalls.hh"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

namespace ipl4 {

using namespace Socket__API__Definitions;
using namespace IPL4asp__Types;

namespace {

// datagrams handed up per readiness event; the rest wait for the next one
constexpr int kReceiveBudget = 64;

// The udp alternative carries no fields; assigning the empty record is what selects it.
ProtoTuple udp_tuple()
{
	ProtoTuple p;
	p.udp() = UdpTuple(NULL_VALUE);
	return p;
}

}

UdpSocket::UdpSocket(Host& host, Fd fd, const SocketAddress& local)
	: Connection(host), fd_(std::move(fd)), local_(local), queue_(host.config().send_timeout)
{
}

// Connecting a UDP socket sends nothing: it fixes the peer, which send() relies on, and makes the
// kernel settle the local address.
bool UdpSocket::connect(const SocketAddress& remote, Failure& err)
{
	if (::connect(fd_.get(), remote.get(), remote.size()) < 0) {
		err = Failure::from_errno(FailureKind::Socket, "connect", errno);
		return false;
	}
	// Read back after connect, because a wildcard address or port 0 has been replaced by real
	// values by then.
	getsockname(fd_.get(), local_.buffer(), local_.size_buffer());
	connected_ = true;
	return true;
}

// Takes one datagram per recvmsg and delivers it before reading the next. More means the budget
// ran out, so datagrams may still be waiting.
Served UdpSocket::readable()
{
	// the user port may close us while a message goes up: keep only locals then
	Host& host = host_;
	const int conn_id = id_;
	std::vector<unsigned char>& buf = host.scratch();
	for (int i = 0; i < kReceiveBudget; i++) {
		SocketAddress from;
		// The CMSG macros access this area as cmsghdr structures, hence the alignment.
		alignas(cmsghdr) unsigned char control[256];
		MessageHeader mh(buf.data(), buf.size(), control, sizeof control);
		mh->msg_name = from.buffer();
		// size_buffer offers the full storage as capacity. The kernel writes the actual length
		// into msg_namelen, not into from, so set_size below has to carry it over.
		mh->msg_namelen = *from.size_buffer();
		ssize_t n = ::recvmsg(fd_.get(), mh.get(), MSG_DONTWAIT);
		if (n < 0) {
			if (!receive_would_block(errno))
				TTCN_warning("%s: receiving on connection %d failed: %s", host.port_name(),
					     conn_id, std::strerror(errno));
			// Done even after a real error: a connected UDP socket can report an earlier refused
			// datagram here and still be usable.
			return Served::Done;
		}
		from.set_size(mh->msg_namelen);
		std::string loc_host = local_.host();
		char text[INET6_ADDRSTRLEN];
		for (cmsghdr *cm = CMSG_FIRSTHDR(mh.get()); cm != nullptr; cm = CMSG_NXTHDR(mh.get(), cm)) {
			if (cm->cmsg_level == IPPROTO_IP && cm->cmsg_type == IP_PKTINFO) {
				in_pktinfo pi;
				std::memcpy(&pi, CMSG_DATA(cm), sizeof pi);
				if (inet_ntop(AF_INET, &pi.ipi_addr, text, sizeof text))
					loc_host = text;
			} else if (cm->cmsg_level == IPPROTO_IPV6 && cm->cmsg_type == IPV6_PKTINFO) {
				in6_pktinfo pi;
				std::memcpy(&pi, CMSG_DATA(cm), sizeof pi);
				if (inet_ntop(AF_INET6, &pi.ipi6_addr, text, sizeof text))
					loc_host = text;
			}
		}
		// n may be 0: an empty datagram is delivered as an empty message and does not mean the
		// end, as it would for SCTP. The payload is copied out of the scratch buffer here.
		ASP__RecvFrom asp(conn_id, from.host().c_str(), from.port(), loc_host.c_str(),
				  local_.port(), udp_tuple(), user_data, OCTETSTRING((int)n, buf.data()));
		// n counts only the octets that fitted; the rest is lost, and the shortened datagram is
		// still delivered.
		if (mh->msg_flags & MSG_TRUNC)
			TTCN_warning("%s: datagram on connection %d truncated to %d octets",
				     host.port_name(), conn_id, (int)n);
		host.debug("received %d octets from %s:%d on connection %d", (int)n, from.host().c_str(),
			    from.port(), conn_id);
		host.deliver(asp);
		// the user port may have closed us meanwhile
		if (!host.alive(conn_id))
			return Served::Closed;
	}
	return Served::More;
}

// Makes one attempt, for new and queued datagrams alike, and warns itself on failure. WouldBlock
// stays silent, as the caller keeps the datagram.
SendStatus UdpSocket::transmit(const unsigned char *data, size_t len, const Datagram& where)
{
	ssize_t n;
	// An interrupted call is repeated at once, since send_status would count EINTR as a failure.
	do
		n = where.to_peer ? ::send(fd_.get(), data, len, MSG_DONTWAIT)
				  : ::sendto(fd_.get(), data, len, MSG_DONTWAIT, where.to.get(), where.to.size());
	while (n < 0 && errno == EINTR);
	Failure err;
	const SendStatus status = send_status(n, "send", err);
	if (status == SendStatus::Failed) {
		if (where.to_peer)
			TTCN_warning("%s: sending %d octets on connection %d failed: %s", host_.port_name(),
				     (int)len, id_, err.text.c_str());
		else
			TTCN_warning("%s: sending %d octets to %s:%d on connection %d failed: %s",
				     host_.port_name(), (int)len, where.host.c_str(), where.port, id_,
				     err.text.c_str());
	}
	if (status != SendStatus::Sent)
		return status;
	if (!where.to_peer)
		host_.debug("sent %d octets to %s:%d on connection %d", (int)len, where.host.c_str(),
			    where.port, id_);
	return SendStatus::Sent;
}

// Datagrams leave in the order they were sent: behind a queue, a new one waits too.
void UdpSocket::enqueue(Datagram d, const unsigned char *data, size_t len)
{
	// A failed datagram also ends here: transmit has warned, and it is not queued for another try.
	if (queue_.empty() && transmit(data, len, d) != SendStatus::WouldBlock)
		return;
	// Copied only when it has to wait, because data points into the caller's message.
	d.data.assign(data, data + len);
	// Taken before the push: write readiness is requested only when the queue goes from empty to
	// filled, and flush withdraws it.
	const bool was_empty = queue_.empty();
	queue_.push(std::move(d), Clock::now());
	host_.debug("connection %d: %d octets queued, %zu waiting", id_, (int)len, queue_.size());
	if (was_empty)
		host_.wants_write(fd_.get(), true);
}

// Each datagram that leaves restarts the clock for the next. With a bound of 5 s, a head waiting
// since 0 s that leaves at 4 s gives its successor until 9 s.
Served UdpSocket::flush(Clock::time_point now)
{
	if (queue_.drain([this](Datagram& d) { return transmit(d.data.data(), d.data.size(), d); }, now) ==
	    SendStatus::Sent) {
		// A socket with buffer space is writable nearly all the time, so keeping the request would
		// wake the port for nothing.
		host_.wants_write(fd_.get(), false);
		return Served::Done;
	}
	if (queue_.stalled(now)) {
		// UDP may lose datagrams: the socket stays, the backlog goes
		TTCN_warning("%s: connection %d: a datagram has waited longer than %g s for the socket: "
			     "dropping %zu datagrams (%zu octets)", host_.port_name(), id_, queue_.bound(),
			     queue_.size(), queue_.octets());
		// Cleared after the warning, which reads the queue's counts.
		queue_.clear();
		host_.wants_write(fd_.get(), false);
	}
	return Served::Done;
}

void UdpSocket::send_to(const ASP__SendTo& asp)
{
	Datagram d;
	d.to_peer = false;
	d.host = (const char *)asp.remName();
	d.port = asp.remPort();
	Failure err;
	// Resolved before queueing, so a bad name fails in the caller's own send and a retry needs no
	// lookup. d.host and d.port then serve only the log texts.
	if (!host_.resolve(d.host, d.port, d.to, err))
		TTCN_error("%s: ASP_SendTo to %s:%d: %s", host_.port_name(), d.host.c_str(), d.port,
			   err.text.c_str());
	const OCTETSTRING& msg = asp.msg();
	enqueue(std::move(d), (const unsigned char *)msg, msg.lengthof());
}

void UdpSocket::send(const ASP__Send& asp)
{
	// TTCN_error does not return, so what follows runs only with a peer set.
	if (!connected_)
		TTCN_error("%s: ASP_Send on UDP connection %d, which has no peer: use ASP_SendTo",
			   host_.port_name(), id_);
	Datagram d;
	// With to_peer set, transmit uses the connected peer and d.to stays empty.
	d.to_peer = true;
	d.port = 0;
	const OCTETSTRING& msg = asp.msg();
	enqueue(std::move(d), (const unsigned char *)msg, msg.lengthof());
}

}
