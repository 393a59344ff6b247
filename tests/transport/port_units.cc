// Units of the transport port that need no socket: the kernel backend's
// notification parsing (kernel SCTP is not on every machine), the send
// queue both backends and UDP use, the name cache and the test-port
// parameters.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/sctp.h>
#include <string>
#include <vector>

#include "NameCache.hh"
#include "PortConfig.hh"
#include "SctpNotification.hh"
#include "SctpStack.hh"
#include "SendQueue.hh"

using namespace Socket__API__Definitions;

namespace {

// Counted by check() and turned into the exit status by main().
int failures = 0;

// Prints one result line per check and goes on after a failure, so one run shows every broken
// case. The reason is printed only when the check fails.
void check(bool ok, const std::string& name, const std::string& why = "")
{
	if (ok)
		std::printf("ok - %s\n", name.c_str());
	else
		std::printf("not ok - %s: %s\n", name.c_str(), why.empty() ? "failed" : why.c_str());
	failures += !ok;
}

// Copies the object as it lies in memory, which is the form in which the kernel hands over a
// notification. It suits only plain structures without pointers to own.
template <typename T> std::vector<unsigned char> bytes(const T& t)
{
	const unsigned char *p = reinterpret_cast<const unsigned char *>(&t);
	return std::vector<unsigned char>(p, p + sizeof t);
}

std::vector<unsigned char> assoc_change(int state)
{
	sctp_assoc_change n{};
	n.sac_type = SCTP_ASSOC_CHANGE;
	n.sac_length = sizeof n;
	n.sac_state = state;
	// Differs on purpose from the 5 that map() passes in: the check for clientId 5 fails if the
	// number is taken from the notification instead of from the caller.
	n.sac_assoc_id = 9;
	return bytes(n);
}

std::vector<unsigned char> paddr_change(int state)
{
	sctp_paddr_change n{};
	n.spc_type = SCTP_PEER_ADDR_CHANGE;
	n.spc_length = sizeof n;
	n.spc_state = state;
	return bytes(n);
}

// The size handed over is that of the vector, not the length field inside the notification. The
// truncated cases below rely on this difference.
bool map(const std::vector<unsigned char>& b, PortEvent& ev)
{
	return ipl4::map_notification(b.data(), b.size(), ipl4::kernel_notification_layout(), 5, ev);
}

void kernel_notifications()
{
	// Each row pairs a kernel constant with the value the port has to report. 77 is none of the
	// kernel's states and has to arrive as the unknown state, not be refused.
	const struct { int state; SAC__STATE::enum_type want; const char *name; } sac[] = {
		{SCTP_COMM_UP, SAC__STATE::SCTP__COMM__UP, "COMM_UP"},
		{SCTP_COMM_LOST, SAC__STATE::SCTP__COMM__LOST, "COMM_LOST"},
		{SCTP_RESTART, SAC__STATE::SCTP__RESTART, "RESTART"},
		{SCTP_SHUTDOWN_COMP, SAC__STATE::SCTP__SHUTDOWN__COMP, "SHUTDOWN_COMP"},
		{SCTP_CANT_STR_ASSOC, SAC__STATE::SCTP__CANT__STR__ASSOC, "CANT_STR_ASSOC"},
		{77, SAC__STATE::SCTP__UNKNOWN__SAC__STATE, "unknown state"},
	};
	for (const auto& c : sac) {
		PortEvent ev;
		// The order of the terms matters: the mapping has to succeed and the selection has to fit
		// before the fields of that alternative are read.
		bool ok = map(assoc_change(c.state), ev) &&
			  ev.get_selection() == PortEvent::ALT_sctpEvent &&
			  ev.sctpEvent().get_selection() == SctpEvent::ALT_sctpAssocChange;
		ok = ok && ev.sctpEvent().sctpAssocChange().sac__state() == c.want &&
		     ev.sctpEvent().sctpAssocChange().clientId() == 5 &&
		     ev.sctpEvent().sctpAssocChange().proto().get_selection() == ProtoTuple::ALT_sctp;
		check(ok, std::string("kernel assoc change ") + c.name);
	}

	// SCTP_ADDR_POTENTIALLY_FAILED is expected as the unknown state: the event is still reported,
	// only its state is not told apart.
	const struct { int state; SPC__STATE::enum_type want; const char *name; } spc[] = {
		{SCTP_ADDR_AVAILABLE, SPC__STATE::SCTP__ADDR__AVAILABLE, "ADDR_AVAILABLE"},
		{SCTP_ADDR_UNREACHABLE, SPC__STATE::SCTP__ADDR__UNREACHABLE, "ADDR_UNREACHABLE"},
		{SCTP_ADDR_REMOVED, SPC__STATE::SCTP__ADDR__REMOVED, "ADDR_REMOVED"},
		{SCTP_ADDR_ADDED, SPC__STATE::SCTP__ADDR__ADDED, "ADDR_ADDED"},
		{SCTP_ADDR_MADE_PRIM, SPC__STATE::SCTP__ADDR__MADE__PRIM, "ADDR_MADE_PRIM"},
		{SCTP_ADDR_CONFIRMED, SPC__STATE::SCTP__ADDR__CONFIRMED, "ADDR_CONFIRMED"},
		{SCTP_ADDR_POTENTIALLY_FAILED, SPC__STATE::SCTP__UNKNOWN__SPC__STATE, "ADDR_POTENTIALLY_FAILED"},
	};
	for (const auto& c : spc) {
		PortEvent ev;
		bool ok = map(paddr_change(c.state), ev) &&
			  ev.sctpEvent().get_selection() == SctpEvent::ALT_sctpPeerAddrChange &&
			  ev.sctpEvent().sctpPeerAddrChange().spc__state() == c.want &&
			  ev.sctpEvent().sctpPeerAddrChange().clientId() == 5;
		check(ok, std::string("kernel peer address change ") + c.name);
	}

	sctp_shutdown_event sse{};
	sse.sse_type = SCTP_SHUTDOWN_EVENT;
	sse.sse_length = sizeof sse;
	PortEvent ev;
	check(map(bytes(sse), ev) &&
		      ev.sctpEvent().get_selection() == SctpEvent::ALT_sctpShutDownEvent &&
		      ev.sctpEvent().sctpShutDownEvent().clientId() == 5,
	      "kernel shutdown event");

	// The structure is complete and its length is right, so only its type can be the reason for
	// the refusal.
	sctp_send_failed ssf{};
	ssf.ssf_type = SCTP_SEND_FAILED;
	ssf.ssf_length = sizeof ssf;
	check(!map(bytes(ssf), ev), "other notifications are not reported");

	// cut short: refused, never read past the end
	std::vector<unsigned char> shortened = paddr_change(SCTP_ADDR_AVAILABLE);
	// Two octets of the state are left, so the cut goes through the very field the mapping needs.
	// spc_length still claims the whole structure, and only the size passed by map() tells the
	// truth.
	shortened.resize(offsetof(sctp_paddr_change, spc_state) + 2);
	check(!map(shortened, ev), "truncated peer address change refused");
	shortened = assoc_change(SCTP_COMM_UP);
	// sac_state has 16 bits, so one octet more than its offset leaves half of it.
	shortened.resize(offsetof(sctp_assoc_change, sac_state) + 1);
	check(!map(shortened, ev), "truncated assoc change refused");
	// Type, flags and length take 8 octets; these 4 end before the length.
	check(!map(std::vector<unsigned char>(4, 0), ev), "shorter than a header refused");
}

void parameters()
{
	// The rows pair good values with near misses: "usrsctP" differs in one letter's case, "12k"
	// has a number followed by something else, and the last row uses a name that set() has to
	// refuse.
	const struct { const char *name, *value; bool ok; } rows[] = {
		{"sctp_stack", "kernel", true},
		{"sctp_stack", "usrsctp", true},
		{"sctp_stack", "usrsctP", false},
		{"debug", "yes", true},
		{"debug", "maybe", false},
		{"socket_buffer_size", "8388608", true},
		{"socket_buffer_size", "0", false},
		{"socket_buffer_size", "12k", false},
		{"connect_timeout", "2.5", true},
		{"connect_timeout", "-1", false},
		{"send_timeout", "0.5", true},
		{"send_timeout", "0", false},
		{"send_timeout", "soon", false},
		{"usrsctp_rto_initial", "100", true},
		{"usrsctp_heartbeat_interval", "", false},
		{"release_notice", "no", true},
		{"CTRL_HOSTNAME", "x", false},
	};
	for (const auto& r : rows) {
		// A fresh configuration for each row, so that no value set earlier can influence the
		// verdict.
		ipl4::PortConfig c;
		std::string error;
		const bool ok = c.set(r.name, r.value, error);
		// Two things have to hold: the verdict is the expected one, and an error text is there
		// exactly when the value was refused. For "12k" set() returns false, so an empty error
		// would fail the row.
		check(ok == r.ok && ok == error.empty(),
		      std::string("parameter ") + r.name + " := \"" + r.value + "\"", error);
	}
	// The rows above look only at the verdict; this shows that accepted values reach their fields.
	ipl4::PortConfig c;
	std::string error;
	c.set("sctp_stack", "usrsctp", error);
	c.set("usrsctp_rto_min", "50", error);
	check(c.sctp_stack == ipl4::SctpStackKind::Usrsctp && c.usrsctp.rto_min_ms == 50,
	      "parameters take effect");
	ipl4::PortConfig defaults;
	// 1 << 22 is 4194304 octets, a lower bound, so a larger default passes as well.
	check(defaults.sctp_stack == ipl4::SctpStackKind::Kernel && defaults.socket_buffer_size >= (1 << 22),
	      "kernel stack and a large buffer by default");
}

}

