// enc_PDU_GTPC / dec_PDU_GTPC (TS 29.060): header by hand, body by RAW,
// with the message type written from and read into GTPC_Body.
#include "GTPC_Types.hh"
#include "GTP_CodecSupport.hh"

namespace GTPC__Types {

using namespace GtpCodec;

static const uint8_t PDP_CONTEXT = 130;
static const uint8_t PROT_CONFIG_OPTIONS = 132;
static const uint8_t RAN_TRANSPARENT_CONTAINER = 144;

// TS 29.060, 7.7: the whole length of each TV element; types from 128 on
// carry a two-octet length. No message has more than four fields of one
// type (the GSN addresses of a Create PDP Context Response), but up to
// eleven PDP contexts, one per NSAPI.
static IeRule gtpc_rule(uint8_t type)
{
	static const uint8_t tv_len[30] = {
		0, 2, 9, 7, 5, 5, 0, 0, 2, 29, 0, 2, 4, 2, 2, 2,	// 0..15
		5, 5, 6, 2, 2, 2, 10, 2, 2, 3, 3, 3, 3, 2		// 16..29
	};
	const unsigned most = type == PDP_CONTEXT ? 11 : 4;
	if (type >= 128)
		return {IeRule::LENGTH_FIELD, 2, most};
	if (type == 127)
		return {IeRule::FIXED, 5, most};	// Charging ID
	if (type < sizeof(tv_len) && tv_len[type] != 0)
		return {IeRule::FIXED, tv_len[type], most};
	return {IeRule::UNKNOWN, 0, 0};
}

// the extension-header list of an optional part, for header_out and set_header
static const auto ext_list = [](auto& o) -> auto& { return o.gTPC__extensionHeader__List(); };

// TITAN's RAW encoder counts a union-typed length field (the RIM length
// indicator) inside a nested element as zero octets, so the lengths of
// the elements that hold RIM elements come out short: the RIM container
// and the RAN Transparent Container itself. All other octets are right,
// so their lengths are rewritten from the octets: the container is the
// last element of its RIM PDU (TS 48.018, 10.6), the PDU fills the
// Transparent Container, and what follows that in the body encodes right.
namespace {

// size of the RIM element at p (IEI, length indicator, contents), or 0
size_t rim_ie_size(const unsigned char* p, size_t n)
{
	if (n < 2)
		return 0;
	size_t size = (p[1] & 0x80) ? 2 + (p[1] & 0x7F) : (n < 3 ? 0 : 3 + ((p[1] & 0x7F) << 8 | p[2]));
	return size <= n ? size : 0;
}

void fix_rim_lengths(const RANInformationRelay& relay, unsigned char* body, size_t len)
{
	if (!relay.transparentContainer().ispresent())
		return;
	// type, two length octets and the contents of what follows
	size_t trailer = 0;
	if (relay.rIM__RoutingAddress().ispresent())
		trailer += 3 + relay.rIM__RoutingAddress()().rIM__RoutingAddressValue().lengthof();
	if (relay.rIM__RoutingAddress__Discriminator().ispresent())
		trailer += 4;
	if (relay.private__extension__gtpc().ispresent())
		trailer += 5 + relay.private__extension__gtpc()().extensionValue().lengthof();
	if (len < trailer + 4)
		return;
	size_t end = len - trailer;		// end of the Transparent Container
	size_t pdu_len = end - 3;
	if (pdu_len > 0xFFFF) {
		TTCN_EncDec_ErrorContext::error(TTCN_EncDec::ET_LEN_ERR,
			"The RIM PDU of %d octets does not fit its length field", static_cast<int>(pdu_len));
		return;
	}
	body[1] = static_cast<unsigned char>(pdu_len >> 8);
	body[2] = static_cast<unsigned char>(pdu_len);
	// PDU type, destination and source routing information, container
	size_t pos = 4;
	for (int i = 0; i < 2; ++i) {
		size_t s = rim_ie_size(body + pos, end - pos);
		if (s == 0)
			return;
		pos += s;
	}
	if (pos + 2 > end)
		return;
	unsigned char* li = body + pos + 1;
	if (*li & 0x80) {
		size_t content = end - (pos + 2);
		if (content > 0x7F) {
			TTCN_EncDec_ErrorContext::error(TTCN_EncDec::ET_LEN_ERR,
				"The RIM container of %d octets needs the two-octet length form (length2)",
				static_cast<int>(content));
			return;
		}
		*li = static_cast<unsigned char>(0x80 | content);
	} else if (pos + 3 <= end) {
		size_t content = end - (pos + 3);
		if (content > 0x7FFF) {
			TTCN_EncDec_ErrorContext::error(TTCN_EncDec::ET_LEN_ERR,
				"The RIM container of %d octets does not fit its length indicator",
				static_cast<int>(content));
			return;
		}
		li[0] = static_cast<unsigned char>(content >> 8);
		li[1] = static_cast<unsigned char>(content);
	}
}

}  // namespace

OCTETSTRING enc__PDU__GTPC(const PDU__GTPC& pdu)
{
	static const char fn[] = "enc_PDU_GTPC()";
	return encode_pdu(fn, PDU__GTPC_descr_, pdu, [&](OCTETSTRING& out) {
		// the body behind its type octet, which RAW writes from the alternative
		GTPC__Body b;
		if (pdu.messageType().is_bound())
			b.messageType() = pdu.messageType();
		b.gtpc__pdu() = pdu.gtpc__pdu();
		TTCN_Buffer buf;
		b.encode(GTPC__Body_descr_, buf, TTCN_EncDec::CT_RAW);
		if (buf.get_len() < 1)
			return false;
		std::vector<unsigned char> data(buf.get_data(), buf.get_data() + buf.get_len());
		if (pdu.gtpc__pdu().get_selection() == GTPC__PDUs::ALT_ranInformationRelay)
			fix_rim_lengths(pdu.gtpc__pdu().ranInformationRelay(), data.data() + 1, data.size() - 1);
		out = build_message(fn, header_out(pdu, data[0], ext_list), data.data() + 1, data.size() - 1);
		return true;
	});
}

namespace {

// RIM element identifiers of TS 48.018, 11.3
enum : uint8_t {
	RIM_APPLICATION_IDENTITY = 0x4B,
	RIM_SEQUENCE_NUMBER = 0x4C,
	REQUEST_APPLICATION_CONTAINER = 0x4D,
	RIM_PDU_INDICATIONS = 0x4F,
	RIM_ROUTING_INFORMATION = 0x54,
	REQUEST_RIM_CONTAINER = 0x57,
	INFORMATION_RIM_CONTAINER = 0x58,
	APPLICATION_ERROR_RIM_CONTAINER = 0x59,
	ACK_RIM_CONTAINER = 0x5A,
	ERROR_RIM_CONTAINER = 0x5B
};

// The encoder sends the identifiers of the RIM elements as the value
// holds them, so RAW does not check them on decoding either; this does.
template <class Pdu>
bool routing_right(const Pdu& p, uint8_t container)
{
	return type_is(p.destination__Cell__Identifier().iEI(), RIM_ROUTING_INFORMATION) &&
	       type_is(p.source__Cell__Identifier().iEI(), RIM_ROUTING_INFORMATION) &&
	       type_is(p.rIM__Container().iEI(), container);
}

template <class Container>
bool container_right(const Container& c)
{
	return type_is(c.rIM__Application__Identity().iEI(), RIM_APPLICATION_IDENTITY) &&
	       type_is(c.rIM__Sequence__Number().iEI(), RIM_SEQUENCE_NUMBER) &&
	       type_is(c.rIM__PDU__Indications().iEI(), RIM_PDU_INDICATIONS);
}

bool request_application_container_right(const RAN__Information__Request__Application__Container__GTPC& c)
{
	using C = RAN__Information__Request__Application__Container__GTPC;
	switch (c.get_selection()) {
	case C::ALT_nacc: return type_is(c.nacc().iEI(), REQUEST_APPLICATION_CONTAINER);
	case C::ALT_si3: return type_is(c.si3().iEI(), REQUEST_APPLICATION_CONTAINER);
	case C::ALT_mBMS: return type_is(c.mBMS().iEI(), REQUEST_APPLICATION_CONTAINER);
	case C::ALT_sON: return type_is(c.sON().iEI(), REQUEST_APPLICATION_CONTAINER);
	default: return type_is(c.uTRA__SI().iEI(), REQUEST_APPLICATION_CONTAINER);
	}
}

bool rim_right(const RANInformationRelay& relay)
{
	if (!relay.transparentContainer().ispresent())
		return true;
	const auto& f = relay.transparentContainer()().rANTransparentContainerField();
	switch (f.get_selection()) {
	case RANTransparentContainerField::ALT_pDU__BSSGP__RAN__INFORMATION__REQUEST: {
		const auto& p = f.pDU__BSSGP__RAN__INFORMATION__REQUEST();
		const auto& app = p.rIM__Container().application__Container();
		return routing_right(p, REQUEST_RIM_CONTAINER) && container_right(p.rIM__Container()) &&
		       (!app.ispresent() || request_application_container_right(app()));
	}
	case RANTransparentContainerField::ALT_pDU__BSSGP__RAN__INFORMATION: {
		const auto& p = f.pDU__BSSGP__RAN__INFORMATION();
		return routing_right(p, INFORMATION_RIM_CONTAINER) && container_right(p.rIM__Container());
	}
	case RANTransparentContainerField::ALT_pDU__BSSGP__RAN__INFORMATION__ACK:
		return routing_right(f.pDU__BSSGP__RAN__INFORMATION__ACK(), ACK_RIM_CONTAINER);
	case RANTransparentContainerField::ALT_pDU__BSSGP__RAN__INFORMATION__ERROR:
		return routing_right(f.pDU__BSSGP__RAN__INFORMATION__ERROR(), ERROR_RIM_CONTAINER);
	default:
		return routing_right(f.pDU__BSSGP__RAN__INFORMATION__APPLICATION__ERROR(),
				     APPLICATION_ERROR_RIM_CONTAINER);
	}
}

// RAW checks the type octet of every element it puts into a field, except
// those of a list and the RIM elements: the PDP contexts of an SGSN
// Context Response take in whatever follows them and parses as one.
bool types_right(const GTPC__PDUs& pdus)
{
	if (pdus.get_selection() == GTPC__PDUs::ALT_ranInformationRelay)
		return rim_right(pdus.ranInformationRelay());
	if (pdus.get_selection() != GTPC__PDUs::ALT_sgsn__ContextResponse)
		return true;
	const auto& list = pdus.sgsn__ContextResponse().pdp__Context();
	if (!list.ispresent())
		return true;
	for (int i = 0; i < list().size_of(); ++i)
		if (!type_is(list()[i].type__gtpc(), PDP_CONTEXT))
			return false;
	return true;
}

// A lone element is kept when the message has a field for it and its
// contents decode.
template <class TryDecode>
auto alone(TryDecode& try_decode)
{
	return [&try_decode](const unsigned char* d, size_t l) {
		int bits = try_decode(d, l);
		return bits >= 0 && static_cast<size_t>(bits) == l * 8;
	};
}

// Decodes one Update variant (sel_field of the union) from the elements
template <class Variants>
struct UpdateDecoder {
	const TTCN_Typedescriptor_t& td;
	Variants result;
	bool found = false;
	std::vector<uint8_t> best_skipped;

