// Socket functions of the transport port, for the bodies of the codec
// ports' control functions (f_IPL4_listen and friends). Each takes the
// provider part of the codec port; a codec port converts to it implicitly.
//
// A Result holds connId exactly on success; on failure errorCode,
// os_error_code (errno, when there is one) and os_error_text. For listen and
// connect that text is the line the port logs, call, address and the
// system's text ("listen on 127.0.0.1:2123 (udp) failed: bind: Address
// already in use"), for a reason that names the cause.
#ifndef IPL4asp_CONTROL_HH
#define IPL4asp_CONTROL_HH

#include "IPL4asp_PT.hh"

namespace IPL4asp__PortType {

// Binds locName:locPort (UDP) or listens there (SCTP). An empty locName
// binds every IPv4 address. For SCTP every accepted association is
// reported as a PortEvent connOpened with a connId of its own.
Socket__API__Definitions::Result f__IPL4__PROVIDER__listen(
	IPL4asp__PT_PROVIDER& portRef, const CHARSTRING& locName, const INTEGER& locPort,
	const Socket__API__Definitions::ProtoTuple& proto, const IPL4asp__Types::OptionList& options);

// SCTP: opens an association from locName:locPort (locPort -1 or 0: any)
// and returns once it is up. UDP: a socket that sends to remName:remPort
// with ASP_Send; connId of an existing UDP socket connects that one, -1
// opens a new one.
Socket__API__Definitions::Result f__IPL4__PROVIDER__connect(
	IPL4asp__PT_PROVIDER& portRef, const CHARSTRING& remName, const INTEGER& remPort,
	const CHARSTRING& locName, const INTEGER& locPort, const INTEGER& connId,
	const Socket__API__Definitions::ProtoTuple& proto, const IPL4asp__Types::OptionList& options);

Socket__API__Definitions::Result f__IPL4__PROVIDER__close(
	IPL4asp__PT_PROVIDER& portRef, const INTEGER& connId,
	const Socket__API__Definitions::ProtoTuple& proto);

// the user data comes back in the userData field of ASP_RecvFrom
Socket__API__Definitions::Result f__IPL4__PROVIDER__setUserData(
	IPL4asp__PT_PROVIDER& portRef, const INTEGER& connId, const INTEGER& userData);

Socket__API__Definitions::Result f__IPL4__PROVIDER__getUserData(
	IPL4asp__PT_PROVIDER& portRef, const INTEGER& connId, INTEGER& userData);

}

#endif
