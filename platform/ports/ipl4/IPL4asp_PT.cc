/*
 * Runs the transport port: control calls and sends become work on a table of connections keyed by
 * connId, and events become messages to the user port. The port class converts arguments and
 * passes them to its Transport, which owns the connections, the SCTP stack, the wake pipe and the
 * name cache. Opening a socket registers it; afterwards descriptor, wake and timer events reach it
 * through readable, writable and tick. Delivering a message may close connections, so loops that
 * serve several look each one up again by connId. Unmapping closes everything and restarts the
 * numbering.
 */
#include "IPL4asp_PT.hh"

#include <cerrno>
#include <cstdarg>
#include <map>
#include <netinet/in.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <vector>

#include "Connection.hh"
#include "Failure.hh"
#include "Fd.hh"
#include "NameCache.hh"
#include "PortConfig.hh"
#include "SctpStack.hh"
#include "SocketBuffers.hh"
#include "SocketAddress.hh"

namespace IPL4asp__PortType {

using namespace Socket__API__Definitions;
using namespace IPL4asp__Types;
using ipl4::Connection;
using ipl4::Failure;
using ipl4::FailureKind;
using ipl4::SocketAddress;

namespace {

// one read: the largest datagram; SCTP messages are read in pieces of it
constexpr size_t kDatagramMax = 65536;
// seconds between looks at the send queues while any holds messages
constexpr double kQueueTick = 0.2;

enum class Proto { Udp, Sctp };

// Sets out when it returns true and err when it returns false, so a caller must not use out after
// a failure.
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
	// The whole list is read, so the last reuseAddress wins over earlier ones and over the
	// protocol's default.
	for (int i = 0; i < options.size_of(); i++)
		if (options[i].get_selection() == Option::ALT_reuseAddress)
			reuse = options[i].reuseAddress();
	return reuse;
}

// General, like a kind without a case of its own, becomes ERROR__GENERAL.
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

// The unused fields are set to omit explicitly, since a field left alone would be unbound, not
// omitted.
Result success(int conn_id)
{
	Result r;
	r.errorCode() = OMIT_VALUE;
	r.connId() = conn_id;
	r.os__error__code() = OMIT_VALUE;
	r.os__error__text() = OMIT_VALUE;
	return r;
}

// text: what the caller reads in os_error_text, by default the failure's own
Result failure(const Failure& f, const std::string& text)
{
	Result r;
	r.errorCode() = port_error(f.kind);
	r.connId() = OMIT_VALUE;
	// 0 means that no system call failed; the field is then omitted so that no caller takes 0 for
	// an errno.
	if (f.os_code != 0)
		r.os__error__code() = f.os_code;
	else
		r.os__error__code() = OMIT_VALUE;
	r.os__error__text() = text.c_str();
	return r;
}

// For failures that are not logged here: the text is the bare cause, without operation and
// address.
Result failure(const Failure& f)
{
	return failure(f, f.text);
}

}

class IPL4asp__PT_PROVIDER::Transport : public ipl4::Host {
public:
	explicit Transport(IPL4asp__PT_PROVIDER& port) : port_(port) {}
	~Transport()
	{
		// unmapped already, as a rule; a destructor must not throw
		try {
			// Members are destroyed in reverse order, stack_ before conns_, so the table has to be
			// emptied here while the stack still exists.
			close_all();
		} catch (...) {
		}
	}

	// Read at the time of use. The choice of SCTP stack counts only when the first SCTP socket is
	// opened; a later change waits until close_all has dropped the stack.
	ipl4::PortConfig settings;

	Result listen(const std::string& host, int port, Proto proto, const OptionList& options);
	Result connect(const std::string& rem_host, int rem_port, const std::string& loc_host,
		       int loc_port, int conn_id, Proto proto, const OptionList& options);
	Result close(int conn_id);
	// The table keeps ownership: the pointer is good only until the connection is forgotten, and
	// null when the connId is not in the table.
	Connection *find(int conn_id);
	void close_all();

	void send_to(const ASP__SendTo& asp);
	void send(const ASP__Send& asp);
	void readable(int fd);
	void writable(int fd);
	void tick();

