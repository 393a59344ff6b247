/* f_DIAMETER_Enc and f_DIAMETER_Dec of DIAMETER_Types: the Diameter message
 * and AVP framing of RFC 6733 (sections 3 and 4) over the classes that the
 * TTCN-3 compiler generates. AVP data follows the type of its AVP_Data
 * alternative: octet and character strings as they are, enumerations as
 * 32-bit numbers, addresses as family and octets, grouped AVPs as an AVP
 * list of their own. Errors are warnings only, as callers of f_DIAMETER_Dec
 * expect; f_DIAMETER_Dec_checked gives the first of them instead, with the
 * Result-Code that answers it (RFC 6733 section 7.1) and the offending AVP
 * as a Failed-AVP carries it (section 7.5). */

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Codec_Log.hh"
#include "DIAMETER_Types.hh"
#include "DIAMETER_Dictionary.hh"

namespace DIAMETER__Types {

namespace {

constexpr size_t MSG_HDR_LEN = 20;
constexpr size_t AVP_HDR_LEN = 8;
constexpr size_t VENDOR_ID_LEN = 4;
constexpr uint8_t FLAG_REQUEST = 0x80;
constexpr uint8_t FLAG_ERROR = 0x20;
constexpr uint8_t FLAG_VENDOR = 0x80;
constexpr uint32_t VERSION = 1;
constexpr uint32_t MAX_LEN = 0xFFFFFF;
// Groups nest a few levels in practice; the bound keeps a crafted message
// from exhausting the stack.
constexpr unsigned MAX_GROUP_DEPTH = 32;

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...)
{
	char buf[256];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(buf, sizeof(buf), fmt, ap);
	va_end(ap);
	return buf;
}

void enc_error(const std::string& what) { TTCN_warning("Encoding error: %s\n", what.c_str()); }

// Result-Code values of RFC 6733 section 7.1 that a decoding fault calls for
enum ResultCode : uint32_t {
	COMMAND_UNSUPPORTED = 3001,
	INVALID_HDR_BITS = 3008,
	INVALID_AVP_VALUE = 5004,
	UNSUPPORTED_VERSION = 5011,
	UNABLE_TO_COMPLY = 5012,
	INVALID_AVP_LENGTH = 5014,
	INVALID_MESSAGE_LENGTH = 5015,
};

// Faults collects what one decoding found wrong. Each fault is a warning
// unless it is quiet, and the first one is kept with its Result-Code and
// offending AVP.
class Faults {
public:
	explicit Faults(bool warn) : warn_(warn) {}
	void add(ResultCode code, const std::string& text, const GenericAVP *failed = nullptr)
	{
		if (warn_)
			TTCN_warning("Decoding error: %s\n", text.c_str());
		if (found_)
			return;
		found_ = true;
		code_ = code;
		text_ = text;
		if (failed)
			failed_ = *failed;
	}
	bool found() const { return found_; }
	void fill(DIAMETER__Fault& f) const
	{
		f.result__code() = int(code_);
		f.reason() = text_.c_str();
		if (failed_.is_bound())
			f.failed__avp() = failed_;
		else
			f.failed__avp() = OMIT_VALUE;
	}
private:
	bool warn_;
	bool found_ = false;
	ResultCode code_ = UNABLE_TO_COMPLY;
	std::string text_;
	GenericAVP failed_;
};

/* The process's one source of generated hop-by-hop and end-to-end
 * identifiers. Seeded as RFC 6733 section 3 suggests for end-to-end
 * identifiers (low 12 bits of the time above 20 random bits), then counted
 * up, skipping zero. */
uint32_t next_identifier()
{
	static uint32_t last = (uint32_t(time(nullptr)) << 20) ^ (std::random_device{}() & 0xFFFFF);
	do {
		++last;
	} while (last == 0);
	return last;
}

INTEGER u32_integer(uint32_t v)
{
	INTEGER i;
	i.set_long_long_val(v);
	return i;
}

// ---- octets ------------------------------------------------------------

class Writer {
public:
	size_t size() const { return buf_.size(); }
	void u8(uint32_t v) { buf_.push_back(uint8_t(v)); }
	void u24(uint32_t v) { u8(v >> 16); u8(v >> 8); u8(v); }
	void u32(uint32_t v) { u8(v >> 24); u24(v); }
	void bytes(const unsigned char *p, size_t n) { buf_.insert(buf_.end(), p, p + n); }
	void patch24(size_t at, uint32_t v)
	{
		buf_[at] = uint8_t(v >> 16);
		buf_[at + 1] = uint8_t(v >> 8);
		buf_[at + 2] = uint8_t(v);
	}
	void pad4() { buf_.resize((buf_.size() + 3) & ~size_t(3), 0); }
	OCTETSTRING octets() const { return OCTETSTRING(int(buf_.size()), buf_.data()); }
private:
	std::vector<unsigned char> buf_;
};

class Reader {
public:
	Reader(const unsigned char *p, size_t n) : p_(p), n_(n) {}
	size_t left() const { return n_ - pos_; }
	size_t pos() const { return pos_; }
	uint32_t u8() { return p_[pos_++]; }
	uint32_t u24() { uint32_t v = u8() << 16; v |= u8() << 8; return v | u8(); }
	uint32_t u32() { uint32_t v = u8() << 24; return v | u24(); }
	const unsigned char *take(size_t n) { const unsigned char *q = p_ + pos_; pos_ += n; return q; }
	void skip(size_t n) { pos_ += n < left() ? n : left(); }
private:
	const unsigned char *p_;
	size_t n_;
	size_t pos_ = 0;
};

// Data octets of one AVP; offset in the message for the texts, depth of the
// list the AVP stands in (0: the message's), where faults of a group's
// members go.
struct Span {
	const unsigned char *p;
	size_t n;
	size_t at;
	unsigned depth;
	Faults *faults;
};

// A Misfit says why data does not fit the type of its AVP. Code 0 is no
// fault (an enumeration value outside the dictionary): the AVP is only kept
// undefined.
struct Misfit {
	uint32_t code = 0;
	std::string text;
	bool header_only = false;	// Failed-AVP without the data (a group)
};

// ---- codes and vendors --------------------------------------------------

uint32_t code_number(const AVP__Code& c)
{
	switch (c.get_selection()) {
	case AVP__Code::ALT_vendor__id__NONE:
		return AVP__Code__NONE::enum2int(c.vendor__id__NONE());
	case AVP__Code::ALT_vendor__id__3GPP:
		return AVP__Code__3GPP::enum2int(c.vendor__id__3GPP());
	default:
		return 0;
	}
}

// The AVP_Code alternative of a vendor; unbound for one without dictionary AVPs.
AVP__Code::union_selection_type code_alternative(Vendor__Id::enum_type v)
{
	switch (v) {
	case Vendor__Id::vendor__id__NONE:
		return AVP__Code::ALT_vendor__id__NONE;
	case Vendor__Id::vendor__id__3GPP:
		return AVP__Code::ALT_vendor__id__3GPP;
	default:
		return AVP__Code::UNBOUND_VALUE;
	}
}

// ---- AVP data by type ----------------------------------------------------

void encode_avps(const AVP__list& list, Writer& w);
void decode_avps(Reader r, AVP__list& list, size_t base, unsigned depth, Faults& faults);

template <class T>
bool bound(const T& v, uint32_t code)
{
	if (v.is_bound())
		return true;
	enc_error(format("AVP %u: unbound data", code));
	return false;
}

void encode_value(const OCTETSTRING& v, Writer& w, uint32_t code)
{
	if (bound(v, code))
		w.bytes(v, v.lengthof());
}

void encode_value(const CHARSTRING& v, Writer& w, uint32_t code)
{
	if (bound(v, code))
		w.bytes(reinterpret_cast<const unsigned char *>(static_cast<const char *>(v)), v.lengthof());
}

void encode_value(const AVP__Address& v, Writer& w, uint32_t code)
{
	if (!bound(v.address__type(), code) || !bound(v.address__data(), code))
		return;
	w.u8(AddressType::enum2int(v.address__type()) >> 8);
	w.u8(AddressType::enum2int(v.address__type()));
	w.bytes(v.address__data(), v.address__data().lengthof());
}

void encode_value(const AVP__list& v, Writer& w, uint32_t code)
{
	if (bound(v, code))
		encode_avps(v, w);
}

// Enumerated: an Integer32 on the wire.
template <class E>
void encode_value(const E& v, Writer& w, uint32_t code)
{
	if (bound(v, code))
		w.u32(uint32_t(E::enum2int(v)));
}

// Each returns true when the data fits, false with the misfit otherwise.
bool decode_value(OCTETSTRING& v, const Span& s, Misfit&)
{
	v = OCTETSTRING(int(s.n), s.p);
	return true;
}

// DiameterIdentity (RFC 6733, 4.3.1): an FQDN or realm, ASCII only; no
// space, control character or empty name is one.
bool decode_value(CHARSTRING& v, const Span& s, Misfit& m)
{
	if (s.n == 0) {
		m = { INVALID_AVP_VALUE, "empty, which is no DiameterIdentity" };
		return false;
	}
	for (size_t i = 0; i < s.n; i++) {
		if (s.p[i] <= 0x20 || s.p[i] >= 0x7F) {
			m = { INVALID_AVP_VALUE, format("octet %02X at %zu is no DiameterIdentity character", s.p[i], i) };
			return false;
		}
	}
	v = CHARSTRING(int(s.n), reinterpret_cast<const char *>(s.p));
	return true;
}

// A family outside the dictionary is no fault: kept undefined.
bool decode_value(AVP__Address& v, const Span& s, Misfit& m)
{
	if (s.n < 2) {
		m = { INVALID_AVP_LENGTH, format("%zu octets, too short for an Address", s.n) };
		return false;
	}
	int family = (s.p[0] << 8) | s.p[1];
	if (!AddressType::is_valid_enum(family))
		return false;
	const size_t want = family == AddressType::IP ? 4 : family == AddressType::IP6 ? 16 : s.n - 2;
	if (s.n - 2 != want) {
		m = { INVALID_AVP_LENGTH, format("an %s Address of %zu octets, not %zu", family == AddressType::IP ? "IPv4" : "IPv6",
						  s.n - 2, want) };
		return false;
	}
	v.address__type() = family;
	v.address__data() = OCTETSTRING(int(s.n - 2), s.p + 2);
	return true;
}

bool decode_value(AVP__list& v, const Span& s, Misfit& m)
{
	if (s.depth >= MAX_GROUP_DEPTH) {
		m = { UNABLE_TO_COMPLY, format("groups nested deeper than %u", MAX_GROUP_DEPTH), true };
		return false;
	}
	decode_avps(Reader(s.p, s.n), v, s.at, s.depth + 1, *s.faults);
	return true;
}

// An enumeration value outside the dictionary is no fault: the AVP is
// kept undefined.
template <class E>
bool decode_value(E& v, const Span& s, Misfit& m)
{
	if (s.n != 4) {
		m = { INVALID_AVP_LENGTH, format("%zu octets for an Enumerated, which has 4", s.n) };
		return false;
	}
	int32_t n = int32_t(Reader(s.p, s.n).u32());
	if (!E::is_valid_enum(n))
		return false;
	v = n;
	return true;
}

// The least data of a type, zeros of which stand in for data that a broken
// length hides (RFC 6733, 7.1.5 on DIAMETER_INVALID_AVP_LENGTH).
template <class T>
constexpr size_t min_data() { return 4; }	// enumerations: Integer32
template <>
constexpr size_t min_data<OCTETSTRING>() { return 0; }
template <>
constexpr size_t min_data<CHARSTRING>() { return 0; }
template <>
constexpr size_t min_data<AVP__list>() { return 0; }
template <>
constexpr size_t min_data<AVP__Address>() { return 6; }

// "Origin-Host" of BASE__NONE__Origin__Host: the words after the
// application and vendor, joined by hyphens
std::string avp_name(const char *spelt)
{
	std::string s(spelt);
	for (int skip = 0; skip < 2; skip++) {
		size_t at = s.find("__");
		if (at != std::string::npos)
			s.erase(0, at + 2);
	}
	for (size_t at; (at = s.find("__")) != std::string::npos;)
		s.replace(at, 2, "-");
	return s;
}

// ---- the dictionary --------------------------------------------------------

struct Entry {
	const AVP__Code *code;
	bool (*decode)(AVP__Data&, const Span&, Misfit&);
	void (*encode)(const AVP__Data&, Writer&, uint32_t code);
	size_t min_data;
	std::string name;
};

#define DIAMETER_ALT(name) AVP__Data::ALT_avp__##name,
constexpr AVP__Data::union_selection_type dictionary_order[] = { DIAMETER_DICTIONARY(DIAMETER_ALT) };
#undef DIAMETER_ALT

constexpr bool in_union_order()
{
	for (size_t i = 0; i < std::size(dictionary_order); i++) {
		if (dictionary_order[i] != int(i) + 1)
			return false;
	}
	return true;
}

#define DIAMETER_LAST_ALT_(name) AVP__Data::ALT_avp__##name
#define DIAMETER_LAST_ALT(name) DIAMETER_LAST_ALT_(name)
static_assert(in_union_order() && std::size(dictionary_order) == DIAMETER_LAST_ALT(DIAMETER_DICTIONARY_LAST),
	      "DIAMETER_DICTIONARY must list every AVP_Data alternative in its order");

#define DIAMETER_ENTRY(name) \
	{ &c__AVP__Code__##name, \
	  [](AVP__Data& d, const Span& s, Misfit& m) { return decode_value(d.avp__##name(), s, m); }, \
	  [](const AVP__Data& d, Writer& w, uint32_t code) { encode_value(d.avp__##name(), w, code); }, \
	  min_data<std::remove_reference_t<decltype(std::declval<AVP__Data&>().avp__##name())>>(), \
	  avp_name(#name) },

// Entry i belongs to the alternative i + 1 of AVP_Data.
const std::vector<Entry>& dictionary()
{
	static const std::vector<Entry> entries = { DIAMETER_DICTIONARY(DIAMETER_ENTRY) };
	return entries;
}
#undef DIAMETER_ENTRY

const Entry *find_entry(AVP__Code::union_selection_type vendor, uint32_t code)
{
	for (const Entry& e : dictionary()) {
		if (e.code->get_selection() == vendor && code_number(*e.code) == code)
			return &e;
	}
	return nullptr;
}

// The entry of an AVP read from the wire; none for a code or vendor
// outside the dictionary.
const Entry *entry_of(uint32_t code, const uint32_t *vendor)
{
	AVP__Code::union_selection_type alt = AVP__Code::ALT_vendor__id__NONE;
	if (vendor)
		alt = Vendor__Id::is_valid_enum(int(*vendor)) ? code_alternative(Vendor__Id(int(*vendor)))
							      : AVP__Code::UNBOUND_VALUE;
	return alt != AVP__Code::UNBOUND_VALUE ? find_entry(alt, code) : nullptr;
}

// ---- encoding ----------------------------------------------------------------

uint32_t bits8(const BITSTRING& b, const char *what)
{
	if (!b.is_bound()) {
		enc_error(format("%s unbound", what));
		return 0;
	}
	if (b.lengthof() != 8)
		enc_error(format("%s has %d bits, not 8", what, b.lengthof()));
	return uint32_t(bit2int(b).get_long_long_val() & 0xFF);
}

uint32_t u32_of(const INTEGER& i, const char *what)
{
	if (!i.is_bound()) {
		enc_error(format("%s unbound", what));
		return 0;
	}
	long long v = i.get_long_long_val();
	if (v < 0 || v > 0xFFFFFFFFLL)
		enc_error(format("%s %lld does not fit in 32 bits", what, v));
	return uint32_t(v);
}

// A four-octet header field, written as four octets whatever it holds.
void put_uint32(Writer& w, const OCTETSTRING& o, const char *what)
{
	if (!o.is_bound()) {
		enc_error(format("%s unbound", what));
		w.u32(0);
		return;
	}
	if (o.lengthof() != 4)
		enc_error(format("%s has %d octets, not 4", what, o.lengthof()));
	for (int i = 0; i < 4; i++)
		w.u8(i < o.lengthof() ? static_cast<const unsigned char *>(o)[i] : 0);
}

void put_identifier(Writer& w, const OCTETSTRING& id, bool request, const char *what)
{
	static const unsigned char zero[4] = { 0, 0, 0, 0 };
	if (request && id.is_bound() && id == OCTETSTRING(4, zero))
		w.u32(next_identifier());
	else
		put_uint32(w, id, what);
}

// Header, data by the callback, then the length and the padding.
template <class Body>
void frame_avp(Writer& w, uint32_t code, uint32_t flags, const uint32_t *vendor, Body body)
{
	size_t start = w.size();
	w.u32(code);
	w.u8(flags);
	w.u24(0);
	if (vendor)
		w.u32(*vendor);
	if (bool(flags & FLAG_VENDOR) != bool(vendor))
		enc_error(format("AVP %u: vendor flag %s but Vendor-ID %s", code,
				 flags & FLAG_VENDOR ? "set" : "clear", vendor ? "present" : "absent"));
	body();
	size_t len = w.size() - start;
	if (len > MAX_LEN)
		enc_error(format("AVP %u: length %zu does not fit in 24 bits", code, len));
	w.patch24(start + 5, uint32_t(len));
	w.pad4();
}

void encode_octets(Writer& w, const OCTETSTRING& o, uint32_t code)
{
	if (bound(o, code))
		w.bytes(o, o.lengthof());
}

void encode_dictionary_avp(const AVP& avp, Writer& w)
{
	const AVP__Header& h = avp.avp__header();
	if (!h.avp__code().is_bound()) {
		enc_error("AVP code unbound");
		return;
	}
	uint32_t code = code_number(h.avp__code());
	uint32_t flags = bits8(h.VMPxxxxx(), "AVP flags");
	uint32_t vendor = 0;
	bool has_vendor = h.vendor__id().is_bound() && h.vendor__id().ispresent();
	if (has_vendor) {
		vendor = Vendor__Id::enum2int(h.vendor__id()());
		if (code_alternative(h.vendor__id()()) != h.avp__code().get_selection())
			enc_error(format("AVP %u: code of another vendor than Vendor-ID %u", code, vendor));
	} else if (h.avp__code().get_selection() != AVP__Code::ALT_vendor__id__NONE) {
		enc_error(format("AVP %u: vendor code without Vendor-ID", code));
	}
	frame_avp(w, code, flags, has_vendor ? &vendor : nullptr, [&] {
		const AVP__Data& d = avp.avp__data();
		if (!d.is_bound()) {
			enc_error(format("AVP %u: unbound data", code));
			return;
		}
		const Entry& e = dictionary()[d.get_selection() - 1];
		if (!(*e.code == h.avp__code()))
			enc_error(format("AVP %u: data of AVP %u", code, code_number(*e.code)));
		e.encode(d, w, code);
	});
}

void encode_undefined_avp(const Undefined__AVP& avp, Writer& w)
{
	const AVP__Header& h = avp.avp__header();
	if (!h.avp__code().is_bound()) {
		enc_error("AVP code unbound");
		return;
	}
	uint32_t code = code_number(h.avp__code());
	uint32_t vendor = 0;
	bool has_vendor = h.vendor__id().is_bound() && h.vendor__id().ispresent();
	if (has_vendor)
		vendor = Vendor__Id::enum2int(h.vendor__id()());
	frame_avp(w, code, bits8(h.VMPxxxxx(), "AVP flags"), has_vendor ? &vendor : nullptr,
		  [&] { encode_octets(w, avp.avp__data(), code); });
}

void encode_unknown_avp(const Unknown__AVP& avp, Writer& w)
{
	const Unknown__AVP__Header& h = avp.avp__header();
	uint32_t code = u32_of(h.avp__code(), "AVP code");
	uint32_t vendor = 0;
	bool has_vendor = h.vendor__id().is_bound() && h.vendor__id().ispresent();
	if (has_vendor)
		vendor = u32_of(h.vendor__id()(), "Vendor-ID");
	frame_avp(w, code, bits8(h.VMPxxxxx(), "AVP flags"), has_vendor ? &vendor : nullptr,
		  [&] { encode_octets(w, avp.avp__data(), code); });
}

void encode_avps(const AVP__list& list, Writer& w)
{
	for (int i = 0; i < list.size_of(); i++) {
		const GenericAVP& g = list[i];
		switch (g.get_selection()) {
		case GenericAVP::ALT_avp:
			encode_dictionary_avp(g.avp(), w);
			break;
		case GenericAVP::ALT_avp__undefined:
			encode_undefined_avp(g.avp__undefined(), w);
			break;
		case GenericAVP::ALT_avp__UNKNOWN:
			encode_unknown_avp(g.avp__UNKNOWN(), w);
			break;
		default:
			enc_error(format("AVP %d of its list unbound", i));
		}
	}
}

OCTETSTRING encode_message(const PDU__DIAMETER& pdu)
{
	Writer w;
	if (pdu.version().is_bound()) {
		w.u8(uint32_t(pdu.version().get_long_long_val()));
	} else {
		enc_error("version unbound");
		w.u8(0);
	}
	w.u24(0);
	uint32_t flags = bits8(pdu.RPETxxxx(), "command flags");
	w.u8(flags);
	if (pdu.command__code().is_bound()) {
		w.u24(Command__Code::enum2int(pdu.command__code()));
	} else {
		enc_error("command code unbound");
		w.u24(0);
	}
	put_uint32(w, pdu.application__id(), "application identifier");
	bool request = flags & FLAG_REQUEST;
	put_identifier(w, pdu.hop__by__hop__id(), request, "hop-by-hop identifier");
	put_identifier(w, pdu.end__to__end__id(), request, "end-to-end identifier");
	if (pdu.avps().is_bound())
		encode_avps(pdu.avps(), w);
	else
		enc_error("AVP list unbound");
	if (w.size() > MAX_LEN)
		enc_error(format("message length %zu does not fit in 24 bits", w.size()));
	w.patch24(1, uint32_t(w.size()));
	return w.octets();
}

// ---- decoding ------------------------------------------------------------------

enum class Step { More, Last, Stop };

// The AVP of a header read, with data; a dictionary AVP whose data does not
// fit its type (or is incomplete) becomes undefined, with the octets.
void fill_avp(GenericAVP& out, uint32_t code, uint32_t flags, uint32_t len, const uint32_t *vendor,
	      const Span& data, bool complete)
{
	const Entry *e = entry_of(code, vendor);
	OCTETSTRING octets(int(data.n), data.p);
	if (!e) {
		Unknown__AVP& u = out.avp__UNKNOWN();
		u.avp__header().avp__code() = u32_integer(code);
		u.avp__header().VMPxxxxx() = int2bit(int(flags), 8);
		u.avp__header().avp__length() = int(len);
		if (vendor)
			u.avp__header().vendor__id() = u32_integer(*vendor);
		else
			u.avp__header().vendor__id() = OMIT_VALUE;
		u.avp__data() = octets;
		return;
	}
	AVP__Header h;
	h.avp__code() = *e->code;
	h.VMPxxxxx() = int2bit(int(flags), 8);
	h.avp__length() = int(len);
	if (vendor)
		h.vendor__id() = Vendor__Id(int(*vendor));
	else
		h.vendor__id() = OMIT_VALUE;
	AVP avp;
	Misfit misfit;
	if (complete && e->decode(avp.avp__data(), data, misfit)) {
		avp.avp__header() = h;
		out.avp() = avp;
		return;
	}
	out.avp__undefined().avp__header() = h;
	out.avp__undefined().avp__data() = octets;
	if (misfit.code != 0) {
		// only the first fault keeps its AVP: no copy for the others
		GenericAVP failed;
		if (!data.faults->found()) {
			failed = out;
			if (misfit.header_only)
				failed.avp__undefined().avp__data() = OCTETSTRING(0, nullptr);
		}
		data.faults->add(ResultCode(misfit.code),
				 format("AVP %s (%u) at offset %zu: ", e->name.c_str(), code,
					data.at - (vendor ? AVP_HDR_LEN + VENDOR_ID_LEN : AVP_HDR_LEN)) + misfit.text,
				 data.faults->found() ? nullptr : &failed);
	}
}

// The AVP of a header whose length is broken, as a Failed-AVP carries it:
// the header and zeros for the least data of its type.
GenericAVP failed_header(uint32_t code, uint32_t flags, uint32_t len, const uint32_t *vendor, Faults& faults)
{
	const Entry *e = entry_of(code, vendor);
	size_t n = e ? e->min_data : 0;
	std::vector<unsigned char> zeros(n, 0);
	GenericAVP g;
	fill_avp(g, code, flags, len, vendor, Span{ zeros.data(), n, 0, 0, &faults }, false);
	return g;
}

std::string avp_label(uint32_t code, const uint32_t *vendor)
{
	const Entry *e = entry_of(code, vendor);
	return e ? format("AVP %s (%u)", e->name.c_str(), code) : format("AVP %u", code);
}

// A header cut off by the end of its list, padded with zeros to a whole
// one (RFC 6733, 7.1.5) for the Failed-AVP.
GenericAVP failed_stub(const unsigned char *p, size_t n, size_t hdr_len, Faults& faults)
{
	unsigned char hdr[AVP_HDR_LEN + VENDOR_ID_LEN] = {};
	for (size_t i = 0; i < n && i < hdr_len; i++)
		hdr[i] = p[i];
	Reader r(hdr, hdr_len);
	uint32_t code = r.u32(), flags = r.u8(), len = r.u24();
	uint32_t vendor = hdr_len > AVP_HDR_LEN ? r.u32() : 0;
	GenericAVP g;
	fill_avp(g, code, flags, len, hdr_len > AVP_HDR_LEN ? &vendor : nullptr, Span{ hdr, 0, 0, 0, &faults }, false);
	return g;
}

Step decode_avp(Reader& r, GenericAVP& out, size_t base, unsigned depth, Faults& faults)
{
	const size_t at = base + r.pos();
	if (r.left() < AVP_HDR_LEN) {
		size_t n = r.left();
		GenericAVP stub = failed_stub(r.take(n), n, AVP_HDR_LEN, faults);
		faults.add(INVALID_AVP_LENGTH, format("%zu octets at offset %zu, too few for an AVP header", n, at), &stub);
		return Step::Stop;
	}
	const unsigned char *head = r.take(0);
	uint32_t code = r.u32();
	uint32_t flags = r.u8();
	uint32_t len = r.u24();
	size_t hdr_len = AVP_HDR_LEN;
	uint32_t vendor = 0;
	if (flags & FLAG_VENDOR) {
		hdr_len += VENDOR_ID_LEN;
		if (r.left() < VENDOR_ID_LEN) {
			size_t n = AVP_HDR_LEN + r.left();
			GenericAVP stub = failed_stub(head, n, hdr_len, faults);
			faults.add(INVALID_AVP_LENGTH, format("AVP %u at offset %zu: no room for its Vendor-ID", code, at),
				   &stub);
			return Step::Stop;
		}
		vendor = r.u32();
	}
	const uint32_t *vendor_p = (flags & FLAG_VENDOR) ? &vendor : nullptr;
	if (len < hdr_len) {
		GenericAVP failed = failed_header(code, flags, len, vendor_p, faults);
		faults.add(INVALID_AVP_LENGTH, format("%s at offset %zu: length %u shorter than its header",
						      avp_label(code, vendor_p).c_str(), at, len), &failed);
		return Step::Stop;
	}
	size_t data_len = len - hdr_len;
	Step step = Step::More;
	if (data_len > r.left()) {
		GenericAVP failed = failed_header(code, flags, len, vendor_p, faults);
		faults.add(INVALID_AVP_LENGTH, format("%s at offset %zu: length %u, but only %zu octets left",
						      avp_label(code, vendor_p).c_str(), at, len, hdr_len + r.left()),
			   &failed);
		data_len = r.left();
		step = Step::Last;
	}
	Span data = { r.take(data_len), data_len, at + hdr_len, depth, &faults };
	r.skip((4 - len % 4) % 4);
	fill_avp(out, code, flags, len, vendor_p, data, step == Step::More);
	return step;
}

// `base`, the offset of r's first octet in the message, only places the texts.
void decode_avps(Reader r, AVP__list& list, size_t base, unsigned depth, Faults& faults)
{
	list = NULL_VALUE;
	while (r.left() > 0) {
		GenericAVP g;
		Step step = decode_avp(r, g, base, depth, faults);
		if (step == Step::Stop)
			return;
		list[list.size_of()] = g;
		if (step == Step::Last)
			return;
	}
}

PDU__DIAMETER decode_message(const OCTETSTRING& stream, Faults& faults)
{
	PDU__DIAMETER pdu;
	size_t total = stream.lengthof();
	Reader r(stream, total);
	if (total < MSG_HDR_LEN)
		faults.add(INVALID_MESSAGE_LENGTH, format("%zu octets, too few for a message header", total));
	if (r.left() < 1) return pdu;
	uint32_t version = r.u8();
	pdu.version() = int(version);
	if (version != VERSION)
		faults.add(UNSUPPORTED_VERSION, format("version %u, not %u", version, VERSION));
	if (r.left() < 3) return pdu;
	uint32_t len = r.u24();
	pdu.message__length() = int(len);
	if (r.left() < 1) return pdu;
	uint32_t flags = r.u8();
	pdu.RPETxxxx() = int2bit(int(flags), 8);
	if (r.left() < 3) return pdu;
	uint32_t cmd = r.u24();
	const bool known = Command__Code::is_valid_enum(int(cmd));
	if (known)
		pdu.command__code() = int(cmd);
	OCTETSTRING *ids[] = { &pdu.application__id(), &pdu.hop__by__hop__id(), &pdu.end__to__end__id() };
	for (OCTETSTRING *id : ids) {
		if (r.left() < 4) return pdu;
		*id = OCTETSTRING(4, r.take(4));
	}
	size_t body = r.left();
	if (len < MSG_HDR_LEN) {
		faults.add(INVALID_MESSAGE_LENGTH, format("message length %u shorter than the header", len));
	} else if (len > total) {
		faults.add(INVALID_MESSAGE_LENGTH, format("message length %u, but %zu octets received", len, total));
	} else if (len < total) {
		faults.add(INVALID_MESSAGE_LENGTH, format("%zu octets after the message of length %u", total - len, len));
		body = len - MSG_HDR_LEN;
	} else if (len % 4 != 0) {
		faults.add(INVALID_MESSAGE_LENGTH, format("message length %u is no multiple of 4", len));
	}
	// RFC 6733, 3: "This bit MUST NOT be set in request messages."
	if ((flags & FLAG_REQUEST) && (flags & FLAG_ERROR))
		faults.add(INVALID_HDR_BITS, format("command flags %02X: a request with the E bit", flags));
	if (!known)
		faults.add(COMMAND_UNSUPPORTED, format("command code %u outside the dictionary", cmd));
	decode_avps(Reader(r.take(body), body), pdu.avps(), MSG_HDR_LEN, 0, faults);
	return pdu;
}

} // namespace

OCTETSTRING f__DIAMETER__Enc(const PDU__DIAMETER& pdu)
{
	OCTETSTRING o = encode_message(pdu);
	CodecLog::log_value(o, "f_DIAMETER_Enc(): Stream after encoding: ");
	return o;
}

PDU__DIAMETER f__DIAMETER__Dec(const OCTETSTRING& stream)
{
	CodecLog::log_value(stream, "f_DIAMETER_Dec(): Stream before decoding: ");
	Faults faults(true);
	return decode_message(stream, faults);
}

BOOLEAN f__DIAMETER__Dec__checked(const OCTETSTRING& stream, PDU__DIAMETER& pdu, DIAMETER__Fault& fault)
{
	CodecLog::log_value(stream, "f_DIAMETER_Dec_checked(): Stream before decoding: ");
	Faults faults(false);
	pdu = decode_message(stream, faults);
	if (!faults.found())
		return TRUE;
	faults.fill(fault);
	return FALSE;
}

} // namespace DIAMETER__Types
