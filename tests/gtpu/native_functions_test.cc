// Table of good and bad inputs for the native address and case functions,
// with what they write to standard error.

#include "Native_Functions.hh"

#include <unistd.h>

#include "../support/tap.hh"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace Native__Functions;

namespace {

// Feeds tables of inputs to the address and case functions and prints one TAP line per check. main
// runs the three table functions in turn; each converts a row's input, brings the result to hex or
// std::string form, and hands the comparison with the expected literal to this shared report. A
// mismatch does not stop the later rows, but it makes the exit status 1. The rows of the address
// tables run under a stderr capture, so an unexpected message fails a row even when the value is
// right.
tap::Report report;

std::string hex(const OCTETSTRING& o)
{
	std::string s;
	// Two hex digits and the NUL that snprintf adds.
	char b[3];
	for (int i = 0; i < o.lengthof(); i++) {
		snprintf(b, sizeof b, "%02X", static_cast<const unsigned char*>(o)[i]);
		s += b;
	}
	return s;
}

OCTETSTRING oct(const std::vector<unsigned char>& v)
{
	return OCTETSTRING(static_cast<int>(v.size()), v.data());
}

std::string str(const CHARSTRING& c)
{
	// The explicit length keeps text with a NUL whole: "Ab\0Cd" gives five characters, where the
	// pointer alone would give two.
	return std::string(static_cast<const char*>(c), c.lengthof());
}

// Text for a test name, with NUL and octets above 127 escaped.
std::string printable(const CHARSTRING& c)
{
	std::string s;
	char b[5];
	// Unsigned, so that octet E4 is 228 here and prints as \xE4; a negative char would print as
	// more digits.
	for (unsigned char ch : str(c)) {
		if (ch >= 32 && ch < 127) {
			s += static_cast<char>(ch);
		} else {
			snprintf(b, sizeof b, "\\x%02X", ch);
			s += b;
		}
	}
	return s;
}

// Captures what fn writes to standard error while it runs.
class StderrCapture {
public:
	StderrCapture() : file_(tmpfile()), saved_(dup(2))
	{
		// Text still buffered from before the capture goes to the real standard error, not into
		// the file.
		fflush(stderr);
		dup2(fileno(file_), 2);
	}
	~StderrCapture()
	{
		// Does nothing after text(); when fn throws, this is what puts standard error back.
		restore();
		fclose(file_);
	}
	std::string text()
	{
		restore();
		std::string s;
		// The duplicated descriptor shares its offset with file_, so after the capture the
		// position is at the end of the text.
		rewind(file_);
		for (int c; (c = fgetc(file_)) != EOF;)
			s += static_cast<char>(c);
		return s;
	}

private:
	void restore()
	{
		if (saved_ >= 0) {
			// Flushed before descriptor 2 is switched back, or buffered text would miss the file.
			fflush(stderr);
			dup2(saved_, 2);
			close(saved_);
			saved_ = -1;
		}
	}
	FILE* file_;
	int saved_;
};

template <typename F>
std::string stderr_of(F fn)
{
	StderrCapture cap;
	fn();
	return cap.text();
}

// True when fn raises a test-case error.
bool raises(const std::function<void()>& fn)
{
	// Only TC_Error counts as raised; another exception passes through to the caller.
	try {
		fn();
	} catch (const TC_Error&) {
		return true;
	}
	return false;
}

void text_to_octets()
{
	struct Row {
		const char* fn;
		OCTETSTRING (*conv)(const CHARSTRING&);
		CHARSTRING text;
		const char* octets;
		const char* err;
	};
	const Row rows[] = {
		{"f_inet_addr", f__inet__addr, "127.0.0.6", "7F000006", ""},
		{"f_inet_addr", f__inet__addr, "255.255.255.255", "FFFFFFFF", ""},
		{"f_inet_addr", f__inet__addr, "10.1", "0A000001", ""},		// shortened form
		{"f_inet_addr", f__inet__addr, "0x7f.010.0.1", "7F080001", ""},	// hex and octal parts
		{"f_inet_addr", f__inet__addr, "10.0.0.l", "FFFFFFFF", ""},	// typo: warned, not on stderr
		{"f_inet_addr", f__inet__addr, "", "FFFFFFFF", ""},
		{"f_inet_addr", f__inet__addr, CHARSTRING(11, "10.0.0.1\0zz"), "0A000001", ""},
		{"f_inet_haddr", f__inet__haddr, "127.0.0.6", "0600007F", ""},
		{"f_inet_haddr", f__inet__haddr, "1.2.3.4.5", "FFFFFFFF", ""},
		{"f_inet6_addr", f__inet6__addr, "2001:4860:4860::8888", "20014860486000000000000000008888", ""},
		{"f_inet6_addr", f__inet6__addr, "::", "00000000000000000000000000000000", ""},
		{"f_inet6_addr", f__inet6__addr, "::ffff:10.0.0.1", "00000000000000000000FFFF0A000001", ""},
		{"f_inet6_addr", f__inet6__addr, "10.0.0.1", "00000000000000000000000000000000",
		 "inet_pton failed: 0 \"10.0.0.1\"\n"},
		{"f_inet6_addr", f__inet6__addr, "fd00::1::2", "00000000000000000000000000000000",
		 "inet_pton failed: 0 \"fd00::1::2\"\n"},
		{"f_inet6_addr", f__inet6__addr, "", "00000000000000000000000000000000", "inet_pton failed: 0 \"\"\n"},
	};
	for (const Row& r : rows) {
		OCTETSTRING got;
		// The lambda stores the result through its reference to got, as stderr_of itself returns
		// only the captured text.
		std::string err = stderr_of([&] { got = r.conv(r.text); });
		std::string name = std::string(r.fn) + "(\"" + printable(r.text) + "\")";
		report(hex(got) == r.octets && err == r.err, name, "got " + hex(got) + ", stderr \"" + err + "\"");
	}
}

void octets_to_text()
{
	struct Row {
		const char* fn;
		CHARSTRING (*conv)(const OCTETSTRING&);
		std::vector<unsigned char> octets;
		const char* text;
	};
	const Row rows[] = {
		{"f_inet_ntoa", f__inet__ntoa, {0x7F, 0, 0, 6}, "127.0.0.6"},
		{"f_inet_ntoa", f__inet__ntoa, {0x7F, 0, 0, 6, 0xAA, 0xBB}, "127.0.0.6"},	// rest ignored
		{"f_inet_hntoa", f__inet__hntoa, {6, 0, 0, 0x7F}, "127.0.0.6"},
		{"f_inet6_ntoa", f__inet6__ntoa, std::vector<unsigned char>(16, 0), "::"},
		{"f_inet6_ntoa", f__inet6__ntoa,
		 {0x20, 0x01, 0x48, 0x60, 0x48, 0x60, 0, 0, 0, 0, 0, 0, 0, 0, 0x88, 0x88}, "2001:4860:4860::8888"},
		{"f_inet6_ntoa", f__inet6__ntoa,
		 {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 10, 0, 0, 1, 0x99}, "::ffff:10.0.0.1"},
	};
	for (const Row& r : rows) {
		CHARSTRING got;
		std::string err = stderr_of([&] { got = r.conv(oct(r.octets)); });
		report(str(got) == r.text && err.empty(), std::string(r.fn) + " of " + hex(oct(r.octets)),
		       "got \"" + str(got) + "\", stderr \"" + err + "\"");
	}
	// too few octets: an error, never a read past the end
	const std::pair<const char*, CHARSTRING (*)(const OCTETSTRING&)> short_rows[] = {
		{"f_inet_ntoa", f__inet__ntoa}, {"f_inet_hntoa", f__inet__hntoa}, {"f_inet6_ntoa", f__inet6__ntoa}};
	for (const auto& r : short_rows) {
		// One octet below the need is the nearest failing length: 15 for f_inet6_ntoa, 3 for the
		// other two. The empty string is tried as well, and both must raise.
		int needed = std::string(r.first) == "f_inet6_ntoa" ? 16 : 4;
		report(raises([&] { r.second(oct(std::vector<unsigned char>(needed - 1, 1))); }) &&
			       raises([&] { r.second(OCTETSTRING(0, nullptr)); }),
		       std::string(r.first) + " of too few octets raises an error");
	}
}

void case_conversion()
{
	struct Row {
		CHARSTRING in;
		const char* lower;
		const char* upper;
	};
	const Row rows[] = {
		{"", "", ""},
		{"AbC-09_xyZ:./", "abc-09_xyz:./", "ABC-09_XYZ:./"},
		// octets above 127 are no letters here and pass unchanged
		{"\xC4\xE4\xFF\x80Z", "\xC4\xE4\xFF\x80z", "\xC4\xE4\xFF\x80Z"},
		// a NUL is a character like any other: the whole text is converted
		{CHARSTRING(5, "Ab\0Cd"), "ab\0cd", "AB\0CD"},
		{CHARSTRING(6, "AB\0\0CD"), "ab\0\0cd", "AB\0\0CD"},
		{CHARSTRING(3, "\0xY"), "\0xy", "\0XY"},
		{CHARSTRING(2, "q\0"), "q\0", "Q\0"},
	};
	for (const Row& r : rows) {
		// The length comes from the input because the expected literals may hold NULs: "ab\0cd"
		// without it would be compared as "ab". A row's lower and upper texts must therefore be as
		// long as its input.
		const int n = r.in.lengthof();
		const std::string lower(r.lower, n), upper(r.upper, n);
		const CHARSTRING lo = f__str__tolower(r.in), up = f__str__toupper(r.in);
		report(str(lo) == lower && str(up) == upper, "case of \"" + printable(r.in) + "\"",
		       "got \"" + printable(lo) + "\" and \"" + printable(up) + "\"");
	}
}

} // namespace

int main()
{
	text_to_octets();
	octets_to_text();
	case_conversion();
	return report.status();
}
