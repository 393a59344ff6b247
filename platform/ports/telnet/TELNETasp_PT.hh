// Telnet test port TELNETasp_PT: map connects to the VTY, unmap closes.
//
// Test-port parameters ([TESTPORT_PARAMETERS], e.g. *.GGSNVTY.remote_port):
//   remote_host      name or address of the VTY (default 127.0.0.1)
//   remote_port      its TCP port (no default: map fails without it)
//   line_terminator  appended to every line sent: "CRLF" (default), "LF", "CR"
//   server_echo      "yes" (default): let the server echo and drop the
//                    echoed lines; "no": refuse its echo, deliver every line
//   connect_timeout  seconds the name lookup and the connect may take
//                    together (default 5)
//   prompt...        any name beginning with "prompt" (prompt, prompt1, ...):
//                    a prompt pattern, a regular expression (ECMAScript) for
//                    the whole unterminated tail (of at most
//                    telnet::Prompts::max_length characters);
//                    TELNETasp_SetPrompts or TELNETasp_VtyPrompts replaces
//                    them until the next unmap
// An unknown name is ignored with a warning that names it.
//
// Nothing blocks the component: what the socket cannot take at once waits
// in the port, up to max_pending octets; a VTY that lets more pile up
// (it sends and does not read) is given up, as a TELNETasp_Closed.
//
// In: the lines of each exchange (banner, or reply to a line sent) as
// charstrings, the prompt that ends it as TELNETasp_Prompt, a line that
// comes after that prompt as TELNETasp_Late (see TelnetReader.hh), TELNETasp_Recent in answer to TELNETasp_GetRecent, the
// end of the connection as TELNETasp_Closed (then nothing more).
#ifndef TELNETasp_PT_HH
#define TELNETasp_PT_HH

#include <TTCN3.hh>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "Fd.hh"
#include "TelnetReader.hh"

namespace TELNETasp__PortType {

class TELNETasp__PT : public TELNETasp__PT_BASE {
public:
	// octets that may wait for the VTY to take them
	static constexpr std::size_t max_pending = 1 << 20;

	explicit TELNETasp__PT(const char *par_port_name = nullptr);
	~TELNETasp__PT() override;

	void set_parameter(const char *parameter_name, const char *parameter_value) override;

protected:
	void user_map(const char *system_port) override;
	void user_map(const char *system_port, Map_Params& params) override;
	void user_unmap(const char *system_port) override;
	void user_unmap(const char *system_port, Map_Params& params) override;
	void user_start() override;
	void user_stop() override;

	void outgoing_send(const CHARSTRING& send_par) override;
	void outgoing_send(const TELNETasp__SetPrompts& send_par) override;
	void outgoing_send(const TELNETasp__VtyPrompts& send_par) override;
	void outgoing_send(const TELNETasp__GetRecent& send_par) override;

	void Handle_Fd_Event_Readable(int fd) override;
	void Handle_Fd_Event_Writable(int fd) override;
	void Handle_Fd_Event_Error(int fd) override;

private:
	struct Settings {
		std::string host = "127.0.0.1";
		int port = -1;
		std::string terminator = "\r\n";
		bool server_echo = true;
		double connect_timeout = 5.0;
		std::map<std::string, std::string> prompts;	// by parameter name
	};

	bool apply_parameter(const char *name, const char *value);
	void connect();
	void disconnect();
	void refused(const std::string& reason);
	void closed(const std::string& reason);
	void deliver(const std::vector<telnet::Item>& items);
	void transmit(const std::string& octets);
	void flush();
	std::regex compile(const std::string& pattern) const;

	Settings settings_;
	ipl4::Fd fd_;
	telnet::Reader reader_;
	std::string pending_;		// not taken by the socket yet
	bool awaiting_room_ = false;	// watched for writability
};

}

#endif
