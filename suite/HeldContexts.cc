// The process's copy of the register of PDP contexts the running test case
// holds at the gateway. A test case that ends without deleting them (a
// runtime error, a stop from a helper, its guard timer) takes its component
// and its register with it; this copy outlives it, so the next test case
// deletes what was left before it starts.

#include "Pelrimo_Held.hh"

namespace Pelrimo__Held {

namespace {

HeldContexts& process_copy()
{
	static HeldContexts held(NULL_VALUE);
	return held;
}

} // namespace

void f__held__save(const HeldContexts& held)
{
	process_copy() = held;
}

HeldContexts f__held__load()
{
	return process_copy();
}

} // namespace Pelrimo__Held
