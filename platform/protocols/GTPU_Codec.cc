// enc_PDU_GTPU / dec_PDU_GTPU (TS 29.281): header by hand, body by RAW.
#include "GTPU_Types.hh"
#include "GTP_CodecSupport.hh"

namespace GTPU__Types {

using namespace GtpCodec;

// TS 29.281, 8.1: types below 128 have fixed lengths, those above a
// two-octet length, except the Extension Header Type List (one octet).
static IeRule gtpu_rule(uint8_t type)
{
	switch (type) {
	case 14: return {IeRule::FIXED, 2};	// Recovery
	case 16: return {IeRule::FIXED, 5};	// TEID Data I
	case 141: return {IeRule::LENGTH_FIELD, 1};
	default: break;
	}
	if (type >= 128)
		return {IeRule::LENGTH_FIELD, 2};
	return {IeRule::UNKNOWN, 0};
}

static OPTIONAL<GTP__Common__Types::GTP__ExtensionHeader__List>& ext_list(GTPU__Header__optional__part& o)
{
	return o.gTPU__extensionHeader__List();
}

static const OPTIONAL<GTP__Common__Types::GTP__ExtensionHeader__List>& ext_list_c(
	const GTPU__Header__optional__part& o)
{
	return o.gTPU__extensionHeader__List();
}

OCTETSTRING enc__PDU__GTPU(const PDU__GTPU& pdu)
{
	static const char fn[] = "enc_PDU_GTPU()";
	log_value("enc_PDU_GTPU(): Encoding @GTPU_Types.PDU_GTPU: ", pdu);
	TTCN_EncDec_ErrorContext ec("While encoding type '@GTPU_Types.PDU_GTPU': ");
	if (!pdu.is_bound()) {
		TTCN_EncDec_ErrorContext::error(TTCN_EncDec::ET_UNBOUND, "Encoding an unbound value.");
		return OCTETSTRING(0, nullptr);
	}
	TTCN_Buffer body;
	pdu.gtpu__IEs().encode(GTPU__IEs_descr_, body, TTCN_EncDec::CT_RAW);
	const OCTETSTRING& mt = pdu.messageType();
	if (mt.lengthof() != 1) {
		TTCN_EncDec_ErrorContext::error(TTCN_EncDec::ET_LEN_ERR, "messageType must be one octet");
		return OCTETSTRING(0, nullptr);
	}
	OCTETSTRING out = build_message(fn, header_out(pdu, mt[0].get_octet(), ext_list_c),
					body.get_data(), body.get_len());
	log_value("enc_PDU_GTPU(): Stream after encoding: ", out);
	return out;
}

PDU__GTPU dec__PDU__GTPU(const OCTETSTRING& stream)
{
	static const char fn[] = "dec_PDU_GTPU()";
	log_value("dec_PDU_GTPU(): Stream before decoding: ", stream);
	TTCN_EncDec_ErrorContext ec("While decoding type '@GTPU_Types.PDU_GTPU': ");
	PDU__GTPU pdu;
	const unsigned char* p = stream;
	ParsedHeader h;
	if (!parse_header(fn, p, stream.lengthof(), h))
		return pdu;
	set_header(pdu, h, ext_list);

	const unsigned char* body = p + h.body_begin;
	size_t len = h.body_end - h.body_begin;
	GTPU__IEs ies;
	auto try_decode = [&](const unsigned char* d, size_t l) {
		TTCN_Buffer buf(OCTETSTRING(1, &h.type));
		buf.put_s(l, d);
		GTPU__Body b;
		int bits = raw_decode_quiet(b, GTPU__Body_descr_, buf);
		if (bits < 8)
			return -1;
		ies = b.gtpu__IEs();
		return bits - 8;
	};
	std::vector<uint8_t> skipped;
	if (decode_tolerant(body, len, gtpu_rule, try_decode, skipped)) {
		log_skipped(fn, skipped);
		pdu.gtpu__IEs() = ies;
	} else {
		pdu.gtpu__IEs().unknown__IEs() = OCTETSTRING(static_cast<int>(len), body);
	}
	log_value("dec_PDU_GTPU(): Decoded @GTPU_Types.PDU_GTPU: ", pdu);
	return pdu;
}

}  // namespace GTPU__Types
