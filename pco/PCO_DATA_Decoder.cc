// Decoder of the PCO contents (dec_PCO_DATA).
//
// The generated RAW decoder bounds a container's contents by its length
// octet but does not skip what the contents left unread, so a link-MTU
// container (0010) with a length above 2 made the next container start in
// the middle of this one. Here every container is decoded on a buffer of
// exactly its own octets, the list going on right after its length; a
// link-MTU container of any length other than 2 keeps all its octets as
// plain contents, so it never passes as a valid MTU. A container whose
// identifier is not known (a gateway of a newer release may send one)
// keeps its contents under the unknown identifier, with a warning naming
// it, and the list goes on. A length octet that claims more than is there
// is named in a warning. Everything else is the generated decoding:
// elements, errors, logs and the left-over report.

#include "PCO_Types.hh"
#include "Payload_Decoding.hh"

#include <cstdio>

namespace PCO__Types {

namespace {

const char FN[] = "dec_PCO_DATA";
const int MTU_ID = 0x0010;

// One container starting at `pos`; returns its octets, or 0 when it
// does not decode (which ends the list, as in the generated decoder).
size_t decode_element(const unsigned char* data, size_t len, size_t pos, ProtocolElement& elem)
{
	if (len - pos < 3)
		return 0;
	const int id = (data[pos] << 8) | data[pos + 1];
	const size_t declared = data[pos + 2];
	const size_t avail = std::min(declared, len - pos - 3);
	const size_t span = 3 + avail;

	char where[32];
	snprintf(where, sizeof where, "container %04X: ", id);
	if (avail < declared)
		PayloadDecoding::warn_short(FN, where, "@PCO_Types.ProtocolElement.lengthProtoID",
					    static_cast<int>(declared), static_cast<int>(avail));
	const bool known = PCO__P::is_valid_enum(id);
	if (!known || (id == MTU_ID && declared > 2)) {
		if (!known)
			TTCN_warning("%s(): %sthe identifier is not known; its %d octets of contents are kept "
				     "under an unknown identifier", FN, where, static_cast<int>(avail));
		elem.protocolID() = known ? PCO__P::PCO__P__IPv4__LINK__MTU : PCO__P::UNKNOWN_VALUE;
		elem.lengthProtoID() = static_cast<int>(declared);
		elem.u().octstr() = OCTETSTRING(static_cast<int>(avail), data + pos + 3);
		return span;
	}
	TTCN_Buffer slice(OCTETSTRING(static_cast<int>(span), data + pos));
	const int bits = elem.RAW_decode(ProtocolIDList_0_descr_, slice, static_cast<int>(span * 8),
					 ORDER_MSB, TRUE, -1, TRUE, NULL);
	if (bits < 0)
		return 0;
	return span;
}

size_t decode_pco(PCO__DATA& ret_val, const OCTETSTRING& stream)
{
	const unsigned char* data = (const unsigned char*)stream;
	const size_t len = stream.lengthof();
	size_t pos = 0;
	{
		// the configuration protocol octet, with an empty list behind it
		TTCN_Buffer head(OCTETSTRING(len ? 1 : 0, data));
		ret_val.decode(PCO__DATA_descr_, head, TTCN_EncDec::CT_RAW);
		pos = head.get_pos();
	}
	if (TTCN_EncDec::get_last_error_type() != TTCN_EncDec::ET_NONE || pos >= len)
		return pos;
	ProtocolIDList& list = ret_val.protocols();
	int n = 0;
	while (pos < len) {
		ProtocolElement elem;
		const size_t used = decode_element(data, len, pos, elem);
		if (used == 0)
			break;
		list[n++] = elem;
		pos += used;
	}
	if (n == 0) {
		TTCN_EncDec_ErrorContext ec("While RAW-decoding type '%s': ", PCO__DATA_descr_.name);
		ec.error(TTCN_EncDec::ET_INVAL_MSG, "Can not decode type '%s', because invalid message was received",
			 PCO__DATA_descr_.name);
	}
	return pos;
}

}  // namespace

PCO__DATA dec__PCO__DATA(const OCTETSTRING& stream)
{
	return PayloadDecoding::decode_stream<PCO__DATA>(FN, PCO__DATA_descr_, stream,
							 [&](PCO__DATA& p) { return decode_pco(p, stream); });
}

}  // namespace PCO__Types
