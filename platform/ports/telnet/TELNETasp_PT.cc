/*
 * Connects a TTCN-3 test port to a telnet server over TCP. Mapping runs the name lookup and the
 * connect under one deadline, then registers the socket with the runtime's event handler. Bytes
 * read go through reader_, which yields items for deliver() to pass to the component and
 * negotiation replies for transmit(). Lines sent are noted in reader_ first, then also go through
 * transmit() and flush(), with pending_ holding what the socket has not taken. fd_ tells whether a
 * connection exists; disconnect() resets it but leaves reader_ alone, so recent output can still
 * be asked for.
 */
#include "TELNETasp_PortType.hh"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace TELNETasp__PortType {

namespace {

bool yes_no(const char *name, const char *value)
{
	if (strcmp(value, "yes") == 0)
		return true;
	if (strcmp(value, "no") == 0)
		return false;
	TTCN_error("telnet: test-port parameter %s must be \"yes\" or \"no\", not \"%s\"", name, value);
}

std::string terminator(const char *value)
{
	if (strcmp(value, "CRLF") == 0)
		return "\r\n";
	if (strcmp(value, "LF") == 0)
		return "\n";
	if (strcmp(value, "CR") == 0)
		return "\r";
	TTCN_error("telnet: test-port parameter line_terminator must be CRLF, LF or CR, not \"%s\"", value);
}

double number(const char *name, const char *value, double min)
{
	char *end = nullptr;
	// strtod() reports a range error only through errno and never clears it, so it is zeroed
	// first. An empty value leaves end at value and "5s" stops at the s; both are refused.
	errno = 0;
	double v = strtod(value, &end);
	if (errno != 0 || end == value || *end != '\0' || v < min)
		TTCN_error("telnet: bad value \"%s\" of test-port parameter %s", value, name);
	return v;
}

using Clock = std::chrono::steady_clock;
using AddrList = std::unique_ptr<addrinfo, decltype(&freeaddrinfo)>;

// Shared by a lookup's caller and its thread; whoever lets go last frees.
struct Lookup {
	std::mutex m;
	std::condition_variable cv;
	bool done = false;
	int rc = 0;
	addrinfo *list = nullptr;
	~Lookup()
	{
		if (list)
			freeaddrinfo(list);
	}
};

// getaddrinfo() has no timeout of its own: a name server that does not
// answer holds it for the resolver's timeouts and retries. An address is
// taken at once; a name is looked up on a thread of its own, which the
// caller stops waiting for at the deadline.
AddrList resolve(const std::string& host, const std::string& service, Clock::time_point deadline,
		 std::string& error)
{
	// AI_NUMERICHOST makes this call fail for a host name instead of asking a name server, so it
	// can run on the calling thread.
	addrinfo hints{};
	hints.ai_socktype = SOCK_STREAM;
	hints.ai_flags = AI_NUMERICHOST;
	addrinfo *list = nullptr;
	if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) == 0)
		return AddrList(list, freeaddrinfo);

	auto lookup = std::make_shared<Lookup>();
	try {
		// The detached thread may outlive this call, so it holds its own copies of host and
		// service and a shared reference to the result.
		std::thread([lookup, host, service] {
			addrinfo hints{};
			hints.ai_socktype = SOCK_STREAM;
			addrinfo *found = nullptr;
			int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
			std::lock_guard<std::mutex> lock(lookup->m);
			lookup->rc = rc;
			lookup->list = found;
			lookup->done = true;
			lookup->cv.notify_all();
		}).detach();
	} catch (const std::system_error& e) {
		error = std::string("cannot start the name lookup: ") + e.what();
		return AddrList(nullptr, freeaddrinfo);
	}
	std::unique_lock<std::mutex> lock(lookup->m);
	if (!lookup->cv.wait_until(lock, deadline, [&] { return lookup->done; })) {
		error = "no answer from the name lookup within the connect timeout";
		return AddrList(nullptr, freeaddrinfo);
	}
	if (lookup->rc != 0) {
		error = gai_strerror(lookup->rc);
		return AddrList(nullptr, freeaddrinfo);
	}
	// Taking the list out leaves null behind, so ~Lookup() does not free what the caller now owns.
	return AddrList(std::exchange(lookup->list, nullptr), freeaddrinfo);
}

