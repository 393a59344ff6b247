// SCTP backend on the userspace stack (libusrsctp) in raw-IP mode. The
// stack runs threads of its own: it is started lazily, in the component's
// process (components are forked, threads are not), and it wakes the port
// through a pipe instead of descriptors.
#include "Fd.hh"
#include "SctpStack.hh"
#include "SocketCalls.hh"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <usrsctp.h>
#include <utility>

namespace ipl4 {

namespace {

const NotificationLayout kLayout = {
	SCTP_ASSOC_CHANGE, SCTP_PEER_ADDR_CHANGE, SCTP_SHUTDOWN_EVENT,
	offsetof(sctp_assoc_change, sac_state), offsetof(sctp_paddr_change, spc_state),
	offsetof(sctp_assoc_change, sac_state) + sizeof(uint16_t),
	offsetof(sctp_paddr_change, spc_state) + sizeof(uint32_t),
	offsetof(sctp_shutdown_event, sse_assoc_id),
	SCTP_COMM_UP, SCTP_COMM_LOST, SCTP_RESTART, SCTP_SHUTDOWN_COMP, SCTP_CANT_STR_ASSOC,
	SCTP_ADDR_AVAILABLE, SCTP_ADDR_UNREACHABLE, SCTP_ADDR_REMOVED, SCTP_ADDR_ADDED,
	SCTP_ADDR_MADE_PRIM, SCTP_ADDR_CONFIRMED,
};

void wake_upcall(struct socket *, void *arg, int)
{
	static_cast<const WakePipe *>(arg)->notify();
}

class UsrSocket : public SctpSocket {
public:
	UsrSocket(struct socket *so, const WakePipe *wake) : so_(so), wake_(wake)
	{
		usrsctp_set_non_blocking(so_, 1);
		if (wake_ != nullptr)
			usrsctp_set_upcall(so_, wake_upcall, const_cast<WakePipe *>(wake_));
	}

