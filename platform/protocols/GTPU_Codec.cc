// enc_PDU_GTPU / dec_PDU_GTPU (TS 29.281): header by hand, body by RAW.
#include "GTPU_Types.hh"
#include "GTP_CodecSupport.hh"

namespace GTPU__Types {

using namespace GtpCodec;

// The elements of TS 29.281, 8
enum : uint8_t {
	RECOVERY = 14,
	TEID_DATA_I = 16,
	GSN_ADDRESS = 133,
	EXT_HEADER_TYPE_LIST = 141,
	PRIVATE_EXTENSION = 255
};

// Types below 128 have fixed lengths, those above a two-octet length,
// except the Extension Header Type List (one octet). A message holds each
// element at most once, and of the elements GTP-U knows only.
static IeRule gtpu_rule(uint8_t type)
{
	switch (type) {
	case RECOVERY: return {IeRule::FIXED, 2, 1};
	case TEID_DATA_I: return {IeRule::FIXED, 5, 1};
	case EXT_HEADER_TYPE_LIST: return {IeRule::LENGTH_FIELD, 1, 1};
	case GSN_ADDRESS:
	case PRIVATE_EXTENSION: return {IeRule::LENGTH_FIELD, 2, 1};
	default: break;
	}
	if (type >= 128)
		return {IeRule::LENGTH_FIELD, 2, 0};
	return {IeRule::UNKNOWN, 0, 0};
}

// RAW checks the type of the optional private extension only; the
// mandatory elements are checked here, so that an element of another
// type is never taken for one of them.
static bool types_right(const GTPU__IEs& ies)
{
	switch (ies.get_selection()) {
	case GTPU__IEs::ALT_echoResponse__IEs:
		return type_is(ies.echoResponse__IEs().recovery__gtpu().type__gtpu(), RECOVERY);
	case GTPU__IEs::ALT_errorIndication__IEs:
		return type_is(ies.errorIndication__IEs().teidDataI__gtpu().type__gtpu(), TEID_DATA_I) &&
		       type_is(ies.errorIndication__IEs().gSNAddress__gtpu().type__gtpu(), GSN_ADDRESS);
	case GTPU__IEs::ALT_supportedExtensionHeadersNotification__IEs:
		return type_is(ies.supportedExtensionHeadersNotification__IEs().extensionHeaderTypeList__gtpu()
				  .type__gtpu(), EXT_HEADER_TYPE_LIST);
	default:
		return true;
	}
}

// the extension-header list of an optional part, for header_out and set_header
static const auto ext_list = [](auto& o) -> auto& { return o.gTPU__extensionHeader__List(); };

OCTETSTRING enc__PDU__GTPU(const PDU__GTPU& pdu)
{
	static const char fn[] = "enc_PDU_GTPU()";
	return encode_pdu(fn, PDU__GTPU_descr_, pdu, [&](OCTETSTRING& out) {
		TTCN_Buffer body;
		pdu.gtpu__IEs().encode(GTPU__IEs_descr_, body, TTCN_EncDec::CT_RAW);
		const OCTETSTRING& mt = pdu.messageType();
		if (mt.lengthof() != 1) {
			TTCN_EncDec_ErrorContext::error(TTCN_EncDec::ET_LEN_ERR, "messageType must be one octet");
			return false;
		}
		out = build_message(fn, header_out(pdu, mt[0].get_octet(), ext_list), body.get_data(),
				    body.get_len());
		return true;
	});
}

// The elements behind a header that parsed
static void decode_body(const char* fn, PDU__GTPU& pdu, uint8_t type, const unsigned char* body, size_t len)
{
	GTPU__IEs ies;
	auto try_decode = [&](const unsigned char* d, size_t l) {
		GTPU__Body b;
		int bits = raw_decode_behind_type(b, GTPU__Body_descr_, type, d, l);
		if (bits < 0 || !types_right(b.gtpu__IEs()))
			return -1;
		ies = b.gtpu__IEs();
		return bits;
	};
	// the rule leaves out what GTP-U does not know; the mandatory
	// elements of a message have its lowest types, so what the decoder
	// finds in front of them does not belong there
	auto keep = [](const unsigned char*, size_t) { return true; };
	auto raw = [&] {
		return ies.get_selection() == GTPU__IEs::ALT_g__PDU__IEs ||
		       ies.get_selection() == GTPU__IEs::ALT_unknown__IEs;
	};
	std::vector<uint8_t> skipped;
	if (decode_tolerant(body, len, gtpu_rule, try_decode, raw, keep, skipped)) {
		log_skipped(fn, skipped);
		pdu.gtpu__IEs() = ies;
		if (!raw()) {
			size_t rest = len;
			split_ies(body, len, gtpu_rule, rest);
			warn_truncated(fn, body, len, gtpu_rule, rest);
		}
	} else {
		pdu.gtpu__IEs().unknown__IEs() = OCTETSTRING(static_cast<int>(len), body);
	}
}

PDU__GTPU dec__PDU__GTPU(const OCTETSTRING& stream)
{
	static const char fn[] = "dec_PDU_GTPU()";
	return decode_pdu<PDU__GTPU>(fn, PDU__GTPU_descr_, stream, ext_list,
				     [](PDU__GTPU& pdu, uint8_t type, const unsigned char* body, size_t len) {
					     decode_body(fn, pdu, type, body, len);
				     });
}

}  // namespace GTPU__Types