// One connect attempt to one address, bounded by the deadline.
int connect_one(const addrinfo *ai, Clock::time_point deadline, int& err)
{
	ipl4::Fd fd(socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol));
	if (!fd) {
		err = errno;
		return -1;
	}
	if (::connect(fd.get(), ai->ai_addr, ai->ai_addrlen) != 0) {
		if (errno != EINPROGRESS) {
			err = errno;
			return -1;
		}
		for (;;) {
			// Worked out anew each round, so an interrupted poll() does not lengthen the wait;
			// with the deadline past, poll() gets 0 and only looks.
			auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
				deadline - Clock::now()).count();
			pollfd p{fd.get(), POLLOUT, 0};
			int r = poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
			if (r < 0 && errno == EINTR)
				continue;
			if (r <= 0) {
				err = r == 0 ? ETIMEDOUT : errno;
				return -1;
			}
			break;
		}
		// Writable means only that the attempt has ended. SO_ERROR gives its outcome and sets err
		// to 0 on success.
		socklen_t len = sizeof err;
		if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0)
			err = errno;
		if (err != 0)
			return -1;
	}
	// stays non-blocking: a VTY that reads nothing must not hold the component
	int one = 1;
	setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
	return fd.release();
}

}

TELNETasp__PT::TELNETasp__PT(const char *par_port_name)
	: TELNETasp__PT_BASE(par_port_name)
{
}

TELNETasp__PT::~TELNETasp__PT()
{
	disconnect();
}

void TELNETasp__PT::set_parameter(const char *name, const char *value)
{
	if (!apply_parameter(name, value))
		TTCN_warning("telnet %s: unknown test-port parameter %s ignored", get_name(), name);
}

bool TELNETasp__PT::apply_parameter(const char *name, const char *value)
{
	if (strcmp(name, "remote_host") == 0)
		settings_.host = value;
	else if (strcmp(name, "remote_port") == 0) {
		double p = number(name, value, 1);
		// The range test runs first and keeps the cast within int. The cast then finds fractions:
		// 23.5 becomes 23, differs and is refused.
		if (p > 65535 || p != static_cast<int>(p))
			TTCN_error("telnet: bad value \"%s\" of test-port parameter %s", value, name);
		settings_.port = static_cast<int>(p);
	} else if (strcmp(name, "line_terminator") == 0)
		settings_.terminator = terminator(value);
	else if (strcmp(name, "server_echo") == 0)
		settings_.server_echo = yes_no(name, value);
	else if (strcmp(name, "connect_timeout") == 0)
		settings_.connect_timeout = number(name, value, 0);
	else if (strncmp(name, "prompt", 6) == 0) {
		compile(value);		// a bad pattern is reported here, not at map
		// Keyed by parameter name: a repeated prompt1 replaces the earlier pattern, while prompt1
		// and prompt2 both apply from the next connect() on.
		settings_.prompts[name] = value;
	} else
		return false;
	return true;
}

std::regex TELNETasp__PT::compile(const std::string& pattern) const
{
	try {
		return std::regex(pattern, std::regex::ECMAScript);
	} catch (const std::regex_error& e) {
		TTCN_error("telnet %s: bad prompt pattern \"%s\": %s", get_name(), pattern.c_str(), e.what());
	}
}

void TELNETasp__PT::user_map(const char *)
{
	connect();
}

void TELNETasp__PT::user_map(const char *system_port, Map_Params&)
{
	user_map(system_port);
}

void TELNETasp__PT::user_unmap(const char *)
{
	disconnect();
}

void TELNETasp__PT::user_unmap(const char *system_port, Map_Params&)
{
	user_unmap(system_port);
}

void TELNETasp__PT::user_start()
{
}

void TELNETasp__PT::user_stop()
{
}