	~UsrSocket() override
	{
		usrsctp_set_upcall(so_, nullptr, nullptr);
		if (!graceful_) {
			// abort: the peer learns at once
			linger l{1, 0};
			usrsctp_setsockopt(so_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
		}
		usrsctp_close(so_);
	}

	UsrSocket(const UsrSocket&) = delete;
	UsrSocket& operator=(const UsrSocket&) = delete;

	int fd() const override { return -1; }

	std::unique_ptr<SctpSocket> accept(SocketAddress& peer, Failure& err) override
	{
		struct socket *s = usrsctp_accept(so_, peer.buffer(), peer.size_buffer());
		if (s == nullptr) {
			err = Failure::from_errno(FailureKind::Socket, "usrsctp_accept", errno);
			return nullptr;
		}
		return std::make_unique<UsrSocket>(s, wake_);
	}

	SendStatus send(const unsigned char *data, size_t len, const SctpSendInfo& info, Failure& err) override
	{
		sctp_sndinfo snd{};
		snd.snd_sid = info.stream;
		snd.snd_ppid = htonl(info.ppid);
		ssize_t n = usrsctp_sendv(so_, data, len, nullptr, 0, &snd, sizeof snd,
					  SCTP_SENDV_SNDINFO, 0);
		// without waiting, the stack takes no message longer than the whole
		// send buffer: the buffer grows to hold it
		if (n < 0 && errno == EMSGSIZE && grow_send_buffer(len))
			n = usrsctp_sendv(so_, data, len, nullptr, 0, &snd, sizeof snd, SCTP_SENDV_SNDINFO, 0);
		return send_status(n, "usrsctp_sendv", err);
	}

	RecvStatus recv(unsigned char *buf, size_t cap, size_t& got, SctpRecvInfo& info, Failure& err) override
	{
		sctp_rcvinfo rcv{};
		socklen_t infolen = sizeof rcv;
		unsigned int infotype = 0;
		int flags = 0;
		SocketAddress from;
		ssize_t n = usrsctp_recvv(so_, buf, cap, from.buffer(), from.size_buffer(), &rcv,
					  &infolen, &infotype, &flags);
		const RecvStatus status = recv_status(n, "usrsctp_recvv", err);
		if (status != RecvStatus::Data)
			return status;
		got = n;
		info.notification = flags & MSG_NOTIFICATION;
		info.eor = flags & MSG_EOR;
		if (infotype == SCTP_RECVV_RCVINFO) {
			info.has_rcvinfo = true;
			info.ppid = ntohl(rcv.rcv_ppid);
			info.stream = rcv.rcv_sid;
		}
		return RecvStatus::Data;
	}

	bool local_address(SocketAddress& out) const override
	{
		struct sockaddr *addrs = nullptr;
		int n = usrsctp_getladdrs(so_, 0, &addrs);
		if (n <= 0)
			return false;
		const socklen_t len = addrs->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
		out.set(addrs, len);
		usrsctp_freeladdrs(addrs);
		return true;
	}

private:
	bool grow_send_buffer(size_t len)
	{
		int size = 0;
		socklen_t optlen = sizeof size;
		if (len > INT_MAX / 2 || usrsctp_getsockopt(so_, SOL_SOCKET, SO_SNDBUF, &size, &optlen) < 0 ||
		    size >= static_cast<int>(len))
			return false;
		size = static_cast<int>(len);
		return usrsctp_setsockopt(so_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) == 0;
	}

	struct socket *so_;
	const WakePipe *wake_;
};

// Opens a socket with what both listen and connect need.
struct socket *open_socket(int family, int buffer_size, Failure& err)
{
	struct socket *so = usrsctp_socket(family, SOCK_STREAM, IPPROTO_SCTP, nullptr, nullptr, 0, nullptr);
	if (so == nullptr) {
		err = Failure::from_errno(FailureKind::Socket, "usrsctp_socket", errno);
		return nullptr;
	}
	const uint16_t events[] = {SCTP_ASSOC_CHANGE, SCTP_PEER_ADDR_CHANGE, SCTP_SHUTDOWN_EVENT};
	for (uint16_t type : events) {
		sctp_event ev{};
		ev.se_assoc_id = SCTP_FUTURE_ASSOC;
		ev.se_on = 1;
		ev.se_type = type;
		usrsctp_setsockopt(so, IPPROTO_SCTP, SCTP_EVENT, &ev, sizeof ev);
	}
	const int on = 1;
	usrsctp_setsockopt(so, IPPROTO_SCTP, SCTP_RECVRCVINFO, &on, sizeof on);
	usrsctp_setsockopt(so, SOL_SOCKET, SO_RCVBUF, &buffer_size, sizeof buffer_size);
	usrsctp_setsockopt(so, SOL_SOCKET, SO_SNDBUF, &buffer_size, sizeof buffer_size);
	// one message per send and per receive
	usrsctp_setsockopt(so, IPPROTO_SCTP, SCTP_NODELAY, &on, sizeof on);
	return so;
}

// closes the socket unless released
struct SocketGuard {
	struct socket *so;
	~SocketGuard() { if (so) usrsctp_close(so); }
	struct socket *release() { return std::exchange(so, nullptr); }
};

class UsrStack : public SctpStack {
public:
	explicit UsrStack(const PortConfig& config) : config_(config)
	{
		// raw IP, no UDP encapsulation
		usrsctp_init(0, nullptr, nullptr);
		// every process on the host sees every SCTP packet: stay silent on
		// those of associations we do not know, or we abort them
		usrsctp_sysctl_set_sctp_blackhole(2);
		const UsrsctpTuning& t = config.usrsctp;
		if (t.rto_initial_ms)
			usrsctp_sysctl_set_sctp_rto_initial_default(t.rto_initial_ms);
		if (t.rto_min_ms)
			usrsctp_sysctl_set_sctp_rto_min_default(t.rto_min_ms);
		if (t.rto_max_ms)
			usrsctp_sysctl_set_sctp_rto_max_default(t.rto_max_ms);
		if (t.heartbeat_interval_ms)
			usrsctp_sysctl_set_sctp_heartbeat_interval_default(t.heartbeat_interval_ms);
	}

