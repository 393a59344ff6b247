// dec_PapPacket: the generated RAW decoding, then a warning for every
// length field that claims more octets than the packet holds (RAW bounds
// the fields by the octets present and keeps the number received).

#include "PAP_Types.hh"
#include "Payload_Decoding.hh"

namespace PAP__Types {

namespace {

const char FN[] = "dec_PapPacket";

void check_string(const char* field, const INTEGER& claimed, int present)
{
	if (claimed.is_bound() && claimed > present)
		PayloadDecoding::warn_short(FN, "", field, (int)claimed, present);
}

void check_lengths(const PapPacket& p, int octets)
{
	if (p.len().is_bound() && p.len() > octets)
		PayloadDecoding::warn_short(FN, "", "@PAP_Types.PapPacket.len", (int)p.len(), octets);
	if (!p.payload().is_bound())
		return;
	const PapPayloadUnion& u = p.payload();
	if (u.get_selection() == PapPayloadUnion::ALT_req) {
		const PapAuthReq& r = u.req();
		check_string("@PAP_Types.PapAuthReq.peer_id_len", r.peer__id__len(), r.peer__id().lengthof());
		if (r.passwd().is_bound())
			check_string("@PAP_Types.PapAuthReq.passwd_len", r.passwd__len(), r.passwd().lengthof());
	} else {
		const PapAuthResp& a = u.get_selection() == PapPayloadUnion::ALT_ack ? u.ack() : u.nak();
		if (a.msg().is_bound())
			check_string("@PAP_Types.PapAuthResp.msg_len", a.msg__len(), a.msg().lengthof());
	}
}

}  // namespace

PapPacket dec__PapPacket(const OCTETSTRING& stream)
{
	return PayloadDecoding::decode_stream<PapPacket>(FN, PapPacket_descr_, stream, [&](PapPacket& p) {
		size_t used = PayloadDecoding::decode_raw(p, PapPacket_descr_, stream);
		check_lengths(p, stream.lengthof());
		return used;
	});
}

}  // namespace PAP__Types