	// ipl4::Host
	const ipl4::PortConfig& config() const override { return settings; }
	const char *port_name() const override { return port_.get_name(); }
	void debug(const char *fmt, ...) const override __attribute__((format(printf, 2, 3)));
	void log_failure(const char *what, const std::string& where, const Failure& f) const override;
	void deliver(const PortEvent& ev) override { port_.incoming_message(ev); }
	void deliver(const ASP__RecvFrom& asp) override { port_.incoming_message(asp); }
	int adopt(std::unique_ptr<Connection> c) override { return add(std::move(c)); }
	// Numbers are not reused before close_all, so an old connId cannot be mistaken for a newer
	// connection.
	bool alive(int conn_id) const override { return conns_.count(conn_id) != 0; }
	void wants_write(int fd, bool on) override;
	void rewake() override
	{
		// Without a pipe there is nothing to wake: the sockets are then watched through their own
		// descriptors.
		if (wake_)
			wake_->notify();
	}
	bool resolve(const std::string& host, int port, SocketAddress& out, Failure& err) override
	{
		return names_.resolve(host, port, out, err);
	}
	// Needs stack_ to be set, which holds for SCTP connections because they are made only after
	// sctp_stack() has succeeded.
	const ipl4::NotificationLayout& notifications() const override { return stack_->notifications(); }
	std::vector<unsigned char>& scratch() override { return scratch_; }

private:
	int add(std::unique_ptr<Connection> c);
	// graceful: an association ends with SHUTDOWN instead of ABORT
	void forget(int conn_id, bool peer_closed, bool graceful = false);
	// after serving a connection
	void served(int conn_id, ipl4::Served s, bool& more);
	bool sctp_stack(Failure& err);
	ipl4::Fd open_udp(int family, bool reuse, Failure& err) const;
	// the connection a send names; a test-case error when there is none
	Connection& sending_on(int conn_id, const char *asp);

	IPL4asp__PT_PROVIDER& port_;
	std::map<int, std::unique_ptr<Connection>> conns_;
	// Starts at 1, so that 0 and -1 never name a connection and can mean "none" in connect.
	int next_id_ = 1;
	std::shared_ptr<ipl4::SctpStack> stack_;
	std::unique_ptr<ipl4::WakePipe> wake_;
	ipl4::NameCache names_;
	// Descriptors now registered for writing; it keeps a repeated request from registering twice.
	std::set<int> write_fds_;
	bool ticking_ = false;
	// Shared by the connections through scratch(), so its contents last only until the next read.
	std::vector<unsigned char> scratch_ = std::vector<unsigned char>(kDatagramMax);
};

void IPL4asp__PT_PROVIDER::Transport::debug(const char *fmt, ...) const
{
	if (!settings.debug)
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
	TTCN_warning("%s: %s", port_.get_name(), f.describe(what, where).c_str());
}

Connection *IPL4asp__PT_PROVIDER::Transport::find(int conn_id)
{
	auto it = conns_.find(conn_id);
	return it == conns_.end() ? nullptr : it->second.get();
}

int IPL4asp__PT_PROVIDER::Transport::add(std::unique_ptr<Connection> c)
{
	int id = next_id_++;
	c->set_id(id);
	// Taken before the move below, after which c is empty.
	const int fd = c->fd();
	conns_.emplace(id, std::move(c));
	// A stack-served socket has fd -1 and is not registered; it is served when the wake pipe
	// fires.
	if (fd >= 0)
		port_.Handler_Add_Fd_Read(fd);
	return id;
}

void IPL4asp__PT_PROVIDER::Transport::forget(int conn_id, bool peer_closed, bool graceful)
{
	auto it = conns_.find(conn_id);
	if (it == conns_.end())
		return;
	// Has to come before the erase: destroying the connection without it is the abrupt end.
	if (graceful)
		it->second->close();
	const int fd = it->second->fd();
	if (fd >= 0) {
		// Unregistered before the erase closes the descriptor, because the system may give the
		// same number to the next socket. A number left in write_fds_ would keep that socket from
		// being registered for writing.
		port_.Handler_Remove_Fd(fd);
		write_fds_.erase(fd);
	}
	// Destroys the connection; pointers and references to it are dead from here on.
	conns_.erase(it);
	debug("connection %d closed%s", conn_id, peer_closed ? " by the peer" : "");
	// Comes last, when the table is consistent again, because the receiver may call back into the
	// port.
	if (peer_closed && settings.release_notice)
		port_.incoming_message(ASP__ConnId__ReadyToRelease(conn_id));
}

