// The TAP lines of the C++ test programs: "ok - NAME" or
// "not ok - NAME: WHY", one per check, flushed so they interleave with
// what the code under test writes to standard error.
#pragma once

#include <cstdio>
#include <string>

namespace tap {

class Report {
public:
	void operator()(bool ok, const std::string& name, const std::string& why = "")
	{
		if (ok) {
			std::printf("ok - %s\n", name.c_str());
		} else {
			std::printf("not ok - %s: %s\n", name.c_str(), why.c_str());
			failures_++;
		}
		std::fflush(stdout);
	}

	// the program's exit status
	int status() const { return failures_ ? 1 : 0; }

private:
	int failures_ = 0;
};

}
