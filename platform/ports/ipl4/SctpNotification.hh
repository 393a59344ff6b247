// RFC 6458 notifications as PortEvents, for both SCTP backends.
#ifndef IPL4_SCTP_NOTIFICATION_HH
#define IPL4_SCTP_NOTIFICATION_HH

#include <cstddef>

#include "SctpStack.hh"
#include "Socket_API_Definitions.hh"

namespace ipl4 {

// false for a notification the port does not report or one too short to
// read; conn_id becomes the event's clientId
bool map_notification(const unsigned char *buf, size_t len, const NotificationLayout& layout,
		      int conn_id, Socket__API__Definitions::PortEvent& event);

// an association change as the stack reports it, for one the port ends itself
Socket__API__Definitions::PortEvent assoc_change(int conn_id, Socket__API__Definitions::SAC__STATE::enum_type state);

}

#endif
