// The port of a stop asked for from outside (Pelrimo_Stop): it looks for
// the file it was sent the path of, a few times a second, and brings the
// file's first line once it is there.
#ifndef STOP_PT_HH
#define STOP_PT_HH

#include <TTCN3.hh>

#include <string>

namespace Pelrimo__Stop {

class Stop__PT : public Stop__PT_BASE {
public:
	// how often the file is looked for, in seconds
	static constexpr double interval = 0.2;

	explicit Stop__PT(const char *par_port_name = nullptr);

protected:
	void user_map(const char *system_port) override;
	void user_map(const char *system_port, Map_Params& params) override;
	void user_unmap(const char *system_port) override;
	void user_unmap(const char *system_port, Map_Params& params) override;
	void outgoing_send(const CHARSTRING& send_par) override;

private:
	void Handle_Timeout(double time_since_last_call) override;

	std::string path_;
};

}

#endif
