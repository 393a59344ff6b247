// Decoder of the PCO contents (dec_PCO_DATA).
//
// The generated RAW decoder bounds a container's contents by its length
// octet but does not skip what the contents left unread, so a link-MTU
// container (0010) with a length above 2 made the next container start in
// the middle of this one. Here every container is decoded on a buffer of
// exactly its own octets, the list going on right after its length; a
// link-MTU container of any length other than 2 keeps all its octets as
// plain contents, so it never passes as a valid MTU. Everything else is
// the generated decoding: elements, errors, logs and the left-over report.

#include "PCO_Types.hh"

namespace PCO__Types {

namespace {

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

	if (id == MTU_ID && declared > 2) {
		elem.protocolID() = PCO__P::PCO__P__IPv4__LINK__MTU;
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

} // namespace

PCO__DATA dec__PCO__DATA(const OCTETSTRING& stream)
{
	if (TTCN_Logger::log_this_event(TTCN_Logger::DEBUG_ENCDEC)) {
		TTCN_Logger::begin_event(TTCN_Logger::DEBUG_ENCDEC);
		TTCN_Logger::log_event_str("dec_PCO_DATA(): Stream before decoding: ");
		stream.log();
		TTCN_Logger::end_event();
	}
	TTCN_EncDec::set_error_behavior(TTCN_EncDec::ET_ALL, TTCN_EncDec::EB_DEFAULT);
	TTCN_EncDec::clear_error();

	const unsigned char* data = (const unsigned char*)stream;
	const size_t len = stream.lengthof();
	PCO__DATA ret_val;
	size_t pos = 0;
	{
		// the configuration protocol octet, with an empty list behind it
		TTCN_Buffer head(OCTETSTRING(len ? 1 : 0, data));
		ret_val.decode(PCO__DATA_descr_, head, TTCN_EncDec::CT_RAW);
		pos = head.get_pos();
	}
	if (TTCN_EncDec::get_last_error_type() == TTCN_EncDec::ET_NONE && pos < len) {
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
			ec.error(TTCN_EncDec::ET_INVAL_MSG,
				 "Can not decode type '%s', because invalid message was received",
				 PCO__DATA_descr_.name);
		}
	}

	if (TTCN_Logger::log_this_event(TTCN_Logger::DEBUG_ENCDEC)) {
		TTCN_Logger::begin_event(TTCN_Logger::DEBUG_ENCDEC);
		TTCN_Logger::log_event_str("dec_PCO_DATA(): Decoded @PCO_Types.PCO_DATA: ");
		ret_val.log();
		TTCN_Logger::end_event();
	}
	if (TTCN_EncDec::get_last_error_type() == TTCN_EncDec::ET_NONE && pos < len) {
		OCTETSTRING rest(static_cast<int>(len - pos), data + pos);
		TTCN_Logger::begin_event_log2str();
		rest.log();
		CHARSTRING remaining_stream = TTCN_Logger::end_event_log2str();
		TTCN_EncDec_ErrorContext::error(TTCN_EncDec::ET_EXTRA_DATA,
			"dec_PCO_DATA(): Data remained at the end of the stream after successful decoding: %s",
			(const char*)remaining_stream);
	}
	return ret_val;
}

} // namespace PCO__Types
