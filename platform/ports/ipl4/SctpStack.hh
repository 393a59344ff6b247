// The SCTP backends behind the transport port: the kernel's SCTP sockets
// and the userspace stack. Both speak one-to-one style sockets; the port
// above them sees only this interface.
#ifndef IPL4_SCTP_STACK_HH
#define IPL4_SCTP_STACK_HH

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Failure.hh"
#include "PortConfig.hh"
#include "SendQueue.hh"
#include "SocketAddress.hh"
#include "WakePipe.hh"

namespace ipl4 {

struct SctpSendInfo {
	uint32_t ppid = 0;     // host order; the backend puts it on the wire
	uint16_t stream = 0;
};

struct SctpRecvInfo {
	bool notification = false;
	bool eor = false;
	bool has_rcvinfo = false;
	uint32_t ppid = 0;     // host order
	uint16_t stream = 0;
};

enum class RecvStatus { Data, WouldBlock, Closed, Error };

// The layout says where a backend's RFC 6458 notifications keep what the port reads.
struct NotificationLayout {
	uint16_t assoc_change, peer_addr_change, shutdown_event;
	size_t sac_state_offset, spc_state_offset;
	size_t sac_size, spc_size, sse_size;
	// sac_state values in the order of SAC_STATE
	int comm_up, comm_lost, restart, shutdown_comp, cant_str_assoc;
	// spc_state values in the order of SPC_STATE
	int addr_available, addr_unreachable, addr_removed, addr_added, addr_made_prim, addr_confirmed;
};

class SctpSocket {
public:
	// an association is aborted unless shut down gracefully before
	virtual ~SctpSocket() = default;
	// the destructor then ends the association with SHUTDOWN, in the background
	void close_gracefully() { graceful_ = true; }
	// descriptor to watch, or -1 when the stack wakes the port instead
	virtual int fd() const = 0;
	// nullptr with err.os_code EAGAIN when nothing is waiting
	virtual std::unique_ptr<SctpSocket> accept(SocketAddress& peer, Failure& err) = 0;
	// never waits: WouldBlock when the send buffer has no room for the
	// whole message yet (the stack wakes the port once it has)
	virtual SendStatus send(const unsigned char *data, size_t len, const SctpSendInfo& info, Failure& err) = 0;
	virtual RecvStatus recv(unsigned char *buf, size_t cap, size_t& got, SctpRecvInfo& info, Failure& err) = 0;
	virtual bool local_address(SocketAddress& out) const = 0;

protected:
	bool graceful_ = false;
};

class SctpStack {
public:
	virtual ~SctpStack() = default;
	virtual const NotificationLayout& notifications() const = 0;
	// wake is told whenever a socket made here may have become readable
	virtual std::unique_ptr<SctpSocket> listen(const SocketAddress& local, bool reuse_address,
						  const WakePipe *wake, Failure& err) = 0;
	// blocks until the association is up, failed or timed out; local may be
	// null (let the stack choose)
	virtual std::unique_ptr<SctpSocket> connect(const SocketAddress *local, const SocketAddress& remote,
						   const WakePipe *wake, Failure& err) = 0;
	virtual bool needs_wake_pipe() const = 0;
};

std::shared_ptr<SctpStack> make_kernel_sctp(const PortConfig& config);
const NotificationLayout& kernel_notification_layout();
// The userspace stack is one per process: the first caller starts it, the
// last holder's release stops it.
std::shared_ptr<SctpStack> acquire_usrsctp(const PortConfig& config, Failure& err);
const NotificationLayout& usrsctp_notification_layout();

}

#endif
