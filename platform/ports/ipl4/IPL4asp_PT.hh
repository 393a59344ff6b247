// Provider class of the transport test port IPL4asp_PT: UDP and SCTP
// sockets under the GTP-C, GTP-U and Diameter codec ports.
//
// Test-port parameters ([TESTPORT_PARAMETERS], e.g. *.*.sctp_stack):
//   debug                       "yes"/"no": log every socket call as a port
//                               event (default no)
//   sctp_stack                  "kernel" (default) or "usrsctp", the userspace
//                               stack over raw IP; never chosen by itself
//   socket_buffer_size          SO_RCVBUF/SO_SNDBUF in octets (default 4 MiB;
//                               forced beyond the system limit when root)
//   connect_timeout             seconds a connect may take (default 10)
//   send_timeout                seconds a message may wait for the peer to
//                               take it (default 10); then a warning, and an
//                               association is aborted (COMM_LOST), a UDP
//                               socket drops its queued datagrams
//   release_notice              "yes": queue ASP_ConnId_ReadyToRelease when a
//                               peer closes an association (default no)
//   usrsctp_rto_initial, usrsctp_rto_min, usrsctp_rto_max,
//   usrsctp_heartbeat_interval  milliseconds, userspace stack only
// Any other name draws a warning naming it and the port; "*.*." reaches
// every port of every component, so name the port (*.DIAMETER.sctp_stack).
//
// Sends never block the component: what a socket cannot take at once waits
// in a queue of its connection and leaves as soon as the socket has room.
// Host names are looked up once per mapping.
//
// Unmapping closes every socket the port opened (associations with an
// abort), so the next mapping can bind the same addresses again.
#ifndef IPL4asp_PT_HH
#define IPL4asp_PT_HH

#include <TTCN3.hh>
#include <memory>

#include "IPL4asp_Types.hh"
#include "Socket_API_Definitions.hh"

namespace IPL4asp__PortType {

class IPL4asp__PT_PROVIDER : public PORT {
public:
	explicit IPL4asp__PT_PROVIDER(const char *par_port_name);
	~IPL4asp__PT_PROVIDER() override;

	void set_parameter(const char *parameter_name, const char *parameter_value) override;

	// the socket functions of IPL4asp_Control.hh
	Socket__API__Definitions::Result listen(const CHARSTRING& locName, const INTEGER& locPort,
						 const Socket__API__Definitions::ProtoTuple& proto,
						 const IPL4asp__Types::OptionList& options);
	Socket__API__Definitions::Result connect(const CHARSTRING& remName, const INTEGER& remPort,
						  const CHARSTRING& locName, const INTEGER& locPort,
						  const INTEGER& connId,
						  const Socket__API__Definitions::ProtoTuple& proto,
						  const IPL4asp__Types::OptionList& options);
	Socket__API__Definitions::Result close(const INTEGER& connId);
	Socket__API__Definitions::Result set_user_data(const INTEGER& connId, const INTEGER& userData);
	Socket__API__Definitions::Result get_user_data(const INTEGER& connId, INTEGER& userData);

protected:
	void user_map(const char *system_port) override;
	void user_map(const char *system_port, Map_Params& params) override;
	void user_unmap(const char *system_port) override;
	void user_unmap(const char *system_port, Map_Params& params) override;
	void user_start() override;
	void user_stop() override;

	void Handle_Fd_Event_Error(int fd) override;
	void Handle_Fd_Event_Writable(int fd) override;
	void Handle_Fd_Event_Readable(int fd) override;
	// the send queues' clock
	void Handle_Timeout(double time_since_last_call) override;

	void outgoing_send(const IPL4asp__Types::ASP__SendTo& send_par);
	void outgoing_send(const IPL4asp__Types::ASP__Send& send_par);

	virtual void incoming_message(const Socket__API__Definitions::PortEvent& incoming_par) = 0;
	virtual void incoming_message(const IPL4asp__Types::ASP__RecvFrom& incoming_par) = 0;
	virtual void incoming_message(const IPL4asp__Types::ASP__ConnId__ReadyToRelease& incoming_par) = 0;

private:
	class Transport;
	friend class Transport;
	std::unique_ptr<Transport> transport_;
};

}

#endif
