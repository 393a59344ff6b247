// Bodies of the Diameter port's socket control functions: the transport's
// own functions, arguments and results passed through unchanged.

#include "DIAMETER_CodecPort_CtrlFunct.hh"
#include "IPL4asp_Control.hh"

namespace DIAMETER__CodecPort__CtrlFunct {

using DIAMETER__CodecPort::DIAMETER__CODEC__PT;
using Socket__API__Definitions::ProtoTuple;
using Socket__API__Definitions::Result;

// A socket that cannot be opened is reported in the Result and does not end the test case, so the
// caller has to look at errorCode before using connId.
Result f__IPL4__listen(DIAMETER__CODEC__PT& portRef, const CHARSTRING& locName, const INTEGER& locPort,
		       const ProtoTuple& proto, const IPL4asp__Types::OptionList& options)
{
	return IPL4asp__PortType::f__IPL4__PROVIDER__listen(portRef, locName, locPort, proto, options);
}

// With UDP a connId above 0 points that existing socket at the new peer: locName and locPort are
// not bound then. Otherwise a new connection with a connId of its own is made.
Result f__IPL4__connect(DIAMETER__CODEC__PT& portRef, const CHARSTRING& remName, const INTEGER& remPort,
			const CHARSTRING& locName, const INTEGER& locPort, const INTEGER& connId,
			const ProtoTuple& proto, const IPL4asp__Types::OptionList& options)
{
	return IPL4asp__PortType::f__IPL4__PROVIDER__connect(portRef, remName, remPort, locName, locPort,
							     connId, proto, options);
}

// The transport finds the socket by id alone; proto plays no part in the choice.
Result f__IPL4__close(DIAMETER__CODEC__PT& portRef, const INTEGER& id, const ProtoTuple& proto)
{
	return IPL4asp__PortType::f__IPL4__PROVIDER__close(portRef, id, proto);
}

Result f__IPL4__setUserData(DIAMETER__CODEC__PT& portRef, const INTEGER& id, const INTEGER& userData)
{
	return IPL4asp__PortType::f__IPL4__PROVIDER__setUserData(portRef, id, userData);
}

// userData is written only on success; for an unknown id it keeps its former value.
Result f__IPL4__getUserData(DIAMETER__CODEC__PT& portRef, const INTEGER& id, INTEGER& userData)
{
	return IPL4asp__PortType::f__IPL4__PROVIDER__getUserData(portRef, id, userData);
}

} // namespace DIAMETER__CodecPort__CtrlFunct
