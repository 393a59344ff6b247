// The clean-up a test case registers for Misc_Helpers.f_shutdown. It is
// kept with the name of the test case that registered it, so that it runs
// only while that test case runs, and only once.

#include "Misc_Helpers.hh"

#include <string>

namespace Misc__Helpers {

namespace {

struct Cleanup {
	Shutdown__Cleanup__F function;
	std::string testcase;
};

Cleanup& registered()
{
	static Cleanup cleanup;
	return cleanup;
}

std::string running_testcase()
{
	const char *name = TTCN_Runtime::get_testcase_name();
	return name != NULL ? name : "";
}

// Inside a translation function the runtime names its port; elsewhere
// asking for it is an error, which a try block keeps from being logged.
bool in_translation()
{
	TTCN_TryBlock try_block;
	try {
		TTCN_Runtime::get_translation_port();
		return true;
	} catch (const TTCN_Error&) {
		return false;
	}
}

} // namespace

void f__shutdown__cleanup__set(const Shutdown__Cleanup__F& cleanup)
{
	registered().function = cleanup;
	registered().testcase = running_testcase();
}

void f__shutdown__cleanup__run()
{
	Cleanup& c = registered();
	if (!c.function.is_bound() || !TTCN_Runtime::is_mtc() || c.testcase != running_testcase() ||
	    in_translation()) {
		return;
	}
	// once: a stop from within the clean-up does not start it again
	Shutdown__Cleanup__F function = c.function;
	c.function.clean_up();
	c.testcase.clear();
	function.invoke();
}

} // namespace Misc__Helpers
