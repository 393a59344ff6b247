// An SCTP association, connected or accepted. Sends never wait for the
// peer: what the stack cannot take yet waits in the queue, leaves as the
// peer takes it, and a peer that takes nothing for send_timeout loses the
// association.
#include "Connection.hh"

#include <cerrno>

#include "SctpNotification.hh"

namespace ipl4 {

using namespace Socket__API__Definitions;
using namespace IPL4asp__Types;

namespace {

// messages handed up per readiness event; the rest wait for the next one
constexpr int kReceiveBudget = 64;
// a Diameter message is at most 2^24 octets
constexpr size_t kSctpMessageMax = (16u << 20) + 4096;

}

SctpAssociation::SctpAssociation(Host& host, std::unique_ptr<SctpSocket> socket,
				 const SocketAddress& remote)
	: Connection(host), socket_(std::move(socket)), remote_(remote), queue_(host.config().send_timeout)
{
	socket_->local_address(local_);
}

Served SctpAssociation::readable()
{
	// the user port may close us while a message goes up: keep only locals then
	Host& host = host_;
	const int conn_id = id_;
	std::vector<unsigned char>& buf = host.scratch();
	for (int i = 0; i < kReceiveBudget; i++) {
		size_t got = 0;
		SctpRecvInfo info;
		Failure err;
		switch (socket_->recv(buf.data(), buf.size(), got, info, err)) {
		case RecvStatus::WouldBlock:
			return Served::Done;
		case RecvStatus::Closed:
			return Served::Closed;
		case RecvStatus::Error:
			if (err.os_code != ECONNRESET && err.os_code != ENOTCONN)
				host.log_failure("receive", "on association " + std::to_string(conn_id), err);
			return Served::Closed;
		case RecvStatus::Data:
			break;
		}
		if (info.notification) {
			notification_.insert(notification_.end(), buf.begin(), buf.begin() + got);
			if (!info.eor)
				continue;
			std::vector<unsigned char> n;
			n.swap(notification_);
			PortEvent ev;
			if (map_notification(n.data(), n.size(), host.notifications(), conn_id, ev)) {
				host.debug("association %d: notification", conn_id);
				host.deliver(ev);
				if (!host.alive(conn_id))
					return Served::Closed;
			}
			continue;
		}
		if (!discarding_ && message_.size() + got > kSctpMessageMax) {
			TTCN_warning("%s: message on association %d longer than %zu octets: dropped",
				     host.port_name(), conn_id, kSctpMessageMax);
			discarding_ = true;
			message_.clear();
			message_.shrink_to_fit();
		}
		if (!discarding_)
			message_.insert(message_.end(), buf.begin(), buf.begin() + got);
		if (!info.eor)
			continue;
		if (discarding_) {
			discarding_ = false;
			continue;
		}
		std::vector<unsigned char> m;
		m.swap(message_);
		ProtoTuple proto;
		SctpTuple& t = proto.sctp();
		t.sinfo__stream() = info.stream;
		INTEGER ppid;
		ppid.set_long_long_val(info.ppid);
		t.sinfo__ppid() = ppid;
		t.remSocks() = OMIT_VALUE;
		t.assocId() = OMIT_VALUE;
		ASP__RecvFrom asp(conn_id, remote_.host().c_str(), remote_.port(), local_.host().c_str(),
				  local_.port(), proto, user_data, OCTETSTRING((int)m.size(), m.data()));
		host.debug("received %zu octets on association %d, ppid %u, stream %u", m.size(), conn_id,
			   info.ppid, info.stream);
		host.deliver(asp);
		if (!host.alive(conn_id))
			return Served::Closed;
	}
	return Served::More;
}

SendStatus SctpAssociation::transmit(const unsigned char *data, size_t len, const SctpSendInfo& info)
{
	Failure err;
	const SendStatus status = socket_->send(data, len, info, err);
	if (status == SendStatus::Failed)
		TTCN_warning("%s: sending %d octets on association %d failed: %s%s%s", host_.port_name(),
			     (int)len, id_, err.what.c_str(), err.what.empty() ? "" : ": ", err.text.c_str());
	else if (status == SendStatus::Sent)
		host_.debug("sent %d octets on association %d, ppid %u, stream %u", (int)len, id_,
			    info.ppid, info.stream);
	return status;
}

void SctpAssociation::send_message(const OCTETSTRING& msg, const OPTIONAL<ProtoTuple>& proto)
{
	SctpSendInfo info;
	if (proto.ispresent() && ((const ProtoTuple&)proto).get_selection() == ProtoTuple::ALT_sctp) {
		const SctpTuple& t = ((const ProtoTuple&)proto).sctp();
		if (t.sinfo__ppid().ispresent()) {
			const long long ppid = ((const INTEGER&)t.sinfo__ppid()).get_long_long_val();
			if (ppid < 0 || ppid > 0xffffffffLL)
				TTCN_error("%s: sinfo_ppid %lld out of range", host_.port_name(), ppid);
			info.ppid = static_cast<uint32_t>(ppid);
		}
		if (t.sinfo__stream().ispresent()) {
			const long long stream = ((const INTEGER&)t.sinfo__stream()).get_long_long_val();
			if (stream < 0 || stream > 0xffff)
				TTCN_error("%s: sinfo_stream %lld out of range", host_.port_name(), stream);
			info.stream = static_cast<uint16_t>(stream);
		}
	}
	const unsigned char *data = (const unsigned char *)msg;
	const size_t len = msg.lengthof();
	// messages leave in the order they were sent: behind a queue, a new one waits too
	if (queue_.empty() && transmit(data, len, info) != SendStatus::WouldBlock)
		return;
	const bool was_empty = queue_.empty();
	queue_.push(Message{std::vector<unsigned char>(data, data + len), info}, Clock::now());
	host_.debug("association %d: %zu octets queued, %zu waiting", id_, len, queue_.size());
	if (was_empty)
		host_.wants_write(fd(), true);
}

bool SctpAssociation::drain(Clock::time_point now)
{
	if (queue_.drain([this](Message& m) { return transmit(m.data.data(), m.data.size(), m.info); }, now) ==
	    SendStatus::WouldBlock)
		return false;
	host_.wants_write(fd(), false);
	return true;
}

Served SctpAssociation::flush(Clock::time_point now)
{
	if (drain(now) || !queue_.stalled(now))
		return Served::Done;
	TTCN_warning("%s: association %d: a message has waited longer than %g s for the peer: "
		     "aborting the association (%zu messages, %zu octets unsent)", host_.port_name(), id_,
		     queue_.bound(), queue_.size(), queue_.octets());
	queue_.clear();
	host_.wants_write(fd(), false);
	// the user learns it as from the stack when an association is lost
	host_.deliver(assoc_change(id_, SAC__STATE::SCTP__COMM__LOST));
	return Served::Closed;
}

void SctpAssociation::send_to(const ASP__SendTo& asp)
{
	send_message(asp.msg(), asp.proto());
}

void SctpAssociation::send(const ASP__Send& asp)
{
	send_message(asp.msg(), asp.proto());
}

void SctpAssociation::close()
{
	// what the stack takes now still goes out before the SHUTDOWN
	if (!drain(Clock::now())) {
		TTCN_warning("%s: association %d closed with %zu messages (%zu octets) the peer has not "
			     "taken: dropped", host_.port_name(), id_, queue_.size(), queue_.octets());
		queue_.clear();
		host_.wants_write(fd(), false);
	}
	// unread data would turn the SHUTDOWN into an ABORT: it goes unread
	std::vector<unsigned char>& buf = host_.scratch();
	size_t got;
	SctpRecvInfo info;
	Failure err;
	while (socket_->recv(buf.data(), buf.size(), got, info, err) == RecvStatus::Data) {
	}
	socket_->close_gracefully();
}

}
