#include "IPL4asp_PT.hh"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <map>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/uio.h>
#include <vector>

#include "Failure.hh"
#include "Fd.hh"
#include "PortConfig.hh"
#include "SctpNotification.hh"
#include "SctpStack.hh"
#include "SocketBuffers.hh"
#include "SocketAddress.hh"

namespace IPL4asp__PortType {

using namespace Socket__API__Definitions;
using namespace IPL4asp__Types;
using ipl4::Failure;
using ipl4::FailureKind;
using ipl4::SocketAddress;

namespace {

// messages handed up per readiness event; the rest wait for the next one
constexpr int kReceiveBudget = 64;
constexpr size_t kDatagramMax = 65536;
// a Diameter message is at most 2^24 octets
constexpr size_t kSctpMessageMax = (16u << 20) + 4096;

enum class Proto { Udp, Sctp };

bool proto_of(const ProtoTuple& proto, Proto& out, Failure& err)
{
	switch (proto.get_selection()) {
	case ProtoTuple::ALT_udp:
		out = Proto::Udp;
		return true;
	case ProtoTuple::ALT_sctp:
		out = Proto::Sctp;
		return true;
	default:
		err = Failure::plain(FailureKind::InvalidInput, "protocol not given: choose udp or sctp");
		return false;
	}
}

// On for SCTP listeners, which must bind again at once after an unmap.
// Off for UDP: there it would let a second socket share a busy port
// silently and take its datagrams.
bool reuse_address(const OptionList& options, Proto proto)
{
	bool reuse = proto == Proto::Sctp;
	for (int i = 0; i < options.size_of(); i++)
		if (options[i].get_selection() == Option::ALT_reuseAddress)
			reuse = options[i].reuseAddress();
	return reuse;
}

PortError::enum_type port_error(FailureKind kind)
{
	switch (kind) {
	case FailureKind::Hostname: return PortError::ERROR__HOSTNAME;
	case FailureKind::Socket: return PortError::ERROR__SOCKET;
	case FailureKind::InvalidInput: return PortError::ERROR__INVALID__INPUT__PARAMETER;
	case FailureKind::InvalidConnection: return PortError::ERROR__INVALID__CONNECTION;
	case FailureKind::NotSupported: return PortError::ERROR__NOT__SUPPORTED;
	default: return PortError::ERROR__GENERAL;
	}
}

Result success(int conn_id)
{
	Result r;
	r.errorCode() = OMIT_VALUE;
	r.connId() = conn_id;
	r.os__error__code() = OMIT_VALUE;
	r.os__error__text() = OMIT_VALUE;
	return r;
}

Result failure(const Failure& f)
{
	Result r;
	r.errorCode() = port_error(f.kind);
	r.connId() = OMIT_VALUE;
	if (f.os_code != 0)
		r.os__error__code() = f.os_code;
	else
		r.os__error__code() = OMIT_VALUE;
	r.os__error__text() = f.text.c_str();
	return r;
}

ProtoTuple udp_tuple()
{
	ProtoTuple p;
	p.udp() = UdpTuple(NULL_VALUE);
	return p;
}

}

struct Connection {
	enum class Kind { Udp, SctpListener, SctpAssoc };
	Kind kind;
	ipl4::Fd udp;                                   // Kind::Udp
	std::unique_ptr<ipl4::SctpSocket> sctp;         // the SCTP kinds
	SocketAddress local, remote;
	bool connected = false;
	int user_data = 0;
	std::vector<unsigned char> message;             // SCTP message so far
	std::vector<unsigned char> notification;
	bool discarding = false;                        // skipping an oversized message

	int fd() const { return kind == Kind::Udp ? udp.get() : sctp->fd(); }
};

class IPL4asp__PT_PROVIDER::Transport {
public:
	explicit Transport(IPL4asp__PT_PROVIDER& port) : port_(port) {}
	~Transport()
	{
		// unmapped already, as a rule; a destructor must not throw
		try {
			close_all();
		} catch (...) {
		}
	}

	ipl4::PortConfig config;

	Result listen(const std::string& host, int port, Proto proto, const OptionList& options);
	Result connect(const std::string& rem_host, int rem_port, const std::string& loc_host,
		       int loc_port, int conn_id, Proto proto, const OptionList& options);
	Result close(int conn_id);
	Connection *find(int conn_id);
	void close_all();

