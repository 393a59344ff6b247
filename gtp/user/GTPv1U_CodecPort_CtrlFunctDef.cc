// Body of f_GTPU_listen: the transport's own listen, arguments and result
// passed through unchanged.

#include "GTPv1U_CodecPort_CtrlFunct.hh"
#include "IPL4asp_Control.hh"

namespace GTPv1U__CodecPort__CtrlFunct {

Socket__API__Definitions::Result f__GTPU__listen(GTPv1U__CodecPort::GTPU__PT& portRef,
						  const CHARSTRING& local_host, const INTEGER& local_port,
						  const Socket__API__Definitions::ProtoTuple& proto,
						  const IPL4asp__Types::OptionList& options)
{
	return IPL4asp__PortType::f__IPL4__PROVIDER__listen(portRef, local_host, local_port, proto, options);
}

} // namespace GTPv1U__CodecPort__CtrlFunct
