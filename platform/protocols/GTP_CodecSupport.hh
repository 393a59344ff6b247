// The GTPv1-C and GTPv1-U codecs share the header (TS 29.060 6, TS 29.281
// 5) and the tolerant decoding of a body made of information elements. The
// header is coded here by hand, so that short datagrams and extension
// headers are handled without over-reads.
#ifndef GTP_CODEC_SUPPORT_HH
#define GTP_CODEC_SUPPORT_HH

#include <TTCN3.hh>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Codec_Log.hh"
#include "GTP_Common_Types.hh"

namespace GtpCodec {

// Sets every kind of coder error to one behaviour while alive, and puts
// the earlier behaviours back afterwards, with no error pending.
class ErrorBehaviourScope {
public:
	explicit ErrorBehaviourScope(TTCN_EncDec::error_behavior_t eb);
	~ErrorBehaviourScope();
	ErrorBehaviourScope(const ErrorBehaviourScope&) = delete;
	ErrorBehaviourScope& operator=(const ErrorBehaviourScope&) = delete;

private:
	TTCN_EncDec::error_behavior_t saved_[TTCN_EncDec::ET_ALL];
};

// The header as found on the wire.
struct ParsedHeader {
	uint8_t flags = 0;		// octet 1
	uint8_t type = 0;
	unsigned lengthf = 0;
	const unsigned char* teid = nullptr;
	const unsigned char* opt = nullptr;	// sequence number, N-PDU, next type
	bool has_ext_list = false;
	GTP__Common__Types::GTP__ExtensionHeader__List exts;
	size_t body_begin = 0;
	size_t body_end = 0;		// lengthf + 8, or the datagram's end
};

// Parses the mandatory header, the optional part when E, S or PN is set
// and the extension headers when E is set. Reports a datagram shorter than
// that, or a lengthf shorter than the optional part, as a decoding error
// and then answers false.
bool parse_header(const char* fn, const unsigned char* p, size_t n, ParsedHeader& h);

// The header fields to write; the optional part when opt is set.
struct HeaderOut {
	uint8_t flags = 0;
	uint8_t type = 0;
	OCTETSTRING teid;
	bool has_opt = false;
	OCTETSTRING seq, npdu, next;
	const GTP__Common__Types::GTP__ExtensionHeader__List* exts = nullptr;
};

// Header, optional part, extension headers and body; lengthf counts what
// follows the mandatory header.
OCTETSTRING build_message(const char* fn, const HeaderOut& h, const unsigned char* body,
			  size_t body_len);

uint8_t bit_of(const BITSTRING& b, const char* field);

template <class Pdu>
uint8_t header_flags(const Pdu& pdu)
{
	return bit_of(pdu.pn__bit(), "pn_bit") | bit_of(pdu.s__bit(), "s_bit") << 1 |
	       bit_of(pdu.e__bit(), "e_bit") << 2 | bit_of(pdu.spare(), "spare") << 3 |
	       bit_of(pdu.pt(), "pt") << 4 | bit_of(pdu.version(), "version") << 5;
}

// ListOf: callable giving the extension-header list field of an optional part
template <class Pdu, class ListOf>
HeaderOut header_out(const Pdu& pdu, uint8_t type, ListOf list_of)
{
	HeaderOut h;
	h.flags = header_flags(pdu);
	h.type = type;
	h.teid = pdu.teid();
	if (pdu.opt__part().ispresent()) {
		const auto& o = pdu.opt__part()();
		h.has_opt = true;
		h.seq = o.sequenceNumber();
		h.npdu = o.npduNumber();
		h.next = o.nextExtHeader();
		if (list_of(o).ispresent())
			h.exts = &static_cast<const GTP__Common__Types::GTP__ExtensionHeader__List&>(list_of(o)());
	}
	return h;
}

BITSTRING bits(unsigned v, int width);

template <class Pdu, class ListOf>
void set_header(Pdu& pdu, const ParsedHeader& h, ListOf list_of)
{
	pdu.pn__bit() = bits(h.flags, 1);
	pdu.s__bit() = bits(h.flags >> 1, 1);
	pdu.e__bit() = bits(h.flags >> 2, 1);
	pdu.spare() = bits(h.flags >> 3, 1);
	pdu.pt() = bits(h.flags >> 4, 1);
	pdu.version() = bits(h.flags >> 5, 3);
	pdu.messageType() = OCTETSTRING(1, &h.type);
	pdu.lengthf() = static_cast<int>(h.lengthf);
	pdu.teid() = OCTETSTRING(4, h.teid);
	if (!h.opt) {
		pdu.opt__part() = OMIT_VALUE;
		return;
	}
	auto& o = pdu.opt__part()();
	o.sequenceNumber() = OCTETSTRING(2, h.opt);
	o.npduNumber() = OCTETSTRING(1, h.opt + 2);
	o.nextExtHeader() = OCTETSTRING(1, h.opt + 3);
	if (h.has_ext_list)
		list_of(o) = h.exts;
	else
		list_of(o) = OMIT_VALUE;
}

// True when a decoded type octet field holds the type expected
inline bool type_is(const OCTETSTRING& type, uint8_t expected)
{
	return type.lengthof() == 1 && type[0].get_octet() == expected;
}

// An IeRule tells how the length of an information element of one type is
// known, and how many elements of that type a message holds at most.
struct IeRule {
	enum Kind { UNKNOWN, FIXED, LENGTH_FIELD } kind;
	size_t size;	// FIXED: whole element; LENGTH_FIELD: octets of the length
	unsigned most;
};
using IeRuleFn = IeRule (*)(uint8_t type);

struct IeSpan {
	size_t begin;
	size_t len;
	uint8_t type;
};

// Splits a body into elements; stops at an element of unknown type or one
// that runs past the end, and gives where the unsplit rest begins.
std::vector<IeSpan> split_ies(const unsigned char* p, size_t n, IeRuleFn rule, size_t& rest);

// An unsplit rest that begins with an element of known type holds an
// element whose length runs past the end. Warns that this element is left
// out, and names it.
void warn_truncated(const char* fn, const unsigned char* p, size_t n, IeRuleFn rule, size_t rest);

// Sorts elements by type, keeping the order of equal types.
void sort_ies(std::vector<IeSpan>& ies);

// The element in which a decoder that read `bits' of the elements laid
// out back to back (in this order) stopped.
size_t ie_at_bit(const std::vector<IeSpan>& ies, int bits);

// Tries try_decode(data, len) -> bits decoded (negative when the body does
// not decode, or decodes with an element in a field of another type) on
// the body as received, and takes that when it decodes to its end and
// either raw() (the body was kept whole, as a G-PDU or an unknown message
// is) or the body splits into elements without rest (RAW would take an
// element whose length runs past the end).
//
// Otherwise the work stays linear in the body's length. The body is split
// once. Each element is judged alone by keep(data, len), in the order
// received: of each type, the first `most' (of its rule) that keep takes
// stay, and after `most' that it refuses the type is given up, so a flood
// of one type costs a few judgements. The elements that stay, sorted by
// type, are decoded back to back. When the decoder stops at an element
// before the end, the message has no free field of that type there, so
// that element and the later ones of its type are left out; when the
// decode fails outright, the elements of the first type are. Each round
// removes one type, so there are at most as many rounds as types stay.
// The last call of try_decode is the one that succeeded. Answers the
// types left out, one entry per element (the unsplit rest counted as one,
// type 0), or false when nothing decodes.
template <class TryDecode, class Raw, class Keep>
bool decode_tolerant(const unsigned char* body, size_t n, IeRuleFn rule, TryDecode try_decode,
		     Raw raw, Keep keep, std::vector<uint8_t>& skipped)
{
	skipped.clear();
	size_t rest = n;
	std::vector<IeSpan> ies = split_ies(body, n, rule, rest);
	int bits = try_decode(body, n);
	if (bits >= 0 && static_cast<size_t>(bits) == n * 8 && (raw() || rest == n))
		return true;

	if (rest < n)
		skipped.push_back(0);
	std::vector<IeSpan> kept;
	unsigned taken[256] = {}, refused[256] = {};
	for (const IeSpan& ie : ies) {
		unsigned most = rule(ie.type).most;
		if (taken[ie.type] < most && refused[ie.type] < most) {
			if (keep(body + ie.begin, ie.len)) {
				++taken[ie.type];
				kept.push_back(ie);
				continue;
			}
			++refused[ie.type];
		}
		skipped.push_back(ie.type);
	}
	sort_ies(kept);
	std::vector<unsigned char> buf;
	for (;;) {
		buf.clear();
		for (const IeSpan& ie : kept)
			buf.insert(buf.end(), body + ie.begin, body + ie.begin + ie.len);
		bits = try_decode(buf.data(), buf.size());
		if (bits >= 0 && static_cast<size_t>(bits) == buf.size() * 8)
			return true;
		if (kept.empty())
			return false;
		size_t k = bits < 0 ? 0 : ie_at_bit(kept, bits);
		uint8_t type = kept[k].type;
		size_t out = k;
		for (size_t i = k; i < kept.size(); ++i) {
			if (kept[i].type == type)
				skipped.push_back(type);
			else
				kept[out++] = kept[i];
		}
		kept.resize(out);
	}
}

// RAW-decodes v from the whole buffer without reporting errors; answers
// the bits decoded or a negative number.
template <class T>
int raw_decode_quiet(T& v, const TTCN_Typedescriptor_t& td, TTCN_Buffer& buf, int sel_field = -1)
{
	ErrorBehaviourScope quiet(TTCN_EncDec::EB_IGNORE);
	raw_order_t order = td.raw->top_bit_order == TOP_BIT_LEFT ? ORDER_LSB : ORDER_MSB;
	return v.RAW_decode(td, buf, static_cast<int>(buf.get_len() * 8), order, TRUE, sel_field);
}

// RAW-decodes a body class that begins with the message type (type, then
// the elements at d) without reporting errors; answers the bits of the
// elements decoded, or a negative number.
template <class Body>
int raw_decode_behind_type(Body& b, const TTCN_Typedescriptor_t& td, uint8_t type, const unsigned char* d,
			   size_t l)
{
	TTCN_Buffer buf(OCTETSTRING(1, &type));
	buf.put_s(l, d);
	int bits = raw_decode_quiet(b, td, buf);
	return bits < 8 ? -1 : bits - 8;
}

using CodecLog::log_value;

// What each encoder does around its own work: the debug lines, the error
// context, and no octets for an unbound value. encode(out) writes the
// message, or answers false for no octets (having said why).
template <class Pdu, class Encode>
OCTETSTRING encode_pdu(const char* fn, const TTCN_Typedescriptor_t& td, const Pdu& pdu, Encode encode)
{
	log_value(pdu, "%s: Encoding %s: ", fn, td.name);
	TTCN_EncDec_ErrorContext ec("While encoding type '%s': ", td.name);
	if (!pdu.is_bound()) {
		TTCN_EncDec_ErrorContext::error(TTCN_EncDec::ET_UNBOUND, "Encoding an unbound value.");
		return OCTETSTRING(0, nullptr);
	}
	OCTETSTRING out;
	if (!encode(out))
		return OCTETSTRING(0, nullptr);
	log_value(out, "%s: Stream after encoding: ", fn);
	return out;
}

// What each decoder does around its own work: the debug lines, the error
// context and the header (list_of as for set_header). A header that does
// not parse leaves the rest unbound; behind one that does,
// decode_body(pdu, type, body, len) decodes the body.
template <class Pdu, class ListOf, class DecodeBody>
Pdu decode_pdu(const char* fn, const TTCN_Typedescriptor_t& td, const OCTETSTRING& stream, ListOf list_of,
	       DecodeBody decode_body)
{
	log_value(stream, "%s: Stream before decoding: ", fn);
	TTCN_EncDec_ErrorContext ec("While decoding type '%s': ", td.name);
	Pdu pdu;
	const unsigned char* p = stream;
	ParsedHeader h;
	if (!parse_header(fn, p, stream.lengthof(), h))
		return pdu;
	set_header(pdu, h, list_of);
	decode_body(pdu, h.type, p + h.body_begin, h.body_end - h.body_begin);
	log_value(pdu, "%s: Decoded %s: ", fn, td.name);
	return pdu;
}

void log_skipped(const char* fn, const std::vector<uint8_t>& skipped);

}  // namespace GtpCodec

#endif
