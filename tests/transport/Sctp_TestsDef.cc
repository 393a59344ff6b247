// Native helpers of Sctp_Tests.
#include <chrono>
#include <thread>

#include "Sctp_Tests.hh"

namespace Sctp__Tests {

// Holds up the calling thread for the given seconds, fractions included.
void f__block(const FLOAT& seconds)
{
	std::this_thread::sleep_for(std::chrono::duration<double>((double)seconds));
}

}
