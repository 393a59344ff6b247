// Native part of dec_PDU_BSSGP: the warnings it gives about elements
// that a peer sent malformed.

#include "BSSGP_Types.hh"

namespace BSSGP__Types {

void f__BSSGP__warning(const CHARSTRING& text)
{
	TTCN_warning("%s", static_cast<const char*>(text));
}

}  // namespace BSSGP__Types
