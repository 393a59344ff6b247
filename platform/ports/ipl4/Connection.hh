// The sockets of the transport port, one class per kind: a UDP socket, an
// SCTP listener and an SCTP association. Each has its own receive and send
// paths; what a socket cannot take at once waits in its own queue, so that
// a send never blocks the component.
#ifndef IPL4_CONNECTION_HH
#define IPL4_CONNECTION_HH

#include <TTCN3.hh>
#include <memory>
#include <string>
#include <vector>

#include "IPL4asp_Types.hh"
#include "PortConfig.hh"
#include "SctpStack.hh"
#include "SendQueue.hh"
#include "Socket_API_Definitions.hh"
#include "SocketAddress.hh"

namespace ipl4 {

class Connection;

// A connection uses the transport that owns it through this interface.
class Host {
public:
	virtual const PortConfig& config() const = 0;
	virtual const char *port_name() const = 0;
	virtual void debug(const char *fmt, ...) const __attribute__((format(printf, 2, 3))) = 0;
	virtual void log_failure(const char *what, const std::string& where, const Failure& f) const = 0;
	// hands a message up to the user port; it may end the test case
	virtual void deliver(const Socket__API__Definitions::PortEvent& ev) = 0;
	virtual void deliver(const IPL4asp__Types::ASP__RecvFrom& asp) = 0;
	// takes an accepted association in and gives its connId
	virtual int adopt(std::unique_ptr<Connection> c) = 0;
	// false once the connection is closed (also by a handler up the stack)
	virtual bool alive(int conn_id) const = 0;
	// a queue has filled (on) or emptied (off); fd -1 for a stack-served socket
	virtual void wants_write(int fd, bool on) = 0;
	// a stack-served socket may be ready: serve them all again
	virtual void rewake() = 0;
	virtual bool resolve(const std::string& host, int port, SocketAddress& out, Failure& err) = 0;
	virtual const NotificationLayout& notifications() const = 0;
	// a buffer for one read, shared by every connection
	virtual std::vector<unsigned char>& scratch() = 0;

protected:
	~Host() = default;
};

// what serving a connection left
enum class Served { Done, More, Closed };

class Connection {
public:
	explicit Connection(Host& host) : host_(host) {}
	virtual ~Connection() = default;
	Connection(const Connection&) = delete;
	Connection& operator=(const Connection&) = delete;

	int id() const { return id_; }
	void set_id(int id) { id_ = id; }
	int user_data = 0;

	// descriptor to watch, or -1 when the stack wakes the port instead
	virtual int fd() const = 0;
	// reads what is waiting, within a budget per call
	virtual Served readable() = 0;
	// sends what waits as far as the socket takes it; a queue stalled past
	// send_timeout is given up (Closed: the association was aborted)
	virtual Served flush(Clock::time_point) { return Served::Done; }
	virtual bool has_queue() const { return false; }

	virtual void send_to(const IPL4asp__Types::ASP__SendTo& asp) = 0;
	virtual void send(const IPL4asp__Types::ASP__Send& asp) = 0;
	// an explicit close: an association ends gracefully
	virtual void close() {}

protected:
	Host& host_;
	int id_ = 0;
};

class UdpSocket : public Connection {
public:
	UdpSocket(Host& host, Fd fd, const SocketAddress& local);

	// connects the socket to one peer, for ASP_Send
	bool connect(const SocketAddress& remote, Failure& err);

	int fd() const override { return fd_.get(); }
	Served readable() override;
	Served flush(Clock::time_point now) override;
	bool has_queue() const override { return !queue_.empty(); }
	void send_to(const IPL4asp__Types::ASP__SendTo& asp) override;
	void send(const IPL4asp__Types::ASP__Send& asp) override;

private:
	struct Datagram {
		std::vector<unsigned char> data;
		bool to_peer;            // the connected peer: no address
		SocketAddress to;
		std::string host;        // as the sender named it, for the log
		int port;
	};
	SendStatus transmit(const unsigned char *data, size_t len, const Datagram& where);
	void enqueue(Datagram d, const unsigned char *data, size_t len);

	Fd fd_;
	SocketAddress local_;
	bool connected_ = false;
	SendQueue<Datagram> queue_;
};

class SctpListener : public Connection {
public:
	SctpListener(Host& host, std::unique_ptr<SctpSocket> socket);

	int fd() const override { return socket_->fd(); }
	Served readable() override;
	void send_to(const IPL4asp__Types::ASP__SendTo& asp) override;
	void send(const IPL4asp__Types::ASP__Send& asp) override;

private:
	void refuse_send() const;

	std::unique_ptr<SctpSocket> socket_;
};

class SctpAssociation : public Connection {
public:
	SctpAssociation(Host& host, std::unique_ptr<SctpSocket> socket, const SocketAddress& remote);

	int fd() const override { return socket_->fd(); }
	Served readable() override;
	Served flush(Clock::time_point now) override;
	bool has_queue() const override { return !queue_.empty(); }
	// an association has one peer: the address of an ASP_SendTo is not needed
	void send_to(const IPL4asp__Types::ASP__SendTo& asp) override;
	void send(const IPL4asp__Types::ASP__Send& asp) override;
	void close() override;

private:
	struct Message {
		std::vector<unsigned char> data;
		SctpSendInfo info;
	};
	void send_message(const OCTETSTRING& msg, const OPTIONAL<Socket__API__Definitions::ProtoTuple>& proto);
	SendStatus transmit(const unsigned char *data, size_t len, const SctpSendInfo& info);
	// true when nothing waits any more
	bool drain(Clock::time_point now);

	std::unique_ptr<SctpSocket> socket_;
	SocketAddress local_, remote_;
	std::vector<unsigned char> message_;        // message so far
	std::vector<unsigned char> notification_;
	bool discarding_ = false;                   // skipping an oversized message
	SendQueue<Message> queue_;
};

}

#endif