void IPL4asp__PT_PROVIDER::Transport::close_all()
{
	// associations first: they abort while the stack still runs
	while (!conns_.empty())
		forget(conns_.rbegin()->first, false);
	// The runtime must stop watching the pipe before the reset below destroys it.
	if (wake_)
		port_.Handler_Remove_Fd_Read(wake_->read_fd());
	wake_.reset();
	stack_.reset();
	names_.clear();
	// A connId kept from before the unmap may therefore name a different connection after the next
	// map.
	next_id_ = 1;
	if (ticking_)
		port_.Handler_Set_Timer(0.0);
	ticking_ = false;
}

void IPL4asp__PT_PROVIDER::Transport::wants_write(int fd, bool on)
{
	if (on) {
		// insert() reports true only for a new entry, so the runtime is asked once however often a
		// queue signals.
		if (fd >= 0 && write_fds_.insert(fd).second)
			port_.Handler_Add_Fd_Write(fd);
		// the stall bound needs a clock, also when the socket never turns
		// writable; periodic, not a timeout that every event would restart
		if (!ticking_) {
			port_.Handler_Set_Timer(kQueueTick, FALSE);
			ticking_ = true;
		}
	} else if (fd >= 0 && write_fds_.erase(fd) != 0) {
		// The timer is left running here, as other queues may still hold messages; tick() stops it
		// once it finds none.
		port_.Handler_Remove_Fd_Write(fd);
	}
}

bool IPL4asp__PT_PROVIDER::Transport::sctp_stack(Failure& err)
{
	// The stack is made on the first SCTP listen or connect and then shared by later ones until
	// close_all, so a UDP-only port never starts one.
	if (stack_)
		return true;
	std::shared_ptr<ipl4::SctpStack> stack;
	if (settings.sctp_stack == ipl4::SctpStackKind::Usrsctp)
		stack = ipl4::acquire_usrsctp(settings, err);
	else
		stack = ipl4::make_kernel_sctp(settings);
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
	// Stored only after the steps above have worked, so a failed attempt leaves stack_ empty and
	// the next call tries afresh.
	stack_ = std::move(stack);
	return true;
}

// On failure the returned Fd is empty and err says why. The socket comes back unbound, as address
// reuse must be set before the caller binds.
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
	ipl4::set_buffer_sizes(fd.get(), settings.socket_buffer_size);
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
	// the caller reads what the log says
	auto fail = [&](const Failure& f) {
		log_failure("listen", where, f);
		return failure(f, f.describe("listen", where));
	};
	SocketAddress local;
	if (!names_.resolve(host, port, local, err))
		return fail(err);
	std::unique_ptr<Connection> c;
	if (proto == Proto::Udp) {
		ipl4::Fd fd = open_udp(local.family(), reuse_address(options, proto), err);
		if (!fd)
			return fail(err);
		// On failure the descriptor is closed when fd goes out of scope, after errno has been
		// taken.
		if (::bind(fd.get(), local.get(), local.size()) < 0)
			return fail(Failure::from_errno(FailureKind::Socket, "bind", errno));
		// Reads the bound address back: with port 0 the system has chosen one, and the connection
		// should know the real port.
		getsockname(fd.get(), local.buffer(), local.size_buffer());
		c = std::make_unique<ipl4::UdpSocket>(*this, std::move(fd), local);
	} else {
		std::unique_ptr<ipl4::SctpSocket> s;
		// Without a stack s stays null and err is already filled, so the one test below covers
		// both failures.
		if (sctp_stack(err))
			s = stack_->listen(local, reuse_address(options, proto), wake_.get(), err);
		if (!s)
			return fail(err);
		c = std::make_unique<ipl4::SctpListener>(*this, std::move(s));
	}
	// Added only when complete, so a failed listen leaves no entry and uses up no connId.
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
	// the caller reads what the log says
	auto fail = [&](const Failure& f) {
		log_failure("connect", where, f);
		return failure(f, f.describe("connect", where));
	};
	SocketAddress remote;
	if (!names_.resolve(rem_host, rem_port, remote, err))
		return fail(err);
	// no local port: the stack picks one; no local host: any address
	const bool bind_local = !loc_host.empty() || loc_port > 0;
	SocketAddress local;
	// A locPort of -1 becomes 0 here. An empty locName with port 5000 binds port 5000 on any
	// address, while an empty one with -1 skips the local address altogether.
	if (bind_local && !names_.resolve(loc_host, loc_port > 0 ? loc_port : 0, local, err))
		return fail(err);

	// Only UDP looks at conn_id; an SCTP connect makes a new association whatever it holds.
	if (proto == Proto::Udp && conn_id > 0) {
		// The cast gives null both for an unknown connId and for one that belongs to an SCTP
		// connection, so one message serves both.
		auto *existing = dynamic_cast<ipl4::UdpSocket *>(find(conn_id));
		if (existing == nullptr)
			return fail(Failure::plain(FailureKind::InvalidConnection,
						   "no UDP socket with connId " + std::to_string(conn_id)));
		if (!existing->connect(remote, err))
			return fail(err);
		return success(conn_id);
	}

	std::unique_ptr<Connection> c;
	if (proto == Proto::Udp) {
		// The socket takes the family of the remote address, so a local address has to be of the
		// same family for the bind to work.
		ipl4::Fd fd = open_udp(remote.family(), reuse_address(options, proto), err);
		if (!fd)
			return fail(err);
		if (bind_local && ::bind(fd.get(), local.get(), local.size()) < 0)
			return fail(Failure::from_errno(FailureKind::Socket, "bind", errno));
		auto udp = std::make_unique<ipl4::UdpSocket>(*this, std::move(fd), local);
		if (!udp->connect(remote, err))
			return fail(err);
		c = std::move(udp);
	} else {
		std::unique_ptr<ipl4::SctpSocket> s;
		// A null local address leaves the choice of address and port to the stack.
		if (sctp_stack(err))
			s = stack_->connect(bind_local ? &local : nullptr, remote, wake_.get(), err);
		if (!s)
			return fail(err);
		c = std::make_unique<ipl4::SctpAssociation>(*this, std::move(s), remote);
	}
	int id = add(std::move(c));
	debug("connected %s: connection %d", where.c_str(), id);
	// data or events may have come in with the handshake
	rewake();
	return success(id);
}

