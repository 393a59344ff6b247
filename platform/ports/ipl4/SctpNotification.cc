/*
 * Turns the raw bytes of an SCTP notification into a PortEvent. The leading type field picks one
 * of three kinds. A NotificationLayout supplies the type numbers, offsets, minimum sizes and state
 * constants, so the same code serves stacks that number them differently. assoc_change can also be
 * called without any bytes, for an association that is ended locally.
 */
#include "SctpNotification.hh"

#include <cstdint>
#include <cstring>

namespace ipl4 {

using namespace Socket__API__Definitions;

namespace {

// Copies through memcpy because buf + off need not be aligned for T. Nothing is bounds-checked
// here: the caller compares len with the layout first.
template <typename T> T read_at(const unsigned char *buf, size_t off)
{
	T v;
	std::memcpy(&v, buf + off, sizeof v);
	return v;
}

SAC__STATE::enum_type sac_state(int s, const NotificationLayout& l)
{
	// The constants come from the layout at run time, so they cannot be case labels. A state that
	// matches none is still reported, as unknown.
	if (s == l.comm_up) return SAC__STATE::SCTP__COMM__UP;
	if (s == l.comm_lost) return SAC__STATE::SCTP__COMM__LOST;
	if (s == l.restart) return SAC__STATE::SCTP__RESTART;
	if (s == l.shutdown_comp) return SAC__STATE::SCTP__SHUTDOWN__COMP;
	if (s == l.cant_str_assoc) return SAC__STATE::SCTP__CANT__STR__ASSOC;
	return SAC__STATE::SCTP__UNKNOWN__SAC__STATE;
}

SPC__STATE::enum_type spc_state(int s, const NotificationLayout& l)
{
	if (s == l.addr_available) return SPC__STATE::SCTP__ADDR__AVAILABLE;
	if (s == l.addr_unreachable) return SPC__STATE::SCTP__ADDR__UNREACHABLE;
	if (s == l.addr_removed) return SPC__STATE::SCTP__ADDR__REMOVED;
	if (s == l.addr_added) return SPC__STATE::SCTP__ADDR__ADDED;
	if (s == l.addr_made_prim) return SPC__STATE::SCTP__ADDR__MADE__PRIM;
	if (s == l.addr_confirmed) return SPC__STATE::SCTP__ADDR__CONFIRMED;
	return SPC__STATE::SCTP__UNKNOWN__SPC__STATE;
}

}

PortEvent assoc_change(int conn_id, SAC__STATE::enum_type state)
{
	PortEvent event;
	SctpAssocChange& ac = event.sctpEvent().sctpAssocChange();
	ac.clientId() = conn_id;
	SctpTuple& t = ac.proto().sctp();
	// Omitted explicitly: an optional field left unassigned would be unbound, which is not the
	// same as absent.
	t.sinfo__stream() = OMIT_VALUE;
	t.sinfo__ppid() = OMIT_VALUE;
	t.remSocks() = OMIT_VALUE;
	t.assocId() = OMIT_VALUE;
	ac.sac__state() = state;
	return event;
}

// event is written only on the paths that return true.
bool map_notification(const unsigned char *buf, size_t len, const NotificationLayout& layout,
		      int conn_id, PortEvent& event)
{
	// every notification starts with type (16 bits), flags (16), length (32)
	if (len < 8)
		return false;
	const uint16_t type = read_at<uint16_t>(buf, 0);
	if (type == layout.assoc_change) {
		// The size need only reach the end of the state field; for usrsctp it is the state's
		// offset plus 2, the width read below.
		if (len < layout.sac_size)
			return false;
		event = assoc_change(conn_id, sac_state(read_at<uint16_t>(buf, layout.sac_state_offset), layout));
		return true;
	}
	if (type == layout.peer_addr_change) {
		if (len < layout.spc_size)
			return false;
		SctpPeerAddrChange& pc = event.sctpEvent().sctpPeerAddrChange();
		pc.clientId() = conn_id;
		// This state is 32 bits wide, against 16 for an association change.
		pc.spc__state() = spc_state(read_at<int32_t>(buf, layout.spc_state_offset), layout);
		return true;
	}
	if (type == layout.shutdown_event) {
		if (len < layout.sse_size)
			return false;
		event.sctpEvent().sctpShutDownEvent().clientId() = conn_id;
		return true;
	}
	return false;
}

}