	void send_to(const ASP__SendTo& asp);
	void send(const ASP__Send& asp);
	void readable(int fd);
	void debug(const char *fmt, ...) const __attribute__((format(printf, 2, 3)));

private:
	int add(Connection&& c);
	void watch(const Connection& c);
	// graceful: an association ends with SHUTDOWN instead of ABORT
	void forget(int conn_id, bool peer_closed, bool graceful = false);
	bool sctp_stack(Failure& err);
	ipl4::Fd open_udp(int family, bool reuse, Failure& err) const;
	// the connection a send names; a test-case error when there is none
	Connection& sending_on(int conn_id, const char *asp);
	void log_failure(const char *what, const std::string& where, const Failure& f) const;

	void receive_udp(int conn_id);
	// false when the connection is gone
	bool receive_sctp(int conn_id);
	bool accept_sctp(int conn_id);
	void send_sctp(Connection& c, int conn_id, const OCTETSTRING& msg,
		       const OPTIONAL<ProtoTuple>& proto);

	IPL4asp__PT_PROVIDER& port_;
	std::map<int, Connection> conns_;
	int next_id_ = 1;
	std::shared_ptr<ipl4::SctpStack> stack_;
	std::unique_ptr<ipl4::WakePipe> wake_;
	std::vector<unsigned char> scratch_ = std::vector<unsigned char>(kDatagramMax);
};

void IPL4asp__PT_PROVIDER::Transport::debug(const char *fmt, ...) const
{
	if (!config.debug)
		return;
	va_list ap;
	va_start(ap, fmt);
	TTCN_Logger::begin_event(TTCN_Logger::PORTEVENT_UNQUALIFIED);
	TTCN_Logger::log_event("%s: ", port_.get_name());
	TTCN_Logger::log_event_va_list(fmt, ap);
	TTCN_Logger::end_event();
	va_end(ap);
}

void IPL4asp__PT_PROVIDER::Transport::log_failure(const char *what, const std::string& where,
						   const Failure& f) const
{
	TTCN_warning("%s: %s %s failed: %s%s%s", port_.get_name(), what, where.c_str(),
		     f.what.c_str(), f.what.empty() ? "" : ": ", f.text.c_str());
}

Connection *IPL4asp__PT_PROVIDER::Transport::find(int conn_id)
{
	auto it = conns_.find(conn_id);
	return it == conns_.end() ? nullptr : &it->second;
}

int IPL4asp__PT_PROVIDER::Transport::add(Connection&& c)
{
	int id = next_id_++;
	auto& stored = conns_.emplace(id, std::move(c)).first->second;
	watch(stored);
	return id;
}

void IPL4asp__PT_PROVIDER::Transport::watch(const Connection& c)
{
	if (c.fd() >= 0)
		port_.Handler_Add_Fd_Read(c.fd());
}

void IPL4asp__PT_PROVIDER::Transport::forget(int conn_id, bool peer_closed, bool graceful)
{
	auto it = conns_.find(conn_id);
	if (it == conns_.end())
		return;
	if (graceful && it->second.kind == Connection::Kind::SctpAssoc) {
		// unread data would turn the SHUTDOWN into an ABORT: it goes unread
		size_t got;
		ipl4::SctpRecvInfo info;
		Failure err;
		while (it->second.sctp->recv(scratch_.data(), scratch_.size(), got, info, err) ==
		       ipl4::RecvStatus::Data) {
		}
		it->second.sctp->close_gracefully();
	}
	if (it->second.fd() >= 0)
		port_.Handler_Remove_Fd_Read(it->second.fd());
	conns_.erase(it);
	debug("connection %d closed%s", conn_id, peer_closed ? " by the peer" : "");
	if (peer_closed && config.release_notice)
		port_.incoming_message(ASP__ConnId__ReadyToRelease(conn_id));
}

void IPL4asp__PT_PROVIDER::Transport::close_all()
{
	// associations first: they abort while the stack still runs
	while (!conns_.empty())
		forget(conns_.rbegin()->first, false);
	if (wake_)
		port_.Handler_Remove_Fd_Read(wake_->read_fd());
	wake_.reset();
	stack_.reset();
	next_id_ = 1;
}

bool IPL4asp__PT_PROVIDER::Transport::sctp_stack(Failure& err)
{
	if (stack_)
		return true;
	std::shared_ptr<ipl4::SctpStack> stack;
	if (config.sctp_stack == ipl4::SctpStackKind::Usrsctp)
		stack = ipl4::acquire_usrsctp(config, err);
	else
		stack = ipl4::make_kernel_sctp(config);
	if (!stack)
		return false;
	if (stack->needs_wake_pipe()) {
		auto wake = std::make_unique<ipl4::WakePipe>();
		if (!wake->ok()) {
			err = Failure::from_errno(FailureKind::General, "pipe", errno);
			return false;
		}
		port_.Handler_Add_Fd_Read(wake->read_fd());
		wake_ = std::move(wake);
	}
	stack_ = std::move(stack);
	return true;
}

ipl4::Fd IPL4asp__PT_PROVIDER::Transport::open_udp(int family, bool reuse, Failure& err) const
{
	ipl4::Fd fd(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
	if (!fd) {
		err = Failure::from_errno(FailureKind::Socket, "socket", errno);
		return fd;
	}
	int one = 1;
	if (reuse)
		setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
	ipl4::set_buffer_sizes(fd.get(), config.socket_buffer_size);
	// the local address of each datagram, also on a wildcard bind
	if (family == AF_INET)
		setsockopt(fd.get(), IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
	else
		setsockopt(fd.get(), IPPROTO_IPV6, IPV6_RECVPKTINFO, &one, sizeof one);
	return fd;
}

Result IPL4asp__PT_PROVIDER::Transport::listen(const std::string& host, int port, Proto proto,
						const OptionList& options)
{
	const std::string where = "on " + host + ":" + std::to_string(port) +
				  (proto == Proto::Udp ? " (udp)" : " (sctp)");
	Failure err;
	auto fail = [&](const Failure& f) {
		log_failure("listen", where, f);
		return failure(f);
	};
	SocketAddress local;
	if (!SocketAddress::resolve(host, port, local, err))
		return fail(err);
	Connection c;
	c.local = local;
	if (proto == Proto::Udp) {
		c.kind = Connection::Kind::Udp;
		c.udp = open_udp(local.family(), reuse_address(options, proto), err);
		if (!c.udp)
			return fail(err);
		if (::bind(c.udp.get(), local.get(), local.size()) < 0)
			return fail(Failure::from_errno(FailureKind::Socket, "bind", errno));
		getsockname(c.udp.get(), c.local.buffer(), c.local.size_buffer());
	} else {
		c.kind = Connection::Kind::SctpListener;
		if (sctp_stack(err))
			c.sctp = stack_->listen(local, reuse_address(options, proto), wake_.get(), err);
		if (!c.sctp)
			return fail(err);
		c.sctp->local_address(c.local);
	}
	int id = add(std::move(c));
	debug("listening %s: connection %d", where.c_str(), id);
	return success(id);
}

Result IPL4asp__PT_PROVIDER::Transport::connect(const std::string& rem_host, int rem_port,
						 const std::string& loc_host, int loc_port,
						 int conn_id, Proto proto, const OptionList& options)
{
	const std::string where = "to " + rem_host + ":" + std::to_string(rem_port) +
				  (proto == Proto::Udp ? " (udp)" : " (sctp)");
	Failure err;
	auto fail = [&](const Failure& f) {
		log_failure("connect", where, f);
		return failure(f);
	};
	SocketAddress remote;
	if (!SocketAddress::resolve(rem_host, rem_port, remote, err))
		return fail(err);
	// no local port: the stack picks one; no local host: any address
	const bool bind_local = !loc_host.empty() || loc_port > 0;
	SocketAddress local;
	if (bind_local && !SocketAddress::resolve(loc_host, loc_port > 0 ? loc_port : 0, local, err))
		return fail(err);

	if (proto == Proto::Udp && conn_id > 0) {
		Connection *existing = find(conn_id);
		if (existing == nullptr || existing->kind != Connection::Kind::Udp)
			return fail(Failure::plain(FailureKind::InvalidConnection,
						   "no UDP socket with connId " + std::to_string(conn_id)));
		if (::connect(existing->udp.get(), remote.get(), remote.size()) < 0)
			return fail(Failure::from_errno(FailureKind::Socket, "connect", errno));
		existing->remote = remote;
		existing->connected = true;
		return success(conn_id);
	}

	Connection c;
	c.remote = remote;
	c.connected = true;
	if (proto == Proto::Udp) {
		c.kind = Connection::Kind::Udp;
		c.udp = open_udp(remote.family(), reuse_address(options, proto), err);
		if (!c.udp)
			return fail(err);
		if (bind_local && ::bind(c.udp.get(), local.get(), local.size()) < 0)
			return fail(Failure::from_errno(FailureKind::Socket, "bind", errno));
		if (::connect(c.udp.get(), remote.get(), remote.size()) < 0)
			return fail(Failure::from_errno(FailureKind::Socket, "connect", errno));
		getsockname(c.udp.get(), c.local.buffer(), c.local.size_buffer());
	} else {
		c.kind = Connection::Kind::SctpAssoc;
		if (sctp_stack(err))
			c.sctp = stack_->connect(bind_local ? &local : nullptr, remote, wake_.get(), err);
		if (!c.sctp)
			return fail(err);
		c.sctp->local_address(c.local);
	}
	int id = add(std::move(c));
	debug("connected %s: connection %d", where.c_str(), id);
	// data or events may have come in with the handshake
	if (wake_)
		wake_->notify();
	return success(id);
}

Result IPL4asp__PT_PROVIDER::Transport::close(int conn_id)
{
	if (find(conn_id) == nullptr)
		return failure(Failure::plain(FailureKind::InvalidConnection,
					      "no connection with connId " + std::to_string(conn_id)));
	forget(conn_id, false, true);
	return success(conn_id);
}

Connection& IPL4asp__PT_PROVIDER::Transport::sending_on(int conn_id, const char *asp)
{
	Connection *c = find(conn_id);
	if (c != nullptr)
		return *c;
	if (conn_id > 0 && conn_id < next_id_)
		TTCN_error("%s: %s on connection %d, which is closed", port_.get_name(), asp, conn_id);
	TTCN_error("%s: %s on unknown connection %d", port_.get_name(), asp, conn_id);
}

void IPL4asp__PT_PROVIDER::Transport::send_to(const ASP__SendTo& asp)
{
	const int conn_id = asp.connId();
	Connection *c = &sending_on(conn_id, "ASP_SendTo");
	if (c->kind != Connection::Kind::Udp) {
		// an association has one peer; the address is not needed
		send_sctp(*c, conn_id, asp.msg(), asp.proto());
		return;
	}
	SocketAddress remote;
	Failure err;
	const std::string host = (const char *)asp.remName();
	if (!SocketAddress::resolve(host, asp.remPort(), remote, err))
		TTCN_error("%s: ASP_SendTo to %s:%d: %s", port_.get_name(), host.c_str(),
			   (int)asp.remPort(), err.text.c_str());
	const OCTETSTRING& msg = asp.msg();
	ssize_t n;
	do
		n = ::sendto(c->udp.get(), (const unsigned char *)msg, msg.lengthof(), 0, remote.get(),
			     remote.size());
	while (n < 0 && errno == EINTR);
	if (n < 0)
		TTCN_warning("%s: sending %d octets to %s:%d on connection %d failed: %s",
			     port_.get_name(), msg.lengthof(), host.c_str(), (int)asp.remPort(),
			     conn_id, std::strerror(errno));
	else
		debug("sent %d octets to %s:%d on connection %d", msg.lengthof(), host.c_str(),
		      (int)asp.remPort(), conn_id);
}

void IPL4asp__PT_PROVIDER::Transport::send(const ASP__Send& asp)
{
	const int conn_id = asp.connId();
	Connection *c = &sending_on(conn_id, "ASP_Send");
	if (c->kind != Connection::Kind::Udp) {
		send_sctp(*c, conn_id, asp.msg(), asp.proto());
		return;
	}
	if (!c->connected)
		TTCN_error("%s: ASP_Send on UDP connection %d, which has no peer: use ASP_SendTo",
			   port_.get_name(), conn_id);
	const OCTETSTRING& msg = asp.msg();
	ssize_t n;
	do
		n = ::send(c->udp.get(), (const unsigned char *)msg, msg.lengthof(), 0);
	while (n < 0 && errno == EINTR);
	if (n < 0)
		TTCN_warning("%s: sending %d octets on connection %d failed: %s", port_.get_name(),
			     msg.lengthof(), conn_id, std::strerror(errno));
}

void IPL4asp__PT_PROVIDER::Transport::send_sctp(Connection& c, int conn_id, const OCTETSTRING& msg,
						const OPTIONAL<ProtoTuple>& proto)
{
	if (c.kind == Connection::Kind::SctpListener)
		TTCN_error("%s: cannot send on listening SCTP connection %d; send on the connId of "
			   "an accepted association", port_.get_name(), conn_id);
	ipl4::SctpSendInfo info;
	if (proto.ispresent() && ((const ProtoTuple&)proto).get_selection() == ProtoTuple::ALT_sctp) {
		const SctpTuple& t = ((const ProtoTuple&)proto).sctp();
		if (t.sinfo__ppid().ispresent()) {
			const long long ppid = ((const INTEGER&)t.sinfo__ppid()).get_long_long_val();
			if (ppid < 0 || ppid > 0xffffffffLL)
				TTCN_error("%s: sinfo_ppid %lld out of range", port_.get_name(), ppid);
			info.ppid = static_cast<uint32_t>(ppid);
		}
		if (t.sinfo__stream().ispresent()) {
			const long long stream = ((const INTEGER&)t.sinfo__stream()).get_long_long_val();
			if (stream < 0 || stream > 0xffff)
				TTCN_error("%s: sinfo_stream %lld out of range", port_.get_name(), stream);
			info.stream = static_cast<uint16_t>(stream);
		}
	}
	Failure err;
	if (!c.sctp->send((const unsigned char *)msg, msg.lengthof(), info, err))
		TTCN_warning("%s: sending %d octets on association %d failed: %s%s%s", port_.get_name(),
			     msg.lengthof(), conn_id, err.what.c_str(), err.what.empty() ? "" : ": ",
			     err.text.c_str());
	else
		debug("sent %d octets on association %d, ppid %u, stream %u", msg.lengthof(), conn_id,
		      info.ppid, info.stream);
}

void IPL4asp__PT_PROVIDER::Transport::readable(int fd)
{
	if (wake_ && fd == wake_->read_fd()) {
		wake_->drain();
		// stack-served sockets say nothing about which one woke us: ask all.
		// Should a handler above leave by an exception, wake again so that
		// nothing is left unread.
		struct Rewake {
			const ipl4::WakePipe& wake;
			bool done = false;
			~Rewake() { if (!done) wake.notify(); }
		} rewake{*wake_};
		std::vector<int> ids;
		for (const auto& entry : conns_)
			if (entry.second.kind != Connection::Kind::Udp && entry.second.fd() < 0)
				ids.push_back(entry.first);
		bool more = false;
		for (int id : ids) {
			Connection *c = find(id);
			if (c == nullptr)
				continue;
			if (c->kind == Connection::Kind::SctpListener)
				more |= accept_sctp(id);
			else
				more |= receive_sctp(id);
		}
		rewake.done = !more;
		return;
	}
	for (auto& entry : conns_) {
		if (entry.second.fd() != fd)
			continue;
		const int id = entry.first;
		switch (entry.second.kind) {
		case Connection::Kind::Udp: receive_udp(id); break;
		case Connection::Kind::SctpListener: accept_sctp(id); break;
		case Connection::Kind::SctpAssoc: receive_sctp(id); break;
		}
		return;
	}
}

void IPL4asp__PT_PROVIDER::Transport::receive_udp(int conn_id)
{
	for (int i = 0; i < kReceiveBudget; i++) {
		Connection *c = find(conn_id);
		if (c == nullptr)
			return;
		SocketAddress from;
		iovec iov{scratch_.data(), scratch_.size()};
		alignas(cmsghdr) unsigned char control[256];
		msghdr mh{};
		mh.msg_name = from.buffer();
		mh.msg_namelen = *from.size_buffer();
		mh.msg_iov = &iov;
		mh.msg_iovlen = 1;
		mh.msg_control = control;
		mh.msg_controllen = sizeof control;
		ssize_t n = ::recvmsg(c->udp.get(), &mh, MSG_DONTWAIT);
		if (n < 0) {
			if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
				TTCN_warning("%s: receiving on connection %d failed: %s", port_.get_name(),
					     conn_id, std::strerror(errno));
			return;
		}
		from.set_size(mh.msg_namelen);
		std::string loc_host = c->local.host();
		char text[INET6_ADDRSTRLEN];
		for (cmsghdr *cm = CMSG_FIRSTHDR(&mh); cm != nullptr; cm = CMSG_NXTHDR(&mh, cm)) {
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
		ASP__RecvFrom asp(conn_id, from.host().c_str(), from.port(), loc_host.c_str(),
				  c->local.port(), udp_tuple(), c->user_data,
				  OCTETSTRING((int)n, scratch_.data()));
		if (mh.msg_flags & MSG_TRUNC)
			TTCN_warning("%s: datagram on connection %d truncated to %d octets",
				     port_.get_name(), conn_id, (int)n);
		debug("received %d octets from %s:%d on connection %d", (int)n, from.host().c_str(),
		      from.port(), conn_id);
		port_.incoming_message(asp);
	}
}

bool IPL4asp__PT_PROVIDER::Transport::accept_sctp(int listener_id)
{
	for (int i = 0; i < kReceiveBudget; i++) {
		Connection *l = find(listener_id);
		if (l == nullptr)
			return false;
		SocketAddress peer;
		Failure err;
		std::unique_ptr<ipl4::SctpSocket> s = l->sctp->accept(peer, err);
		if (!s) {
			if (err.os_code != EAGAIN && err.os_code != EWOULDBLOCK)
				log_failure("accept", "on connection " + std::to_string(listener_id), err);
			return false;
		}
		Connection c;
		c.kind = Connection::Kind::SctpAssoc;
		c.sctp = std::move(s);
		c.remote = peer;
		c.connected = true;
		c.user_data = l->user_data;
		c.sctp->local_address(c.local);
		const int id = add(std::move(c));
		debug("association %d accepted on connection %d from %s:%d", id, listener_id,
		      peer.host().c_str(), peer.port());
		// queued before anything the association brings
		PortEvent ev;
		ev.connOpened().connId() = id;
		port_.incoming_message(ev);
		// the association may already hold data; it is served on the next wake
		if (wake_)
			wake_->notify();
	}
	return true;
}

bool IPL4asp__PT_PROVIDER::Transport::receive_sctp(int conn_id)
{
	for (int i = 0; i < kReceiveBudget; i++) {
		Connection *c = find(conn_id);
		if (c == nullptr)
			return false;
		size_t got = 0;
		ipl4::SctpRecvInfo info;
		Failure err;
		switch (c->sctp->recv(scratch_.data(), scratch_.size(), got, info, err)) {
		case ipl4::RecvStatus::WouldBlock:
			return false;
		case ipl4::RecvStatus::Closed:
			forget(conn_id, true);
			return false;
		case ipl4::RecvStatus::Error:
			if (err.os_code != ECONNRESET && err.os_code != ENOTCONN)
				log_failure("receive", "on association " + std::to_string(conn_id), err);
			forget(conn_id, true);
			return false;
		case ipl4::RecvStatus::Data:
			break;
		}
		if (info.notification) {
			c->notification.insert(c->notification.end(), scratch_.begin(), scratch_.begin() + got);
			if (!info.eor)
				continue;
			std::vector<unsigned char> n;
			n.swap(c->notification);
			PortEvent ev;
			if (ipl4::map_notification(n.data(), n.size(), stack_->notifications(), conn_id, ev)) {
				debug("association %d: notification", conn_id);
				port_.incoming_message(ev);
			}
			continue;
		}
		if (!c->discarding && c->message.size() + got > kSctpMessageMax) {
			TTCN_warning("%s: message on association %d longer than %zu octets: dropped",
				     port_.get_name(), conn_id, kSctpMessageMax);
			c->discarding = true;
			c->message.clear();
			c->message.shrink_to_fit();
		}
		if (!c->discarding)
			c->message.insert(c->message.end(), scratch_.begin(), scratch_.begin() + got);
		if (!info.eor)
			continue;
		if (c->discarding) {
			c->discarding = false;
			continue;
		}
		std::vector<unsigned char> m;
		m.swap(c->message);
		ProtoTuple proto;
		SctpTuple& t = proto.sctp();
		t.sinfo__stream() = info.stream;
		INTEGER ppid;
		ppid.set_long_long_val(info.ppid);
		t.sinfo__ppid() = ppid;
		t.remSocks() = OMIT_VALUE;
		t.assocId() = OMIT_VALUE;
		ASP__RecvFrom asp(conn_id, c->remote.host().c_str(), c->remote.port(),
				  c->local.host().c_str(), c->local.port(), proto, c->user_data,
				  OCTETSTRING((int)m.size(), m.data()));
		debug("received %zu octets on association %d, ppid %u, stream %u", m.size(), conn_id,
		      info.ppid, info.stream);
		port_.incoming_message(asp);
	}
	return true;
}

// --- the port ------------------------------------------------------------

IPL4asp__PT_PROVIDER::IPL4asp__PT_PROVIDER(const char *par_port_name)
	: PORT(par_port_name), transport_(new Transport(*this))
{
}

IPL4asp__PT_PROVIDER::~IPL4asp__PT_PROVIDER() = default;

void IPL4asp__PT_PROVIDER::set_parameter(const char *parameter_name, const char *parameter_value)
{
	std::string error;
	if (transport_->config.set(parameter_name, parameter_value, error))
		return;
	// parameters of other ports arrive here too
	if (error.rfind("unknown parameter", 0) == 0)
		transport_->debug("%s ignored", error.c_str());
	else
		TTCN_error("%s: %s", get_name(), error.c_str());
}

void IPL4asp__PT_PROVIDER::user_map(const char *)
{
}

void IPL4asp__PT_PROVIDER::user_map(const char *system_port, Map_Params&)
{
	user_map(system_port);
}

void IPL4asp__PT_PROVIDER::user_unmap(const char *)
{
	transport_->close_all();
	Uninstall_Handler();
}

void IPL4asp__PT_PROVIDER::user_unmap(const char *system_port, Map_Params&)
{
	user_unmap(system_port);
}

void IPL4asp__PT_PROVIDER::user_start()
{
}

void IPL4asp__PT_PROVIDER::user_stop()
{
}

void IPL4asp__PT_PROVIDER::Handle_Fd_Event_Error(int fd)
{
	// the read path sees the error and closes what broke
	Handle_Fd_Event_Readable(fd);
}

void IPL4asp__PT_PROVIDER::Handle_Fd_Event_Writable(int)
{
}

void IPL4asp__PT_PROVIDER::Handle_Fd_Event_Readable(int fd)
{
	transport_->readable(fd);
}

void IPL4asp__PT_PROVIDER::outgoing_send(const ASP__SendTo& send_par)
{
	transport_->send_to(send_par);
}

void IPL4asp__PT_PROVIDER::outgoing_send(const ASP__Send& send_par)
{
	transport_->send(send_par);
}

Result IPL4asp__PT_PROVIDER::listen(const CHARSTRING& locName, const INTEGER& locPort,
				    const ProtoTuple& proto, const OptionList& options)
{
	Proto p;
	Failure err;
	if (!proto_of(proto, p, err))
		return failure(err);
	return transport_->listen((const char *)locName, locPort, p, options);
}

Result IPL4asp__PT_PROVIDER::connect(const CHARSTRING& remName, const INTEGER& remPort,
				     const CHARSTRING& locName, const INTEGER& locPort,
				     const INTEGER& connId, const ProtoTuple& proto,
				     const OptionList& options)
{
	Proto p;
	Failure err;
	if (!proto_of(proto, p, err))
		return failure(err);
	return transport_->connect((const char *)remName, remPort, (const char *)locName, locPort,
				   connId, p, options);
}

Result IPL4asp__PT_PROVIDER::close(const INTEGER& connId)
{
	return transport_->close(connId);
}

Result IPL4asp__PT_PROVIDER::set_user_data(const INTEGER& connId, const INTEGER& userData)
{
	Connection *c = transport_->find(connId);
	if (c == nullptr)
		return failure(Failure::plain(FailureKind::InvalidConnection,
					      "no connection with connId " + std::to_string((int)connId)));
	c->user_data = userData;
	return success(connId);
}

Result IPL4asp__PT_PROVIDER::get_user_data(const INTEGER& connId, INTEGER& userData)
{
	Connection *c = transport_->find(connId);
	if (c == nullptr)
		return failure(Failure::plain(FailureKind::InvalidConnection,
					      "no connection with connId " + std::to_string((int)connId)));
	userData = c->user_data;
	return success(connId);
}

}
