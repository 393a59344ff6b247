/*
 * A path sent to the port starts a repeating timer; each tick tests the path, and the first hit
 * stops the timer before the reason goes up as a message. f__stop__asked makes the same test at
 * once, without port or timer.
 */
#include "Pelrimo_Stop.hh"

#include <fstream>
#include <string>
#include <unistd.h>

namespace Pelrimo__Stop {

namespace {

// the file's first line, or a word of our own when it has none
bool asked(const std::string& path, std::string& why)
{
	if (path.empty() || access(path.c_str(), F_OK) != 0) {
		return false;
	}
	// Existence alone counts: an empty or unreadable file leaves why as the caller passed it, so
	// it must come in empty.
	std::ifstream in(path);
	std::getline(in, why);
	if (why.empty()) {
		why = "stopped from outside";
	}
	return true;
}

} // namespace

Stop__PT::Stop__PT(const char *par_port_name) : Stop__PT_BASE(par_port_name) {}

void Stop__PT::user_map(const char *) {}

void Stop__PT::user_map(const char *system_port, Map_Params&)
{
	user_map(system_port);
}

void Stop__PT::user_unmap(const char *)
{
	path_.clear();
	Uninstall_Handler();
}

void Stop__PT::user_unmap(const char *system_port, Map_Params&)
{
	user_unmap(system_port);
}

void Stop__PT::outgoing_send(const CHARSTRING& send_par)
{
	// A later send replaces the path: one file is watched at a time.
	path_ = (const char *)send_par;
	Handler_Set_Timer(interval);
}

void Stop__PT::Handle_Timeout(double)
{
	std::string why;
	if (!asked(path_, why)) {
		return;
	}
	// once: the test case ends on it
	path_.clear();
	Uninstall_Handler();
	incoming_message(CHARSTRING(why.c_str()));
}

BOOLEAN f__stop__asked(const CHARSTRING& path, CHARSTRING& why)
{
	std::string text;
	// When not asked, the caller's why stays untouched.
	if (!asked((const char *)path, text)) {
		return FALSE;
	}
	why = CHARSTRING(text.c_str());
	return TRUE;
}

void f__stop__error(const CHARSTRING& why)
{
	TTCN_error("%s", (const char *)why);
}

} // namespace Pelrimo__Stop