void TELNETasp__PT::connect()
{
	disconnect();
	if (settings_.port < 0) {
		refused("test-port parameter remote_port is not set");
		return;
	}

	// the timeout covers the name lookup and the connect
	auto deadline = Clock::now() +
		std::chrono::milliseconds(static_cast<long long>(settings_.connect_timeout * 1000));
	std::string error;
	AddrList list = resolve(settings_.host, std::to_string(settings_.port), deadline, error);
	if (!list) {
		refused("cannot resolve " + settings_.host + ": " + error);
		return;
	}
	int err = ETIMEDOUT;
	int fd = -1;
	// The addresses share one deadline, so a silent one can use up the time of those after it. If
	// none connects, err holds the failure of the last one tried.
	for (const addrinfo *ai = list.get(); ai && fd < 0; ai = ai->ai_next)
		fd = connect_one(ai, deadline, err);
	if (fd < 0) {
		refused("cannot connect to " + settings_.host + ":" + std::to_string(settings_.port) + ": " +
			strerror(err));
		return;
	}

	fd_.reset(fd);
	// A new reader drops the old connection's negotiation state, text and open exchanges, and
	// expects a banner again.
	reader_ = telnet::Reader(settings_.server_echo);
	std::vector<std::regex> prompts;
	for (const auto& p : settings_.prompts)
		prompts.push_back(compile(p.second));
	std::vector<telnet::Item> none;
	// The new reader holds no text and an empty tail matches no prompt, so none stays empty and
	// needs no delivery.
	reader_.set_prompts(std::move(prompts), none);
	Handler_Add_Fd_Read(fd_.get());
	TTCN_Logger::log(TTCN_Logger::PORTEVENT_UNQUALIFIED, "telnet %s: connected to %s:%d", get_name(),
			 settings_.host.c_str(), settings_.port);
}

void TELNETasp__PT::disconnect()
{
	if (!fd_)
		return;
	// Unregistered while the descriptor is still open; once closed, its number may be given to
	// another file.
	Handler_Remove_Fd(fd_.get());
	fd_.reset();
	pending_.clear();
	awaiting_room_ = false;
}

// Whatever was left unterminated goes out as a last line, then the notice.
// A map that cannot connect still succeeds, so that the runtime's record
// of the mapping stays right (an error thrown out of the map left the next
// test case's map of this port hanging); the reason reaches the reader as
// the closed notice, where the VTY functions fail with it.
void TELNETasp__PT::refused(const std::string& reason)
{
	TTCN_warning("telnet %s: %s", get_name(), reason.c_str());
	incoming_message(TELNETasp__Closed(CHARSTRING(reason.c_str())));
}

void TELNETasp__PT::closed(const std::string& reason)
{
	// The port is disconnected before the messages go out. reader_ survives that, so its tail can
	// still be taken, and the closed notice comes last.
	disconnect();
	std::string tail = reader_.take_tail();
	if (!tail.empty())
		incoming_message(CHARSTRING(tail.size(), tail.data()));
	incoming_message(TELNETasp__Closed(CHARSTRING(reason.c_str())));
}

void TELNETasp__PT::deliver(const std::vector<telnet::Item>& items)
{
	for (const telnet::Item& item : items) {
		CHARSTRING text(item.text.size(), item.text.data());
		if (item.kind == telnet::Item::Kind::Prompt)
			incoming_message(TELNETasp__Prompt(text));
		else if (item.kind == telnet::Item::Kind::Late)
			incoming_message(TELNETasp__Late(CHARSTRING(item.command.size(), item.command.data()), text));
		else
			incoming_message(text);
	}
}

// Octets the socket cannot take at once wait behind those that wait
// already; past the bound the VTY is given up.
void TELNETasp__PT::transmit(const std::string& octets)
{
	if (!fd_)
		return;
	// A total of exactly max_pending is accepted: with 1048570 octets waiting, 6 more fit and 7 do
	// not. The reason is built before closed() empties pending_.
	if (pending_.size() + octets.size() > max_pending) {
		closed("given up, the VTY does not read what is sent to it (" + std::to_string(pending_.size()) +
		       " octets wait)");
		return;
	}
	pending_ += octets;
	flush();
}

