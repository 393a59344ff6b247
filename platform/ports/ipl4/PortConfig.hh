// Test-port parameters of the transport port, as set in the configuration
// file's [TESTPORT_PARAMETERS] (names in IPL4asp_PT.hh).
#ifndef IPL4_PORT_CONFIG_HH
#define IPL4_PORT_CONFIG_HH

#include <string>

namespace ipl4 {

enum class SctpStackKind { Kernel, Usrsctp };

// 0 leaves the stack's own default
struct UsrsctpTuning {
	unsigned rto_initial_ms = 0;
	unsigned rto_min_ms = 0;
	unsigned rto_max_ms = 0;
	unsigned heartbeat_interval_ms = 0;
};

struct PortConfig {
	bool debug = false;
	SctpStackKind sctp_stack = SctpStackKind::Kernel;
	// SO_RCVBUF and SO_SNDBUF; a burst of a thousand answers must fit
	int socket_buffer_size = 4 << 20;
	bool release_notice = false;
	double connect_timeout = 10.0;
	// seconds a message may wait in a send queue for the peer to take it
	double send_timeout = 10.0;
	UsrsctpTuning usrsctp;

	// false with a reason in error for an unknown name or a bad value
	bool set(const std::string& name, const std::string& value, std::string& error);

	// whether set() knows the name; the names it knows, comma-separated
	static bool takes(const std::string& name);
	static std::string names();
};

}

#endif
