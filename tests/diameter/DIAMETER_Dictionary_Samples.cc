/* Samples for DIAMETER_Dictionary_Tests, one per dictionary AVP, made from
 * the list the codec uses: a value of the AVP's data type and its header. */

#include <string>

#include "DIAMETER_Dictionary_Tests.hh"
#include "DIAMETER_Dictionary.hh"

namespace DIAMETER__Dictionary__Tests {

using namespace DIAMETER__Types;

namespace {

void sample(OCTETSTRING& v) { v = OCTETSTRING(3, reinterpret_cast<const unsigned char *>("\x01\x02\x03")); }
void sample(CHARSTRING& v) { v = "host.example"; }

void sample(AVP__Address& v)
{
	static const unsigned char ip6[16] = { 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 };
	v.address__type() = AddressType::IP6;
	v.address__data() = OCTETSTRING(16, ip6);
}

// a group holding one AVP outside the dictionary, with the length the
// decoder will report
void sample(AVP__list& v)
{
	Unknown__AVP& u = v[0].avp__UNKNOWN();
	u.avp__header().avp__code() = 4242;
	u.avp__header().VMPxxxxx() = int2bit(0, 8);
	u.avp__header().avp__length() = 9;
	u.avp__header().vendor__id() = OMIT_VALUE;
	u.avp__data() = OCTETSTRING(1, reinterpret_cast<const unsigned char *>("\x2a"));
}

// the highest member up to 5000, so that numbers above one octet show
template <class E>
void sample(E& v)
{
	for (int i = 5000; i >= 0; i--) {
		if (E::is_valid_enum(i)) {
			v = i;
			return;
		}
	}
}

AVP__Header header_of(const AVP__Code& code)
{
	AVP__Header h;
	h.avp__code() = code;
	h.avp__length() = 0;
	if (code.get_selection() == AVP__Code::ALT_vendor__id__3GPP) {
		h.VMPxxxxx() = int2bit(0xC0, 8);
		h.vendor__id() = Vendor__Id::vendor__id__3GPP;
	} else {
		h.VMPxxxxx() = int2bit(0x40, 8);
		h.vendor__id() = OMIT_VALUE;
	}
	return h;
}

std::string unmangled(const char *name)
{
	std::string s(name);
	for (size_t at; (at = s.find("__")) != std::string::npos;)
		s.replace(at, 2, "_");
	return s;
}

void check_name(const AVP__Code& code, const char *name, std::string& faults)
{
	const std::string want = "avp_code_" + unmangled(name);
	const char *got = code.get_selection() == AVP__Code::ALT_vendor__id__3GPP
		? AVP__Code__3GPP::enum_to_str(code.vendor__id__3GPP())
		: AVP__Code__NONE::enum_to_str(code.vendor__id__NONE());
	if (want != got)
		faults += "c_AVP_Code_" + unmangled(name) + " is " + got + "; ";
}

} // namespace

AVP__list f__dictionary__samples()
{
	AVP__list list = NULL_VALUE;
#define DIAMETER_SAMPLE(name) { \
		AVP& a = list[list.size_of()].avp(); \
		a.avp__header() = header_of(c__AVP__Code__##name); \
		sample(a.avp__data().avp__##name()); \
	}
	DIAMETER_DICTIONARY(DIAMETER_SAMPLE)
#undef DIAMETER_SAMPLE
	return list;
}

CHARSTRING f__dictionary__naming__faults()
{
	std::string faults;
#define DIAMETER_CHECK(name) check_name(c__AVP__Code__##name, #name, faults);
	DIAMETER_DICTIONARY(DIAMETER_CHECK)
#undef DIAMETER_CHECK
	return CHARSTRING(faults.c_str());
}

} // namespace DIAMETER__Dictionary__Tests