// The octet count of the queue is checked against the size of data; n only tells the messages
// apart, so that their order can be compared.
struct Item {
	std::vector<unsigned char> data;
	int n;
};

std::vector<unsigned char> octets(size_t len)
{
	return std::vector<unsigned char>(len, 0x5a);
}

void send_queue()
{
	using ipl4::Clock;
	using ipl4::SendStatus;
	using std::chrono::milliseconds;
	// All times are worked out from this one and passed in, so seconds of waiting are tested
	// without any sleep.
	const Clock::time_point t0 = Clock::now();

	// the socket takes two, then has no room: the rest waits, in order
	ipl4::SendQueue<Item> q(1.0);
	for (int i = 0; i < 4; i++)
		q.push(Item{octets(10 + i), i}, t0);
	std::vector<int> sent;
	// Stands for the space in the socket buffer. The lambda below holds it by reference, so
	// setting it again opens or closes the socket for later calls.
	int room = 2;
	auto socket = [&](Item& it) {
		if (room == 0)
			return SendStatus::WouldBlock;
		room--;
		sent.push_back(it.n);
		return SendStatus::Sent;
	};
	// Messages 0 and 1 use up the room; 2 and 3 stay, with 10 + 2 and 10 + 3 octets. The drain
	// comes first in the condition because the other terms look at its effect.
	check(q.drain(socket, t0) == SendStatus::WouldBlock && sent == std::vector<int>{0, 1} &&
		      q.size() == 2 && q.octets() == 12 + 13,
	      "send queue: what the socket cannot take waits, oldest first");
	room = 10;
	check(q.drain(socket, t0) == SendStatus::Sent && sent == std::vector<int>{0, 1, 2, 3} && q.empty() &&
		      q.octets() == 0,
	      "send queue: drains in order once the socket has room");

	// a message that fails is dropped; the next one goes on
	q.push(Item{octets(1), 7}, t0);
	q.push(Item{octets(1), 8}, t0);
	sent.clear();
	// Message 7 fails and 8 goes out. The result is still Sent, since it tells that nothing is
	// left waiting, not that every message got through.
	check(q.drain([&](Item& it) {
		      if (it.n == 7)
			      return SendStatus::Failed;
		      sent.push_back(it.n);
		      return SendStatus::Sent;
	      }, t0) == SendStatus::Sent && sent == std::vector<int>{8} && q.empty(),
	      "send queue: a failed message does not hold up the next");

	// the bound counts from when the head got there: a peer that takes
	// something now and then is not given up
	auto none = [](Item&) { return SendStatus::WouldBlock; };
	check(!q.stalled(t0 + milliseconds(5000)), "send queue: an empty queue never stalls");
	q.push(Item{octets(1), 1}, t0);
	// Queued later than the first on purpose: the next checks tell apart the time a message was
	// queued and the time it became the head.
	q.push(Item{octets(1), 2}, t0 + milliseconds(900));
	q.drain(none, t0 + milliseconds(900));
	// The bound is 1 s and the head has waited since t0. The drain at 900 ms moved nothing, so it
	// must not restart the count.
	check(!q.stalled(t0 + milliseconds(999)) && q.stalled(t0 + milliseconds(1001)),
	      "send queue: stalled once the head has waited longer than the bound");
	room = 1;
	q.drain(socket, t0 + milliseconds(1500));
	// The first message leaves at 1500 ms and the second becomes the head then: 900 ms of waiting
	// at 2400, 1100 ms at 2600. Counted from its push at 900 ms, it would already be stalled at
	// 2400.
	check(q.size() == 1 && !q.stalled(t0 + milliseconds(2400)) && q.stalled(t0 + milliseconds(2600)),
	      "send queue: progress restarts the bound for the next message");
	q.clear();
	check(q.empty() && q.octets() == 0 && !q.stalled(t0 + milliseconds(9000)), "send queue: cleared");
}

