// dec_IpcpPacket: the generated RAW decoding, then a warning for every
// length field that claims more octets than are there (RAW bounds the
// options by the octets present and keeps the numbers received).

#include "IPCP_Types.hh"
#include "Payload_Decoding.hh"

#include <string>

namespace IPCP__Types {

namespace {

const char FN[] = "dec_IpcpPacket";

void check_lengths(const IpcpPacket& p, int octets)
{
	if (p.len().is_bound() && p.len() > octets)
		PayloadDecoding::warn_short(FN, "", "@IPCP_Types.IpcpPacket.len", (int)p.len(), octets);
	if (!p.options().is_bound())
		return;
	const IpcpOptionList& opts = p.options();
	for (int i = 0; i < opts.size_of(); i++) {
		const IpcpOption& o = opts[i];
		const int present = 2 + o.data().lengthof();
		if (o.len() > present) {
			std::string where = "option " + std::to_string(i + 1) + " (" +
					    IpcpConfigOptCode::enum_to_str(o.code()) + "): ";
			PayloadDecoding::warn_short(FN, where.c_str(), "@IPCP_Types.IpcpOption.len", (int)o.len(),
						    present);
		}
	}
}

}  // namespace

IpcpPacket dec__IpcpPacket(const OCTETSTRING& stream)
{
	return PayloadDecoding::decode_stream<IpcpPacket>(FN, IpcpPacket_descr_, stream, [&](IpcpPacket& p) {
		size_t used = PayloadDecoding::decode_raw(p, IpcpPacket_descr_, stream);
		check_lengths(p, stream.lengthof());
		return used;
	});
}

}  // namespace IPCP__Types
