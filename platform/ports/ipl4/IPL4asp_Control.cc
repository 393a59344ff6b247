/*
 * Forwards the control functions to the methods of the provider port, which do the work and build
 * the Result.
 */
#include "IPL4asp_Control.hh"

namespace IPL4asp__PortType {

using Socket__API__Definitions::ProtoTuple;
using Socket__API__Definitions::Result;

Result f__IPL4__PROVIDER__listen(IPL4asp__PT_PROVIDER& portRef, const CHARSTRING& locName,
				 const INTEGER& locPort, const ProtoTuple& proto,
				 const IPL4asp__Types::OptionList& options)
{
	return portRef.listen(locName, locPort, proto, options);
}

Result f__IPL4__PROVIDER__connect(IPL4asp__PT_PROVIDER& portRef, const CHARSTRING& remName,
				  const INTEGER& remPort, const CHARSTRING& locName,
				  const INTEGER& locPort, const INTEGER& connId,
				  const ProtoTuple& proto, const IPL4asp__Types::OptionList& options)
{
	return portRef.connect(remName, remPort, locName, locPort, connId, proto, options);
}

Result f__IPL4__PROVIDER__close(IPL4asp__PT_PROVIDER& portRef, const INTEGER& connId,
				const ProtoTuple&)
{
	// The protocol is left unnamed because connections of both kinds share one connId numbering,
	// so the number alone picks the socket.
	return portRef.close(connId);
}

Result f__IPL4__PROVIDER__setUserData(IPL4asp__PT_PROVIDER& portRef, const INTEGER& connId,
				      const INTEGER& userData)
{
	return portRef.set_user_data(connId, userData);
}

Result f__IPL4__PROVIDER__getUserData(IPL4asp__PT_PROVIDER& portRef, const INTEGER& connId,
				      INTEGER& userData)
{
	// The provider writes through the userData reference, and only when the connId is known; the
	// Result has no field for the value.
	return portRef.get_user_data(connId, userData);
}

}