void name_cache()
{
	// The lookup function holds this counter and the fail switch by reference, so the steps below
	// can reset the count and make lookups fail without building a new cache.
	int lookups = 0;
	bool fail = false;
	ipl4::NameCache names([&](const std::string& host, ipl4::SocketAddress& out, ipl4::Failure& err) {
		lookups++;
		if (fail) {
			err = ipl4::Failure::plain(ipl4::FailureKind::Hostname, "no such host");
			return false;
		}
		// any address will do; the cache must keep it and set the port
		return ipl4::SocketAddress::resolve(host == "gw.test" ? "192.0.2.7" : "2001:db8::7", 0, out, err);
	});
	ipl4::SocketAddress a;
	ipl4::Failure err;
	bool ok = true;
	for (int i = 0; i < 1000; i++)
		ok = ok && names.resolve("gw.test", 2123, a, err) && a.host() == "192.0.2.7" && a.port() == 2123;
	// Another port for the same name has to come from the kept address, so the port is set per
	// call and is no part of what is looked up.
	ok = ok && names.resolve("gw.test", 2152, a, err) && a.port() == 2152;
	check(ok && lookups == 1, "name cache: a name is looked up once, whatever the port",
	      std::to_string(lookups) + " lookups");
	ok = names.resolve("gw6.test", 3868, a, err) && a.host() == "2001:db8::7" && a.port() == 3868;
	check(ok && lookups == 2, "name cache: each name once");

	// Counting starts again at 0, so the checks that follow expect their own lookups only.
	lookups = 0;
	ok = names.resolve("127.0.0.1", 1, a, err) && names.resolve("::1", 2, a, err) && a.port() == 2 &&
	     names.resolve("", 3, a, err) && a.is_wildcard();
	check(ok && lookups == 0, "name cache: addresses and the wildcard need no lookup");
	// 70000 is above 65535, the highest port. The name is already in the cache, so the refusal can
	// come only from the port.
	check(!names.resolve("gw.test", 70000, a, err) && err.kind == ipl4::FailureKind::InvalidInput &&
		      lookups == 0,
	      "name cache: a port out of range is refused");

	fail = true;
	// Both calls have to reach the lookup function: the count goes from 0 to 2. If the failure
	// were kept, the second call would leave it at 1.
	ok = !names.resolve("down.test", 1, a, err) && !names.resolve("down.test", 1, a, err);
	check(ok && lookups == 2 && err.kind == ipl4::FailureKind::Hostname,
	      "name cache: a failed lookup is not kept");
	// gw.test has been in the cache since the first step. Without the clearing, the last call
	// would find it there and the count would stay 0.
	names.clear();
	fail = false;
	lookups = 0;
	names.resolve("gw.test", 1, a, err);
	check(lookups == 1, "name cache: cleared (on unmap) names are looked up again");
}

// Every group runs whatever the earlier ones found; a single failed check makes the exit status 1.
int main()
{
	kernel_notifications();
	send_queue();
	name_cache();
	parameters();
	return failures ? 1 : 0;
}