Result IPL4asp__PT_PROVIDER::Transport::close(int conn_id)
{
	// Tested here because forget() silently ignores an unknown connId, and the caller should hear
	// of it.
	if (find(conn_id) == nullptr)
		return failure(Failure::plain(FailureKind::InvalidConnection,
					      "no connection with connId " + std::to_string(conn_id)));
	// Not counted as closed by the peer, so no ready-to-release message follows; an association is
	// shut down gracefully.
	forget(conn_id, false, true);
	return success(conn_id);
}

Connection& IPL4asp__PT_PROVIDER::Transport::sending_on(int conn_id, const char *asp)
{
	Connection *c = find(conn_id);
	if (c != nullptr)
		return *c;
	// Numbers from 1 to next_id_ - 1 have been given out. With next_id_ at 4, a missing 3 was
	// closed, while 4 never existed. TTCN_error does not return, so no value is needed after it.
	if (conn_id > 0 && conn_id < next_id_)
		TTCN_error("%s: %s on connection %d, which is closed", port_.get_name(), asp, conn_id);
	TTCN_error("%s: %s on unknown connection %d", port_.get_name(), asp, conn_id);
}

void IPL4asp__PT_PROVIDER::Transport::send_to(const ASP__SendTo& asp)
{
	sending_on(asp.connId(), "ASP_SendTo").send_to(asp);
}

void IPL4asp__PT_PROVIDER::Transport::send(const ASP__Send& asp)
{
	sending_on(asp.connId(), "ASP_Send").send(asp);
}

// Closed removes the connection and counts as closed by the peer, also when a stalled queue was
// given up. more is only ever set, never cleared, so one flag can gather the results of several
// connections.
void IPL4asp__PT_PROVIDER::Transport::served(int conn_id, ipl4::Served s, bool& more)
{
	if (s == ipl4::Served::Closed)
		forget(conn_id, true);
	else if (s == ipl4::Served::More)
		more = true;
}

void IPL4asp__PT_PROVIDER::Transport::readable(int fd)
{
	if (wake_ && fd == wake_->read_fd()) {
		// Emptied before the sockets are served: a wake that arrives meanwhile stays in the pipe
		// and brings another round.
		wake_->drain();
		// stack-served sockets say nothing about which one woke us: ask all,
		// for what came in and for room to send. Should a handler above
		// leave by an exception, wake again so that nothing is left unread.
		struct Rewake {
			const ipl4::WakePipe& wake;
			bool done = false;
			~Rewake() { if (!done) wake.notify(); }
		} rewake{*wake_};
		// The numbers are copied first, because serving can add or remove table entries and would
		// upset a loop over the map itself.
		std::vector<int> ids;
		for (const auto& entry : conns_)
			if (entry.second->fd() < 0)
				ids.push_back(entry.first);
		bool more = false;
		const auto now = ipl4::Clock::now();
		for (int id : ids) {
			Connection *c = find(id);
			if (c != nullptr && c->has_queue())
				served(id, c->flush(now), more);
			// Looked up again, as the flush may have closed the connection.
			c = find(id);
			if (c != nullptr)
				served(id, c->readable(), more);
		}
		// When a connection stopped at its budget, done stays false and the destructor wakes the
		// port again, so other events get a turn before the rest is read.
		rewake.done = !more;
		return;
	}
	for (auto& entry : conns_) {
		if (entry.second->fd() != fd)
			continue;
		// serving may close the connection: the entry is gone then
		const int id = entry.first;
		// Not used afterwards: a descriptor with data left is reported as readable again by the
		// runtime, so no wake is needed.
		bool more = false;
		served(id, entry.second->readable(), more);
		// Leaving at once is required: the entry may be erased, and the loop could not step on
		// from it.
		return;
	}
}

