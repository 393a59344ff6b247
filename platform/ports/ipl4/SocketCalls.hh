// What the socket paths of the transport port share: a message header
// over one buffer, and what the result of a send or receive means.
#ifndef IPL4_SOCKET_CALLS_HH
#define IPL4_SOCKET_CALLS_HH

#include <cerrno>
#include <cstddef>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>

#include "Failure.hh"
#include "SctpStack.hh"
#include "SendQueue.hh"

namespace ipl4 {

// A msghdr over one buffer and a control area. It points at its own
// iovec, so it stays where it was made.
class MessageHeader {
public:
	MessageHeader(void *data, size_t len, void *control, size_t control_len) : iov_{data, len}
	{
		mh_.msg_iov = &iov_;
		mh_.msg_iovlen = 1;
		mh_.msg_control = control;
		mh_.msg_controllen = control_len;
	}
	MessageHeader(const MessageHeader&) = delete;
	MessageHeader& operator=(const MessageHeader&) = delete;

	msghdr *get() { return &mh_; }
	msghdr *operator->() { return &mh_; }

private:
	iovec iov_;
	msghdr mh_{};
};

// Nothing to read yet: the call is tried again on the next readiness.
inline bool receive_would_block(int err)
{
	return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

// What the result n of a send call means; errno holds the cause when n < 0.
inline SendStatus send_status(ssize_t n, const char *call, Failure& err)
{
	if (n >= 0)
		return SendStatus::Sent;
	if (errno == EAGAIN || errno == EWOULDBLOCK)
		return SendStatus::WouldBlock;
	err = Failure::from_errno(FailureKind::Socket, call, errno);
	return SendStatus::Failed;
}

// What the result n of a receive call means; errno holds the cause when n < 0.
inline RecvStatus recv_status(ssize_t n, const char *call, Failure& err)
{
	if (n < 0) {
		if (receive_would_block(errno))
			return RecvStatus::WouldBlock;
		err = Failure::from_errno(FailureKind::Socket, call, errno);
		return RecvStatus::Error;
	}
	return n == 0 ? RecvStatus::Closed : RecvStatus::Data;
}

}

#endif