	explicit UpdateDecoder(const TTCN_Typedescriptor_t& d) : td(d) {}

	// keeps the variant that decodes with the fewest elements left out;
	// among equals the one tried first
	void attempt(int sel_field, const unsigned char* body, size_t len)
	{
		Variants cand;
		auto try_decode = [&](const unsigned char* d, size_t l) {
			TTCN_Buffer buf(OCTETSTRING(static_cast<int>(l), d));
			Variants v;
			int bits = raw_decode_quiet(v, td, buf, sel_field);
			if (bits >= 0)
				cand = v;
			return bits;
		};
		std::vector<uint8_t> skipped;
		if (!decode_tolerant(body, len, gtpc_rule, try_decode, [] { return false; }, alone(try_decode),
				     skipped))
			return;
		if (found && skipped.size() >= best_skipped.size())
			return;
		result = cand;
		best_skipped = skipped;
		found = true;
	}

	// tries the variants in this order; logs what the best one left out
	bool decode(const char* fn, const std::vector<int>& variants, const unsigned char* body, size_t len)
	{
		for (int sel : variants)
			attempt(sel, body, len);
		if (found)
			log_skipped(fn, best_skipped);
		return found;
	}
};

// A container of a Protocol Configuration Options element (TS 24.008,
// 10.5.6.3) whose length runs past the element: RAW keeps the declared
// length beside the octets that are there, which no receive template of
// the suite takes for a whole one; say which it is.
void warn_truncated_pco(const char* fn, const unsigned char* ie, size_t len)
{
	size_t pos = 4;		// type, length, configuration protocol
	while (pos < len) {
		if (pos + 3 > len) {
			TTCN_warning("%s: Protocol Configuration Options end inside the header of a container; left out", fn);
			return;
		}
		size_t clen = ie[pos + 2];
		if (pos + 3 + clen > len) {
			TTCN_warning("%s: Protocol Configuration Options container '%02X%02X'O claims %zu octets, "
				     "%zu are there", fn, ie[pos], ie[pos + 1], clen, len - pos - 3);
			return;
		}
		pos += 3 + clen;
	}
}

// RIM elements (TS 48.018, 11.1) from p to end whose length indicator
// runs past it; the RIM containers of a PDU hold elements themselves (and
// no further containers). RAW takes the declared length beside the octets
// that are there.
void warn_truncated_rim(const char* fn, const unsigned char* p, const unsigned char* end, bool in_pdu = true)
{
	while (p < end) {
		size_t there = static_cast<size_t>(end - p);
		size_t head = there >= 2 && (p[1] & 0x80) ? 2 : 3;
		if (there < head) {
			TTCN_warning("%s: RIM element '%02X'O is cut off inside its length indicator", fn, p[0]);
			return;
		}
		size_t clen = head == 2 ? (p[1] & 0x7F) : ((p[1] & 0x7F) << 8 | p[2]);
		if (head + clen > there) {
			TTCN_warning("%s: RIM element '%02X'O claims %zu octets, %zu are there", fn, p[0], clen,
				     there - head);
			return;
		}
		if (in_pdu && p[0] >= REQUEST_RIM_CONTAINER && p[0] <= ERROR_RIM_CONTAINER)
			warn_truncated_rim(fn, p + head, p + head + clen, false);
		p += head + clen;
	}
}

// Names what a peer sent cut off: elements that run past the body, PCO
// containers that run past their element, RIM elements that run past
// their RAN Transparent Container (behind its PDU type) or container.
void warn_truncated_ies(const char* fn, const unsigned char* body, size_t len)
{
	size_t rest = len;
	for (const IeSpan& ie : split_ies(body, len, gtpc_rule, rest)) {
		if (ie.type == PROT_CONFIG_OPTIONS)
			warn_truncated_pco(fn, body + ie.begin, ie.len);
		else if (ie.type == RAN_TRANSPARENT_CONTAINER && ie.len > 4)
			warn_truncated_rim(fn, body + ie.begin + 4, body + ie.begin + ie.len);
	}
	warn_truncated(fn, body, len, gtpc_rule, rest);
}

// preference among the variants: the gateway's first, as the suite's
// usual peer, then the SGSN's, then the combined gateway's
std::vector<int> update_variants(const SystemUnderTest& sut, int sgsn, int ggsn, int cgw)
{
	switch (static_cast<SystemUnderTest::enum_type>(sut)) {
	case SystemUnderTest::GGSN: return {ggsn};
	case SystemUnderTest::CGW: return {cgw};
	default: return {ggsn, sgsn, cgw};
	}
}

// The elements behind a header that parsed
void decode_body(const char* fn, PDU__GTPC& pdu, uint8_t type, const unsigned char* body, size_t len,
		 const SystemUnderTest& sut)
{
	bool decoded = false;
	if (type == 0x12) {
		using U = UpdatePDPContextRequest;
		UpdateDecoder<U> u(UpdatePDPContextRequest_descr_);
		if ((decoded = u.decode(fn, update_variants(sut, U::ALT_updatePDPContextRequestSGSN - 1,
							     U::ALT_updatePDPContextRequestGGSN - 1,
							     U::ALT_updatePDPContextRequestCGW - 1), body, len)))
			pdu.gtpc__pdu().updatePDPContextRequest() = u.result;
	} else if (type == 0x13) {
		using U = UpdatePDPContextResponse;
		UpdateDecoder<U> u(UpdatePDPContextResponse_descr_);
		if ((decoded = u.decode(fn, update_variants(sut, U::ALT_updatePDPContextResponseSGSN - 1,
							     U::ALT_updatePDPContextResponseGGSN - 1,
							     U::ALT_updatePDPContextResponseCGW - 1), body, len)))
			pdu.gtpc__pdu().updatePDPContextResponse() = u.result;
	} else {
		GTPC__PDUs pdus;
		auto try_decode = [&](const unsigned char* d, size_t l) {
			GTPC__Body b;
			int bits = raw_decode_behind_type(b, GTPC__Body_descr_, type, d, l);
			if (bits < 0 || !types_right(b.gtpc__pdu()))
				return -1;
			pdus = b.gtpc__pdu();
			return bits;
		};
		auto raw = [&] { return pdus.get_selection() == GTPC__PDUs::ALT_unknownMessage; };
		std::vector<uint8_t> skipped;
		if ((decoded = decode_tolerant(body, len, gtpc_rule, try_decode, raw, alone(try_decode),
					       skipped))) {
			log_skipped(fn, skipped);
			pdu.gtpc__pdu() = pdus;
		}
	}
	if (!decoded)
		pdu.gtpc__pdu().unknownMessage() = OCTETSTRING(static_cast<int>(len), body);
	else if (pdu.gtpc__pdu().get_selection() != GTPC__PDUs::ALT_unknownMessage)
		warn_truncated_ies(fn, body, len);
}

}  // namespace

PDU__GTPC dec__PDU__GTPC(const OCTETSTRING& stream, const SystemUnderTest& sut)
{
	static const char fn[] = "dec_PDU_GTPC()";
	return decode_pdu<PDU__GTPC>(fn, PDU__GTPC_descr_, stream, ext_list,
				     [&](PDU__GTPC& pdu, uint8_t type, const unsigned char* body, size_t len) {
					     decode_body(fn, pdu, type, body, len, sut);
				     });
}

}  // namespace GTPC__Types
