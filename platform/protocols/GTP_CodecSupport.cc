/*
 * Converts GTP headers between octets and fields and cuts message bodies into information
 * elements, for the control-plane and user-plane codecs alike. On decoding, parse_header comes
 * first and yields the bounds of the body, which split_ies then divides by a rule function the
 * caller supplies; the sorting, lookup and warning helpers work on the resulting spans. On
 * encoding, build_message joins the header fields, extension headers and finished body, and
 * computes the length itself. Bad input is reported through the TTCN_EncDec error context, which
 * may return instead of throwing, so an error is followed by a false or empty result.
 */
#include "GTP_CodecSupport.hh"

#include <algorithm>

namespace GtpCodec {

using GTP__Common__Types::GTP__ExtensionHeader;
using GTP__Common__Types::GTP__ExtensionHeader__List;

// The error behaviours are global to TTCN_EncDec, so eb governs all coding until this object dies;
// nested scopes must end in reverse order.
ErrorBehaviourScope::ErrorBehaviourScope(TTCN_EncDec::error_behavior_t eb)
{
	for (int i = 0; i < TTCN_EncDec::ET_ALL; ++i) {
		auto et = static_cast<TTCN_EncDec::error_type_t>(i);
		// The old behaviour has to be read before it is overwritten, or the destructor would
		// restore eb.
		saved_[i] = TTCN_EncDec::get_error_behavior(et);
		TTCN_EncDec::set_error_behavior(et, eb);
	}
}

// Also runs when an exception unwinds the scope, so the global settings are put back on that path
// too.
ErrorBehaviourScope::~ErrorBehaviourScope()
{
	for (int i = 0; i < TTCN_EncDec::ET_ALL; ++i)
		TTCN_EncDec::set_error_behavior(static_cast<TTCN_EncDec::error_type_t>(i), saved_[i]);
	// what the quiet attempts left behind is nobody's error
	TTCN_EncDec::clear_error();
}

static const size_t MANDATORY = 8;	// octets of the mandatory header
static const size_t OPT_PART = 4;	// sequence number, N-PDU number, next type

// The teid and opt pointers in h point into p, so the datagram must outlive h. opt and the
// extension list are set only when the flags call for them, so h must come in freshly initialised.
bool parse_header(const char* fn, const unsigned char* p, size_t n, ParsedHeader& h)
{
	if (n < MANDATORY) {
		TTCN_EncDec_ErrorContext::error(TTCN_EncDec::ET_INCOMPL_MSG,
			"%s: Decoding error, a datagram of %d octets is shorter than the %d-octet GTP header",
			fn, static_cast<int>(n), static_cast<int>(MANDATORY));
		return false;
	}
	h.flags = p[0];
	h.type = p[1];
	h.lengthf = static_cast<unsigned>(p[2]) << 8 | p[3];
	h.teid = p + 4;
	size_t pos = MANDATORY;
	// Any one of the three low flag bits makes all four optional octets present, even if only one
	// of the fields is meaningful.
	if (h.flags & 0x07) {
		if (n < MANDATORY + OPT_PART) {
			TTCN_EncDec_ErrorContext::error(TTCN_EncDec::ET_INCOMPL_MSG,
				"%s: Decoding error, a datagram of %d octets ends inside the optional header part",
				fn, static_cast<int>(n));
			return false;
		}
		h.opt = p + pos;
		pos += OPT_PART;
		if (h.flags & 0x04) {
			h.has_ext_list = true;
			// Makes the list bound but empty, which is the result when the flag is set and the
			// first next type is already 0.
			h.exts = NULL_VALUE;
			uint8_t next = h.opt[3];
			int i = 0;
			while (next != 0) {
				// length octet in 4-octet units, content, next type
				size_t units = pos < n ? p[pos] : 0;
				// With n = 14, pos = 12 and one unit, the header would end at 16 and is refused.
				// Passing this test keeps pos at or below n.
				if (pos >= n || pos + units * 4 > n) {
					TTCN_EncDec_ErrorContext::error(TTCN_EncDec::ET_INCOMPL_MSG,
						"%s: Decoding error, a datagram of %d octets ends inside extension header %d",
						fn, static_cast<int>(n), i);
					return false;
				}
				// A zero length would leave pos where it is and make the content size below wrap
				// around.
				if (units == 0) {
					TTCN_EncDec_ErrorContext::error(TTCN_EncDec::ET_INVAL_MSG,
						"%s: Decoding error, extension header %d has length 0", fn, i);
					return false;
				}
				GTP__ExtensionHeader& eh = h.exts[i++];
				eh.lengthfield() = static_cast<int>(units);
				// The unit count includes the length octet and the next-type octet: one unit is 4
				// octets, with 2 of content and the next type at pos + 3.
				eh.content() = OCTETSTRING(static_cast<int>(units * 4 - 2), p + pos + 1);
				next = p[pos + units * 4 - 1];
				eh.nextExtHeader() = OCTETSTRING(1, &next);
				pos += units * 4;
			}
		}
	}
	// lengthf counts everything behind the mandatory 8 octets, the optional part included. With a
	// sequence number and no extensions pos is 12, so lengthf must be at least 4.
	if (h.lengthf < pos - MANDATORY) {
		TTCN_EncDec_ErrorContext::error(TTCN_EncDec::ET_LEN_ERR,
			"Decoding error, lengthf field is shorter that decoded length of opt_part");
		return false;
	}
	h.body_begin = pos;
	// Octets beyond lengthf are left out of the body, and a datagram shorter than lengthf claims
	// is still accepted with what is there. Both limits are at least pos here, so the body length
	// cannot be negative.
	h.body_end = std::min(n, MANDATORY + h.lengthf);
	return true;
}

static bool check_len(const char* fn, const OCTETSTRING& os, int len, const char* field)
{
	if (os.lengthof() == len)
		return true;
	TTCN_EncDec_ErrorContext::error(TTCN_EncDec::ET_LEN_ERR,
		"%s: %s must be %d octets, not %d", fn, field, len, static_cast<int>(os.lengthof()));
	return false;
}

// Returns an empty string on failure. Flags and next-type octets go out as given; they are not
// derived from the extension list.
OCTETSTRING build_message(const char* fn, const HeaderOut& h, const unsigned char* body,
			  size_t body_len)
{
	if (!check_len(fn, h.teid, 4, "teid"))
		return OCTETSTRING(0, nullptr);
	// Octets 2 and 3 stay zero until the total length is known.
	std::vector<unsigned char> out(MANDATORY);
	out[0] = h.flags;
	out[1] = h.type;
	const unsigned char* teid = h.teid;
	std::copy(teid, teid + 4, out.begin() + 4);
	if (h.has_opt) {
		if (!check_len(fn, h.seq, 2, "sequenceNumber") || !check_len(fn, h.npdu, 1, "npduNumber") ||
		    !check_len(fn, h.next, 1, "nextExtHeader"))
			return OCTETSTRING(0, nullptr);
		const unsigned char* seq = h.seq;
		out.insert(out.end(), seq, seq + 2);
		out.push_back(*static_cast<const unsigned char*>(h.npdu));
		out.push_back(*static_cast<const unsigned char*>(h.next));
		for (int i = 0; h.exts && i < h.exts->size_of(); ++i) {
			const GTP__ExtensionHeader& eh = (*h.exts)[i];
			if (!check_len(fn, eh.nextExtHeader(), 1, "nextExtHeader"))
				return OCTETSTRING(0, nullptr);
			const OCTETSTRING& c = eh.content();
			size_t total = static_cast<size_t>(c.lengthof()) + 2;
			// The two extra octets are the length and the next type. Content of 6 octets gives 8
			// and a length octet of 2; content of 5 gives 7 and is refused. The largest content is
			// 1018 octets.
			if (total % 4 != 0 || total / 4 > 255) {
				TTCN_EncDec_ErrorContext::error(TTCN_EncDec::ET_LEN_ERR,
					"%s: the content of extension header %d (%d octets) does not fill whole "
					"4-octet units up to 255", fn, i, c.lengthof());
				return OCTETSTRING(0, nullptr);
			}
			out.push_back(static_cast<unsigned char>(total / 4));
			const unsigned char* cp = c;
			out.insert(out.end(), cp, cp + c.lengthof());
			out.push_back(*static_cast<const unsigned char*>(eh.nextExtHeader()));
		}
	}
	// An optional part with one 4-octet extension and a body of 10 octets gives 16 - 8 + 10 = 18.
	size_t length = out.size() - MANDATORY + body_len;
	if (length > 0xFFFF) {
		TTCN_EncDec_ErrorContext::error(TTCN_EncDec::ET_LEN_ERR,
			"%s: a message of %d octets after the header does not fit lengthf", fn,
			static_cast<int>(length));
		return OCTETSTRING(0, nullptr);
	}
	out[2] = static_cast<unsigned char>(length >> 8);
	out[3] = static_cast<unsigned char>(length);
	out.insert(out.end(), body, body + body_len);
	return OCTETSTRING(static_cast<int>(out.size()), out.data());
}

uint8_t bit_of(const BITSTRING& b, const char* field)
{
	if (!b.is_bound())
		TTCN_error("Encoding an unbound header field %s of a GTP message.", field);
	return static_cast<uint8_t>(bit2int(b).get_long_long_val());
}

// The mask drops higher bits, as int2bit raises an error for a value that does not fit the width.
// A width of 1 turns 0x32 into '0'B.
BITSTRING bits(unsigned v, int width)
{
	return int2bit(static_cast<int>(v & ((1u << width) - 1)), width);
}

// Stops at the first element that is unknown or runs past n, and sets rest to its offset; rest
// equals n when the whole body was split.
std::vector<IeSpan> split_ies(const unsigned char* p, size_t n, IeRuleFn rule, size_t& rest)
{
	std::vector<IeSpan> ies;
	size_t pos = 0;
	while (pos < n) {
		IeRule r = rule(p[pos]);
		size_t len = 0;
		if (r.kind == IeRule::FIXED) {
			len = r.size;
		} else if (r.kind == IeRule::LENGTH_FIELD && pos + 1 + r.size <= n) {
			size_t l = 0;
			for (size_t i = 0; i < r.size; ++i)
				l = l << 8 | p[pos + 1 + i];
			len = 1 + r.size + l;
		}
		// A len of 0 means the type is unknown or its length field is itself cut off; it also must
		// not be accepted because pos would stand still.
		if (len == 0 || pos + len > n)
			break;
		ies.push_back({pos, len, p[pos]});
		pos += len;
	}
	rest = pos;
	return ies;
}

// Expects the rest that split_ies gave for the same octets and rule. An element of unknown type
// has no known length to compare, so it is passed over silently.
void warn_truncated(const char* fn, const unsigned char* p, size_t n, IeRuleFn rule, size_t rest)
{
	if (rest >= n)
		return;
	IeRule r = rule(p[rest]);
	if (r.kind == IeRule::UNKNOWN)
		return;
	size_t there = n - rest;
	// If the length field itself is incomplete, the size reported covers just the type and length
	// octets.
	if (r.kind == IeRule::FIXED || rest + 1 + r.size > n) {
		TTCN_warning("%s: information element %u of %zu octets is cut off after %zu; left out", fn,
			     p[rest], r.kind == IeRule::FIXED ? r.size : 1 + r.size, there);
		return;
	}
	size_t l = 0;
	for (size_t i = 0; i < r.size; ++i)
		l = l << 8 | p[rest + 1 + i];
	TTCN_warning("%s: information element %u claims %zu octets of contents, %zu are there; left out", fn,
		     p[rest], l, there - 1 - r.size);
}

// The sort is stable so that repeated elements of one type, such as several PDP contexts, keep
// their received order.
void sort_ies(std::vector<IeSpan>& ies)
{
	std::stable_sort(ies.begin(), ies.end(),
			 [](const IeSpan& a, const IeSpan& b) { return a.type < b.type; });
}

// Finds the element holding a bit offset in a buffer where the elements stand back to back in this
// order; their original begin offsets play no part. For lengths 2, 5 and 7, bit 56 is octet 7 and
// gives index 2. An offset past the end gives the last index, and an empty list gives 0.
size_t ie_at_bit(const std::vector<IeSpan>& ies, int bits)
{
	size_t at = static_cast<size_t>(bits) / 8;
	size_t k = 0;
	for (size_t pos = 0; k + 1 < ies.size() && pos + ies[k].len <= at; ++k)
		pos += ies[k].len;
	return k;
}

void log_skipped(const char* fn, const std::vector<uint8_t>& skipped)
{
	if (skipped.empty() || !TTCN_Logger::log_this_event(TTCN_Logger::DEBUG_ENCDEC))
		return;
	TTCN_Logger::begin_event(TTCN_Logger::DEBUG_ENCDEC);
	TTCN_Logger::log_event("%s: left out %d information element(s) of type", fn,
			       static_cast<int>(skipped.size()));
	for (uint8_t t : skipped) {
		// Type 0 in the list stands for the tail that could not be split into elements.
		if (t == 0)
			TTCN_Logger::log_event_str(" (unsplit rest)");
		else
			TTCN_Logger::log_event(" %u", t);
	}
	TTCN_Logger::end_event();
}

}  // namespace GtpCodec
