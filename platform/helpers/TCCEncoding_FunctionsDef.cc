// Bodies of TCCEncoding_Functions: TBCD digit strings.

#include "TCCEncoding_Functions.hh"

#include <cstring>
#include <string>

namespace TCCEncoding__Functions {

namespace {

// The position of a character is its nibble value: '*' is 10, '#' 11, 'a' 12 and 'c' 14. The value
// 15 is left for the filler.
const char tbcd_digits[] = "0123456789*#abc";

void warn(const char *text)
{
	TTCN_Logger::log_str(TTCN_Logger::WARNING_UNQUALIFIED, text);
}

} // namespace

OCTETSTRING f__enc__TBCD(const CHARSTRING& pl__char)
{
	const char *s = pl__char;
	int n = pl__char.lengthof();
	// An odd count is rounded up and the octets start as FF, so the unused high nibble is already
	// the filler: "123" gives 21 F3.
	std::string out((n + 1) / 2, '\xff');
	for (int i = 0; i < n; i++) {
		// strchr also finds the terminating zero, so a NUL character would pass as nibble 15
		// without this test.
		const char *p = s[i] ? std::strchr(tbcd_digits, s[i]) : nullptr;
		if (p == nullptr) {
			warn("Warning : Invalid TBCD digit!");
			return OCTETSTRING(0, nullptr);
		}
		unsigned char nibble = static_cast<unsigned char>(p - tbcd_digits);
		unsigned char& o = reinterpret_cast<unsigned char&>(out[i / 2]);
		o = (i % 2 == 0) ? ((o & 0xF0) | nibble) : ((o & 0x0F) | (nibble << 4));
	}
	return OCTETSTRING(static_cast<int>(out.size()), reinterpret_cast<const unsigned char *>(out.data()));
}

CHARSTRING f__dec__TBCD(const OCTETSTRING& pl__oct)
{
	const unsigned char *o = pl__oct;
	int n = pl__oct.lengthof();
	std::string out;
	for (int i = 0; i < n; i++) {
		unsigned char lo = o[i] & 0x0F, hi = o[i] >> 4;
		// A filler may stand only in the high nibble of the last octet: 21 F3 gives "123", while
		// F3 21 is refused.
		if (lo == 0x0F || (hi == 0x0F && i != n - 1)) {
			warn("Warning : Filler digit at invalid location!");
			return CHARSTRING("");
		}
		out += tbcd_digits[lo];
		if (hi != 0x0F)
			out += tbcd_digits[hi];
	}
	return CHARSTRING(static_cast<int>(out.size()), out.data());
}

} // namespace TCCEncoding__Functions
