// SCTP backend on the kernel's sockets (RFC 6458, one-to-one style).
#include "SctpStack.hh"
#include "SocketBuffers.hh"
#include "SocketCalls.hh"

#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/sctp.h>
#include <poll.h>
#include <sys/socket.h>

namespace ipl4 {

namespace {

// The entries are positional, so their order has to match the fields of NotificationLayout. The
// two sums locate the member right behind each state field: on Linux sac_state is a 16-bit value
// at octet 8, which puts the following field at 10, while spc_state is an int and needs
// sizeof(int) instead.
constexpr NotificationLayout kLayout = {
	SCTP_ASSOC_CHANGE, SCTP_PEER_ADDR_CHANGE, SCTP_SHUTDOWN_EVENT,
	offsetof(sctp_assoc_change, sac_state), offsetof(sctp_paddr_change, spc_state),
	offsetof(sctp_assoc_change, sac_state) + sizeof(uint16_t),
	offsetof(sctp_paddr_change, spc_state) + sizeof(int),
	offsetof(sctp_shutdown_event, sse_assoc_id),
	SCTP_COMM_UP, SCTP_COMM_LOST, SCTP_RESTART, SCTP_SHUTDOWN_COMP, SCTP_CANT_STR_ASSOC,
	SCTP_ADDR_AVAILABLE, SCTP_ADDR_UNREACHABLE, SCTP_ADDR_REMOVED, SCTP_ADDR_ADDED,
	SCTP_ADDR_MADE_PRIM, SCTP_ADDR_CONFIRMED,
};

void set_nonblocking(int fd)
{
	fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// One descriptor, either a listener or an association. The association_ flag decides only what the
// destructor does.
class KernelSocket : public SctpSocket {
public:
	KernelSocket(Fd fd, bool association) : fd_(std::move(fd)), association_(association) {}

	~KernelSocket() override
	{
		// A linger time of zero turns the close into an ABORT and discards unsent data. This body
		// runs before fd_ is destroyed, so the option is in place by the time the descriptor is
		// closed. Listeners and sockets marked graceful_ close normally.
		if (association_ && !graceful_) {
			// abort: the peer learns at once
			linger l{1, 0};
			setsockopt(fd_.get(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
		}
	}

	int fd() const override { return fd_.get(); }

	std::unique_ptr<SctpSocket> accept(SocketAddress& peer, Failure& err) override
	{
		// Linux does not pass O_NONBLOCK on from the listener, so accept4 sets it for the new
		// socket. With no association pending the call fails with EAGAIN, which reaches the caller
		// as nullptr plus err.
		int s = ::accept4(fd_.get(), peer.buffer(), peer.size_buffer(), SOCK_CLOEXEC | SOCK_NONBLOCK);
		if (s < 0) {
			err = Failure::from_errno(FailureKind::Socket, "accept", errno);
			return nullptr;
		}
		return std::make_unique<KernelSocket>(Fd(s), true);
	}

	SendStatus send(const unsigned char *data, size_t len, const SctpSendInfo& info, Failure& err) override
	{
		// Stream and payload protocol identifier travel as ancillary data beside the payload. The
		// buffer is aligned for cmsghdr because the CMSG macros access it as one.
		alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(sctp_sndrcvinfo))] = {};
		MessageHeader mh(const_cast<unsigned char *>(data), len, control, sizeof control);
		cmsghdr *cm = CMSG_FIRSTHDR(mh.get());
		cm->cmsg_level = IPPROTO_SCTP;
		cm->cmsg_type = SCTP_SNDRCV;
		cm->cmsg_len = CMSG_LEN(sizeof(sctp_sndrcvinfo));
		sctp_sndrcvinfo sri{};
		sri.sinfo_stream = info.stream;
		// The kernel carries the identifier unchanged, so it is put in network order here and
		// turned back in recv: 46 leaves as octets 00 00 00 2e. The stream number stays in host
		// order.
		sri.sinfo_ppid = htonl(info.ppid);
		std::memcpy(CMSG_DATA(cm), &sri, sizeof sri);
		ssize_t n;
		// Only an interrupted call is repeated. MSG_DONTWAIT makes a full send buffer return
		// EAGAIN instead of blocking, and MSG_NOSIGNAL turns a broken association into an error
		// rather than SIGPIPE.
		do
			n = ::sendmsg(fd_.get(), mh.get(), MSG_NOSIGNAL | MSG_DONTWAIT);
		while (n < 0 && errno == EINTR);
		return send_status(n, "sendmsg", err);
	}

	RecvStatus recv(unsigned char *buf, size_t cap, size_t& got, SctpRecvInfo& info, Failure& err) override
	{
		alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(sctp_sndrcvinfo)) + 64];
		MessageHeader mh(buf, cap, control, sizeof control);
		ssize_t n = ::recvmsg(fd_.get(), mh.get(), MSG_DONTWAIT);
		const RecvStatus status = recv_status(n, "recvmsg", err);
		if (status != RecvStatus::Data)
			return status;
		got = n;
		info.notification = mh->msg_flags & MSG_NOTIFICATION;
		// A message larger than cap arrives in pieces, and only the last has eor set: 10000 octets
		// read with a cap of 4096 come as 4096, 4096 and 1808. The caller must join them until
		// eor.
		info.eor = mh->msg_flags & MSG_EOR;
		// has_rcvinfo is only ever set to true here, so the caller has to pass it in as false to
		// notice a message without this record.
		for (cmsghdr *cm = CMSG_FIRSTHDR(mh.get()); cm != nullptr; cm = CMSG_NXTHDR(mh.get(), cm)) {
			if (cm->cmsg_level == IPPROTO_SCTP && cm->cmsg_type == SCTP_SNDRCV) {
				sctp_sndrcvinfo sri;
				std::memcpy(&sri, CMSG_DATA(cm), sizeof sri);
				info.has_rcvinfo = true;
				info.ppid = ntohl(sri.sinfo_ppid);
				info.stream = sri.sinfo_stream;
			}
		}
		return RecvStatus::Data;
	}

