// SCTP backend on the userspace stack (libusrsctp), raw-IP mode.
#include "SctpStack.hh"

namespace ipl4 {

std::shared_ptr<SctpStack> acquire_usrsctp(const PortConfig&, Failure& err)
{
	err = Failure::plain(FailureKind::NotSupported, "usrsctp backend not built yet");
	return nullptr;
}

}