void IPL4asp__PT_PROVIDER::Transport::writable(int fd)
{
	for (auto& entry : conns_) {
		if (entry.second->fd() != fd)
			continue;
		const int id = entry.first;
		bool more = false;
		// The flush may give up a stalled queue, and the connection is then removed; hence the
		// copied id and the return right after it.
		served(id, entry.second->flush(ipl4::Clock::now()), more);
		return;
	}
}

void IPL4asp__PT_PROVIDER::Transport::tick()
{
	const auto now = ipl4::Clock::now();
	// Copied for the same reason as in readable(): a flush may end in a closed connection and a
	// changed table.
	std::vector<int> ids;
	for (const auto& entry : conns_)
		if (entry.second->has_queue())
			ids.push_back(entry.first);
	bool more = false;
	for (int id : ids) {
		Connection *c = find(id);
		if (c != nullptr)
			served(id, c->flush(now), more);
	}
	// Looks at the table afresh, since queues may have emptied or filled during the flushes; one
	// that still holds messages keeps the timer going.
	for (const auto& entry : conns_)
		if (entry.second->has_queue())
			return;
	// 0.0 stops the timer. Clearing ticking_ with it lets wants_write() start it again for the
	// next full queue.
	port_.Handler_Set_Timer(0.0);
	ticking_ = false;
}

// --- the port ------------------------------------------------------------

IPL4asp__PT_PROVIDER::IPL4asp__PT_PROVIDER(const char *par_port_name)
	: PORT(par_port_name), transport_(new Transport(*this))
{
}

IPL4asp__PT_PROVIDER::~IPL4asp__PT_PROVIDER() = default;

void IPL4asp__PT_PROVIDER::set_parameter(const char *parameter_name, const char *parameter_value)
{
	// a misspelt name would otherwise leave the default in force unnoticed
	if (!ipl4::PortConfig::takes(parameter_name)) {
		TTCN_warning("Test port parameter %s is not supported on port %s (it takes %s).", parameter_name,
			     get_name(), ipl4::PortConfig::names().c_str());
		return;
	}
	std::string error;
	// A known parameter with a bad value ends in an error, unlike an unknown name, which is only
	// warned about and dropped.
	if (!transport_->settings.set(parameter_name, parameter_value, error))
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
	// Takes the descriptors and the timer off the runtime one by one; what is still installed for
	// the port goes with the next call.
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

void IPL4asp__PT_PROVIDER::Handle_Fd_Event_Writable(int fd)
{
	transport_->writable(fd);
}

void IPL4asp__PT_PROVIDER::Handle_Timeout(double)
{
	// The elapsed time is not needed: the queues are judged by the clock that tick() reads itself.
	transport_->tick();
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
	// Rejected before any name is resolved or socket opened; this failure is returned without a
	// log line.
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

// Replaces the earlier value and sends nothing; the success Result repeats the connId.
Result IPL4asp__PT_PROVIDER::set_user_data(const INTEGER& connId, const INTEGER& userData)
{
	ipl4::Connection *c = transport_->find(connId);
	if (c == nullptr)
		return failure(Failure::plain(FailureKind::InvalidConnection,
					      "no connection with connId " + std::to_string((int)connId)));
	c->user_data = userData;
	return success(connId);
}

Result IPL4asp__PT_PROVIDER::get_user_data(const INTEGER& connId, INTEGER& userData)
{
	ipl4::Connection *c = transport_->find(connId);
	if (c == nullptr)
		return failure(Failure::plain(FailureKind::InvalidConnection,
					      "no connection with connId " + std::to_string((int)connId)));
	// Reached only for a known connection; one whose user data was never set gives 0.
	userData = c->user_data;
	return success(connId);
}

}
