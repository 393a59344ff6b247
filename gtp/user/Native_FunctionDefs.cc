// Bodies of the external functions declared in Native_Functions.

#include "Native_Functions.hh"

#include <arpa/inet.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace Native__Functions {

namespace {

// Reading past the end of a short octet string would convert stray memory.
const unsigned char* leading_octets(const OCTETSTRING& addr, int needed, const char* fn)
{
	if (addr.lengthof() < needed)
		TTCN_error("%s: the address has %d octets, %d are needed", fn, addr.lengthof(), needed);
	return static_cast<const unsigned char*>(addr);
}

// inet_addr's error value is also the address 255.255.255.255, so a text it
// rejects is named in a warning; a typo in a configured address shows.
in_addr_t parse_ipv4(const CHARSTRING& text, const char* fn)
{
	const char* s = text;
	in_addr checked;
	if (inet_aton(s, &checked) == 0)
		TTCN_warning("%s: \"%s\" is not an IPv4 address, it gives 'FFFFFFFF'O", fn, s);
	return inet_addr(s);
}

std::string to_text(in_addr a)
{
	return inet_ntoa(a);	// static buffer: copied at once
}

// ctype functions are only defined for unsigned char values (and EOF).
// The whole charstring is converted by its length: a NUL in it is a
// character like any other, not the end of the text.
CHARSTRING map_case(const CHARSTRING& str, int (*fn)(int))
{
	std::string out(static_cast<const char*>(str), str.lengthof());
	for (char& c : out)
		c = static_cast<char>(fn(static_cast<unsigned char>(c)));
	return CHARSTRING(static_cast<int>(out.size()), out.data());
}

} // namespace

OCTETSTRING f__inet6__addr(const CHARSTRING& addr)
{
	unsigned char buf[16] = {};
	const char* s = addr;
	int rc = inet_pton(AF_INET6, s, buf);
	if (rc <= 0)
		fprintf(stderr, "inet_pton failed: %d \"%s\"\n", rc, s);
	return OCTETSTRING(sizeof buf, buf);
}

OCTETSTRING f__inet__addr(const CHARSTRING& addr)
{
	in_addr_t a = parse_ipv4(addr, "f_inet_addr");
	return OCTETSTRING(4, reinterpret_cast<const unsigned char*>(&a));
}

OCTETSTRING f__inet__haddr(const CHARSTRING& addr)
{
	uint32_t h = ntohl(parse_ipv4(addr, "f_inet_haddr"));
	return OCTETSTRING(4, reinterpret_cast<const unsigned char*>(&h));
}

CHARSTRING f__inet__ntoa(const OCTETSTRING& addr)
{
	in_addr a;
	memcpy(&a.s_addr, leading_octets(addr, 4, "f_inet_ntoa"), 4);
	return CHARSTRING(to_text(a).c_str());
}

CHARSTRING f__inet__hntoa(const OCTETSTRING& addr)
{
	uint32_t h;
	memcpy(&h, leading_octets(addr, 4, "f_inet_hntoa"), 4);
	in_addr a;
	a.s_addr = htonl(h);
	return CHARSTRING(to_text(a).c_str());
}

CHARSTRING f__inet6__ntoa(const OCTETSTRING& addr)
{
	char txt[INET6_ADDRSTRLEN] = {};
	if (inet_ntop(AF_INET6, leading_octets(addr, 16, "f_inet6_ntoa"), txt, sizeof txt) == nullptr)
		fprintf(stderr, "inet_ntop failed: %s\n", strerror(errno));
	return CHARSTRING(txt);
}

CHARSTRING f__str__tolower(const CHARSTRING& str)
{
	return map_case(str, tolower);
}

CHARSTRING f__str__toupper(const CHARSTRING& str)
{
	return map_case(str, toupper);
}

} // namespace Native__Functions
