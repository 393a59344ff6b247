/*
 * Turns the text of a test-port parameter into a typed field of PortConfig. The name is first
 * checked against a table, then a chain of comparisons picks the field and one of the parse
 * helpers checks the value. A helper writes its result only after the whole text has passed, so a
 * rejected value leaves the earlier setting in force.
 */
#include "PortConfig.hh"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace ipl4 {

namespace {

// Has to stay in step with the chain in set(): a name listed here without a branch would be
// accepted and silently ignored, and a branch without an entry is never reached.
const char* const known_names[] = {
	"debug", "sctp_stack", "socket_buffer_size", "release_notice", "connect_timeout", "send_timeout",
	"usrsctp_rto_initial", "usrsctp_rto_min", "usrsctp_rto_max", "usrsctp_heartbeat_interval",
};

bool parse_bool(const std::string& v, bool& out)
{
	if (v == "yes" || v == "true" || v == "on" || v == "1") {
		out = true;
		return true;
	}
	if (v == "no" || v == "false" || v == "off" || v == "0") {
		out = false;
		return true;
	}
	return false;
}

bool parse_unsigned(const std::string& v, long max, long& out)
{
	if (v.empty())
		return false;
	char *end = nullptr;
	errno = 0;
	long n = std::strtol(v.c_str(), &end, 10);
	// Trailing text is refused, so "10ms" fails at the 'm', and errno catches numbers beyond the
	// range of long.
	if (errno != 0 || *end != '\0' || n < 0 || n > max)
		return false;
	out = n;
	return true;
}

bool parse_ms(const std::string& v, unsigned& out)
{
	long n;
	if (!parse_unsigned(v, INT_MAX, n))
		return false;
	out = static_cast<unsigned>(n);
	return true;
}

bool parse_seconds(const std::string& v, double& out)
{
	char *end = nullptr;
	double t = std::strtod(v.c_str(), &end);
	// Written as a negated range so that NaN is refused too. Both ends are excluded: "0.5" passes,
	// "0" and "3600" do not.
	if (v.empty() || *end != '\0' || !(t > 0 && t < 3600))
		return false;
	out = t;
	return true;
}

}

bool PortConfig::takes(const std::string& name)
{
	for (const char* n : known_names)
		if (name == n)
			return true;
	return false;
}

std::string PortConfig::names()
{
	std::string all;
	for (const char* n : known_names)
		all += (all.empty() ? "" : ", ") + std::string(n);
	return all;
}

bool PortConfig::set(const std::string& name, const std::string& value, std::string& error)
{
	if (!takes(name)) {
		error = "unknown parameter " + name;
		return false;
	}
	bool ok = true;
	if (name == "debug") {
		ok = parse_bool(value, debug);
	} else if (name == "sctp_stack") {
		if (value == "kernel")
			sctp_stack = SctpStackKind::Kernel;
		else if (value == "usrsctp")
			sctp_stack = SctpStackKind::Usrsctp;
		else
			ok = false;
	} else if (name == "socket_buffer_size") {
		long n;
		// Linux doubles the buffer size it is given, and twice this upper limit still fits an int.
		ok = parse_unsigned(value, INT_MAX / 2, n) && n > 0;
		if (ok)
			socket_buffer_size = static_cast<int>(n);
	} else if (name == "release_notice") {
		ok = parse_bool(value, release_notice);
	} else if (name == "connect_timeout") {
		ok = parse_seconds(value, connect_timeout);
	} else if (name == "send_timeout") {
		ok = parse_seconds(value, send_timeout);
	} else if (name == "usrsctp_rto_initial") {
		ok = parse_ms(value, usrsctp.rto_initial_ms);
	} else if (name == "usrsctp_rto_min") {
		ok = parse_ms(value, usrsctp.rto_min_ms);
	} else if (name == "usrsctp_rto_max") {
		ok = parse_ms(value, usrsctp.rto_max_ms);
	} else if (name == "usrsctp_heartbeat_interval") {
		ok = parse_ms(value, usrsctp.heartbeat_interval_ms);
	}
	if (!ok)
		error = "invalid value \"" + value + "\" for parameter " + name;
	return ok;
}

}
