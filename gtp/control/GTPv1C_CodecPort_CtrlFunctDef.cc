// Bodies of the GTP-C port's socket control functions: straight to the
// transport port's own functions, on the port's provider part.
#include "GTPv1C_CodecPort_CtrlFunct.hh"
#include "IPL4asp_Control.hh"

namespace GTPv1C__CodecPort__CtrlFunct {

using GTPv1C__CodecPort::GTPC__PT;
using IPL4asp__Types::OptionList;
using Socket__API__Definitions::ProtoTuple;
using Socket__API__Definitions::Result;

// The connId in the Result is the handle that later sends, close and the user data calls have to
// name.
Result f__IPL4__listen(GTPC__PT& portRef, const CHARSTRING& locName, const INTEGER& locPort,
		       const ProtoTuple& proto, const OptionList& options)
{
	return IPL4asp__PortType::f__IPL4__PROVIDER__listen(portRef, locName, locPort, proto, options);
}

Result f__IPL4__connect(GTPC__PT& portRef, const CHARSTRING& remName, const INTEGER& remPort,
			const CHARSTRING& locName, const INTEGER& locPort, const INTEGER& connId,
			const ProtoTuple& proto, const OptionList& options)
{
	// The remote pair goes before the local pair. Both have the same types, so a swap would
	// compile unnoticed.
	return IPL4asp__PortType::f__IPL4__PROVIDER__connect(portRef, remName, remPort, locName, locPort,
							      connId, proto, options);
}

// The connId is not given out again until the port's connections are all closed at unmap, so a
// late use of it is reported as an error.
Result f__IPL4__close(GTPC__PT& portRef, const INTEGER& connId, const ProtoTuple& proto)
{
	return IPL4asp__PortType::f__IPL4__PROVIDER__close(portRef, connId, proto);
}

// The value lives in the connection itself: it starts at 0 and is gone once the connection closes.
Result f__IPL4__setUserData(GTPC__PT& portRef, const INTEGER& connId, const INTEGER& userData)
{
	return IPL4asp__PortType::f__IPL4__PROVIDER__setUserData(portRef, connId, userData);
}

Result f__IPL4__getUserData(GTPC__PT& portRef, const INTEGER& connId, INTEGER& userData)
{
	return IPL4asp__PortType::f__IPL4__PROVIDER__getUserData(portRef, connId, userData);
}

}
