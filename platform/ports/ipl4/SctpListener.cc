// A listening SCTP socket: each association it accepts becomes a
// connection of its own, announced with connOpened.
#include "Connection.hh"

#include <cerrno>

namespace ipl4 {

using namespace Socket__API__Definitions;
using namespace IPL4asp__Types;

namespace {

constexpr int kAcceptBudget = 64;

}

SctpListener::SctpListener(Host& host, std::unique_ptr<SctpSocket> socket)
	: Connection(host), socket_(std::move(socket))
{
}

Served SctpListener::readable()
{
	// the user port may close us while a message goes up: keep only locals then
	Host& host = host_;
	const int listener_id = id_;
	for (int i = 0; i < kAcceptBudget; i++) {
		SocketAddress peer;
		Failure err;
		std::unique_ptr<SctpSocket> s = socket_->accept(peer, err);
		if (!s) {
			if (err.os_code != EAGAIN && err.os_code != EWOULDBLOCK)
				host.log_failure("accept", "on connection " + std::to_string(listener_id), err);
			return Served::Done;
		}
		auto assoc = std::make_unique<SctpAssociation>(host_, std::move(s), peer);
		assoc->user_data = user_data;
		const int id = host.adopt(std::move(assoc));
		host.debug("association %d accepted on connection %d from %s:%d", id, listener_id,
			    peer.host().c_str(), peer.port());
		// queued before anything the association brings
		PortEvent ev;
		ev.connOpened().connId() = id;
		host.deliver(ev);
		// the association may already hold data; it is served on the next wake
		host.rewake();
		if (!host.alive(listener_id))
			return Served::Closed;
	}
	return Served::More;
}

void SctpListener::refuse_send() const
{
	TTCN_error("%s: cannot send on listening SCTP connection %d; send on the connId of "
		   "an accepted association", host_.port_name(), id_);
}

void SctpListener::send_to(const ASP__SendTo&)
{
	refuse_send();
}

void SctpListener::send(const ASP__Send&)
{
	refuse_send();
}

}