void TELNETasp__PT::flush()
{
	std::size_t done = 0;
	while (done < pending_.size()) {
		// MSG_NOSIGNAL turns the SIGPIPE of a connection the peer has closed into an EPIPE error,
		// handled below.
		ssize_t n = ::send(fd_.get(), pending_.data() + done, pending_.size() - done,
				   MSG_NOSIGNAL | MSG_DONTWAIT);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
			break;
		if (n < 0) {
			closed(std::string("cannot send: ") + strerror(errno));
			return;
		}
		done += static_cast<std::size_t>(n);
	}
	// Only the part sent goes: of 100 octets with 60 taken, the last 40 stay in order for the next
	// writable event.
	pending_.erase(0, done);
	// watched for room only while something waits
	const bool wait = !pending_.empty();
	if (wait == awaiting_room_)
		return;
	if (wait)
		Handler_Add_Fd_Write(fd_.get());
	else
		Handler_Remove_Fd_Write(fd_.get());
	awaiting_room_ = wait;
}

void TELNETasp__PT::outgoing_send(const CHARSTRING& line)
{
	if (!fd_)
		TTCN_error("telnet %s: cannot send, the connection is closed", get_name());
	std::string text(static_cast<const char *>(line), line.lengthof());
	// Recorded before sending, so the exchange is open when the reply is read. The unescaped text
	// is kept because feed() undoes the doubling of octet 255 before the echo is compared.
	reader_.sent(text);
	transmit(telnet::escape(text) + settings_.terminator);
}

void TELNETasp__PT::outgoing_send(const TELNETasp__SetPrompts& msg)
{
	// All patterns are compiled before any takes effect, so a bad one raises its error with the
	// old prompts still in force.
	std::vector<std::regex> prompts;
	for (int i = 0; i < msg.patterns().size_of(); ++i) {
		const CHARSTRING& p = msg.patterns()[i];
		prompts.push_back(compile(std::string(static_cast<const char *>(p), p.lengthof())));
	}
	std::vector<telnet::Item> items;
	reader_.set_prompts(std::move(prompts), items);
	deliver(items);
}

void TELNETasp__PT::outgoing_send(const TELNETasp__VtyPrompts& msg)
{
	const CHARSTRING& name = msg.host__name();
	std::vector<telnet::Item> items;
	reader_.set_prompts(telnet::Prompts::vty(std::string(static_cast<const char *>(name), name.lengthof())), items);
	deliver(items);
}

void TELNETasp__PT::outgoing_send(const TELNETasp__GetRecent&)
{
	// No check of fd_: the reader outlives the connection, so this also answers after it has
	// closed.
	std::string text = reader_.recent();
	std::string unechoed = reader_.unechoed();
	std::string sub = reader_.open_subnegotiation();
	incoming_message(TELNETasp__Recent(CHARSTRING(text.size(), text.data()),
					   CHARSTRING(unechoed.size(), unechoed.data()),
					   CHARSTRING(sub.size(), sub.data())));
}

void TELNETasp__PT::Handle_Fd_Event_Readable(int)
{
	if (!fd_)
		return;		// closed by a handler of the same round
	char buf[4096];
	ssize_t n = read(fd_.get(), buf, sizeof buf);
	if (n < 0 && (errno == EINTR || errno == EAGAIN))
		return;
	if (n <= 0) {
		closed(n == 0 ? "connection closed by the peer" : strerror(errno));
		return;
	}
	std::string replies;
	std::vector<telnet::Item> items;
	reader_.feed(buf, static_cast<std::size_t>(n), replies, items);
	// Items go out before the replies are sent, because transmit() may close the connection and
	// the closed notice has to follow them.
	deliver(items);
	if (!replies.empty())
		transmit(replies);
}

void TELNETasp__PT::Handle_Fd_Event_Writable(int)
{
	if (fd_)
		flush();
}

// a socket error: the read says which
void TELNETasp__PT::Handle_Fd_Event_Error(int fd)
{
	Handle_Fd_Event_Readable(fd);
}

}
