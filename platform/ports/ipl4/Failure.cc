/*
 * Builds a Failure from an errno value or from a text of our own, and joins it with operation and
 * address into one line for the log.
 */
#include "Failure.hh"

#include <cstring>

namespace ipl4 {

Failure Failure::from_errno(FailureKind kind, const char *what, int err)
{
	Failure f;
	f.kind = kind;
	f.os_code = err;
	f.text = std::strerror(err);
	f.what = what;
	return f;
}

// os_code stays 0, which marks a failure without a system error.
Failure Failure::plain(FailureKind kind, const std::string& text)
{
	Failure f;
	f.kind = kind;
	f.text = text;
	return f;
}

std::string Failure::describe(const char *op, const std::string& where) const
{
	return std::string(op) + " " + where + " failed: " + what + (what.empty() ? "" : ": ") + text;
}

}
