// Bodies of Transport_Ctrl: straight to the transport port's functions.
#include "IPL4asp_Control.hh"
#include "Transport_Ctrl.hh"

namespace Transport__Ctrl {

using namespace IPL4asp__PortType;
using Socket__API__Definitions::ProtoTuple;
using Socket__API__Definitions::Result;

// Passes each call with its arguments unchanged to the matching provider function of the port and
// returns that function's Result as it is, so errors are left for the caller to check. Nothing is
// kept between calls: the port, and where one is given the connection id, select what is acted on.
Result f__tp__listen(IPL4asp__PT& pt, const CHARSTRING& host, const INTEGER& portnr,
		     const ProtoTuple& proto, const IPL4asp__Types::OptionList& options)
{
	return f__IPL4__PROVIDER__listen(pt, host, portnr, proto, options);
}

Result f__tp__connect(IPL4asp__PT& pt, const CHARSTRING& rem_host, const INTEGER& rem_port,
		      const CHARSTRING& loc_host, const INTEGER& loc_port, const INTEGER& conn_id,
		      const ProtoTuple& proto, const IPL4asp__Types::OptionList& options)
{
	return f__IPL4__PROVIDER__connect(pt, rem_host, rem_port, loc_host, loc_port, conn_id, proto,
					  options);
}

Result f__tp__close(IPL4asp__PT& pt, const INTEGER& conn_id, const ProtoTuple& proto)
{
	return f__IPL4__PROVIDER__close(pt, conn_id, proto);
}

Result f__tp__setUserData(IPL4asp__PT& pt, const INTEGER& conn_id, const INTEGER& user_data)
{
	return f__IPL4__PROVIDER__setUserData(pt, conn_id, user_data);
}

// The value comes back through the user_data reference; the Result returned is separate from it.
Result f__tp__getUserData(IPL4asp__PT& pt, const INTEGER& conn_id, INTEGER& user_data)
{
	return f__IPL4__PROVIDER__getUserData(pt, conn_id, user_data);
}

}