	~UsrStack() override
	{
		// closed sockets take a moment to leave the stack
		for (int i = 0; i < 300 && usrsctp_finish() != 0; i++)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}

	const NotificationLayout& notifications() const override { return kLayout; }
	bool needs_wake_pipe() const override { return true; }

	// A closed association leaves no TIME-WAIT here, so the port binds
	// again at once; SCTP_REUSE_PORT would only let two listeners share it.
	std::unique_ptr<SctpSocket> listen(const SocketAddress& local, bool,
					   const WakePipe *wake, Failure& err) override
	{
		SocketGuard so{open_socket(local.family(), config_.socket_buffer_size, err)};
		if (so.so == nullptr)
			return nullptr;
		if (usrsctp_bind(so.so, const_cast<sockaddr *>(local.get()), local.size()) < 0) {
			err = Failure::from_errno(FailureKind::Socket, "usrsctp_bind", errno);
			return nullptr;
		}
		if (usrsctp_listen(so.so, 16) < 0) {
			err = Failure::from_errno(FailureKind::Socket, "usrsctp_listen", errno);
			return nullptr;
		}
		return std::make_unique<UsrSocket>(so.release(), wake);
	}

	std::unique_ptr<SctpSocket> connect(const SocketAddress *local, const SocketAddress& remote,
					    const WakePipe *wake, Failure& err) override
	{
		SocketGuard so{open_socket(remote.family(), config_.socket_buffer_size, err)};
		if (so.so == nullptr)
			return nullptr;
		if (local != nullptr &&
		    usrsctp_bind(so.so, const_cast<sockaddr *>(local->get()), local->size()) < 0) {
			err = Failure::from_errno(FailureKind::Socket, "usrsctp_bind", errno);
			return nullptr;
		}
		usrsctp_set_non_blocking(so.so, 1);
		if (usrsctp_connect(so.so, const_cast<sockaddr *>(remote.get()), remote.size()) < 0 &&
		    errno != EINPROGRESS) {
			err = Failure::from_errno(FailureKind::Socket, "usrsctp_connect", errno);
			return nullptr;
		}
		// writable once the association is up or has failed
		const auto deadline = std::chrono::steady_clock::now() +
				      std::chrono::duration<double>(config_.connect_timeout);
		while (!(usrsctp_get_events(so.so) & (SCTP_EVENT_WRITE | SCTP_EVENT_ERROR))) {
			if (std::chrono::steady_clock::now() > deadline) {
				err = Failure::from_errno(FailureKind::Socket, "usrsctp_connect", ETIMEDOUT);
				return nullptr;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		int soerr = 0;
		socklen_t len = sizeof soerr;
		if (usrsctp_getsockopt(so.so, SOL_SOCKET, SO_ERROR, &soerr, &len) == 0 && soerr != 0) {
			err = Failure::from_errno(FailureKind::Socket, "usrsctp_connect", soerr);
			return nullptr;
		}
		return std::make_unique<UsrSocket>(so.release(), wake);
	}

private:
	PortConfig config_;
};

}

const NotificationLayout& usrsctp_notification_layout()
{
	return kLayout;
}

std::shared_ptr<SctpStack> acquire_usrsctp(const PortConfig& config, Failure& err)
{
	// the library is one stack per process; its holders share it
	static std::weak_ptr<SctpStack> running;
	std::shared_ptr<SctpStack> stack = running.lock();
	if (!stack) {
		// without raw sockets the stack would start deaf and every
		// association would time out: say so now
		Fd raw(::socket(AF_INET, SOCK_RAW, IPPROTO_SCTP));
		if (!raw) {
			err = Failure::from_errno(FailureKind::Socket, "raw SCTP socket for usrsctp", errno);
			return nullptr;
		}
		stack = std::make_shared<UsrStack>(config);
		running = stack;
	}
	return stack;
}

}
