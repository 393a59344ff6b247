// A Failure says why a socket operation failed, before it becomes a Result.
#ifndef IPL4_FAILURE_HH
#define IPL4_FAILURE_HH

#include <string>

namespace ipl4 {

// mirrors Socket_API_Definitions.PortError
enum class FailureKind { General, Hostname, Socket, InvalidInput, InvalidConnection, NotSupported };

struct Failure {
	FailureKind kind = FailureKind::General;
	int os_code = 0;          // errno, or the resolver's code for Hostname
	std::string text;         // strerror(os_code), or our own text when os_code is 0
	std::string what;         // the call that failed, for the log

	static Failure from_errno(FailureKind kind, const char *what, int err);
	static Failure plain(FailureKind kind, const std::string& text);

	// the whole story, as logged and as a Result carries it:
	// "listen on 127.0.0.1:2123 (udp) failed: bind: Address already in use"
	std::string describe(const char *op, const std::string& where) const;
};

}

#endif