	bool local_address(SocketAddress& out) const override
	{
		return getsockname(fd_.get(), out.buffer(), out.size_buffer()) == 0;
	}

private:
	Fd fd_;
	bool association_;
};

// Creates listeners and associations whose options are all set in open(). The WakePipe arguments
// go unused because kernel sockets can be polled directly.
class KernelStack : public SctpStack {
public:
	explicit KernelStack(const PortConfig& config) : config_(config) {}

	const NotificationLayout& notifications() const override { return kLayout; }
	bool needs_wake_pipe() const override { return false; }

	std::unique_ptr<SctpSocket> listen(const SocketAddress& local, bool reuse_address,
					   const WakePipe *, Failure& err) override
	{
		Fd fd = open(local.family(), err);
		if (!fd)
			return nullptr;
		int one = 1;
		// Has to precede bind, which is where the address conflict is checked.
		if (reuse_address)
			setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
		if (::bind(fd.get(), local.get(), local.size()) < 0) {
			err = Failure::from_errno(FailureKind::Socket, "bind", errno);
			return nullptr;
		}
		if (::listen(fd.get(), 16) < 0) {
			err = Failure::from_errno(FailureKind::Socket, "listen", errno);
			return nullptr;
		}
		set_nonblocking(fd.get());
		return std::make_unique<KernelSocket>(std::move(fd), false);
	}

	std::unique_ptr<SctpSocket> connect(const SocketAddress *local, const SocketAddress& remote,
					    const WakePipe *, Failure& err) override
	{
		Fd fd = open(remote.family(), err);
		if (!fd)
			return nullptr;
		// Without a local address the kernel picks source address and port itself.
		if (local != nullptr && ::bind(fd.get(), local->get(), local->size()) < 0) {
			err = Failure::from_errno(FailureKind::Socket, "bind", errno);
			return nullptr;
		}
		// Must come before connect, which would otherwise block for as long as the kernel keeps
		// retrying and ignore connect_timeout.
		set_nonblocking(fd.get());
		if (::connect(fd.get(), remote.get(), remote.size()) < 0 && errno != EINPROGRESS) {
			err = Failure::from_errno(FailureKind::Socket, "connect", errno);
			return nullptr;
		}
		// The socket becomes writable once the handshake has ended, whether it succeeded or
		// failed. The timeout is converted to milliseconds, so the default of 10.0 gives 10000.
		pollfd p{fd.get(), POLLOUT, 0};
		int rc;
		do
			rc = poll(&p, 1, static_cast<int>(config_.connect_timeout * 1000));
		while (rc < 0 && errno == EINTR);
		if (rc == 0) {
			err = Failure::from_errno(FailureKind::Socket, "connect", ETIMEDOUT);
			return nullptr;
		}
		// Being writable does not prove success; SO_ERROR holds the actual outcome, for instance
		// ECONNREFUSED when the peer rejected the association.
		int soerr = 0;
		socklen_t len = sizeof soerr;
		getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &soerr, &len);
		if (soerr != 0) {
			err = Failure::from_errno(FailureKind::Socket, "connect", soerr);
			return nullptr;
		}
		return std::make_unique<KernelSocket>(std::move(fd), true);
	}

private:
	// Returns an empty Fd with err filled on failure, which both callers test before going on.
	Fd open(int family, Failure& err) const
	{
		Fd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_SCTP));
		if (!fd) {
			err = Failure::from_errno(FailureKind::Socket, "socket", errno);
			return fd;
		}
		// sctp_data_io_event makes the kernel attach the sctp_sndrcvinfo that recv looks for;
		// without it stream and identifier would be missing. The other three request the
		// notifications described by kLayout.
		sctp_event_subscribe ev{};
		ev.sctp_data_io_event = 1;
		ev.sctp_association_event = 1;
		ev.sctp_address_event = 1;
		ev.sctp_shutdown_event = 1;
		if (setsockopt(fd.get(), IPPROTO_SCTP, SCTP_EVENTS, &ev, sizeof ev) < 0) {
			err = Failure::from_errno(FailureKind::Socket, "setsockopt(SCTP_EVENTS)", errno);
			return Fd();
		}
		set_buffer_sizes(fd.get(), config_.socket_buffer_size);
		return fd;
	}

	// A copy, so later changes to the port's parameters do not reach an existing stack.
	PortConfig config_;
};

}

const NotificationLayout& kernel_notification_layout()
{
	return kLayout;
}

std::shared_ptr<SctpStack> make_kernel_sctp(const PortConfig& config)
{
	return std::make_shared<KernelStack>(config);
}

}
