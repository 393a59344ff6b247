// The suite's GTP-C sequence numbers, one series per process.
//
// A gateway detects retransmissions by peer and sequence number and keeps
// its answers for a while (TS 29.060 7.6). Every test case sends from the
// same address and port, so a number drawn afresh in each test case may
// repeat one that an earlier test case sent shortly before, and the gateway
// then answers the new request with the old response. The control part and
// its test cases run in one process: a series that starts at a random number
// once and carries on from there repeats a number only after 65536 requests.

#include "Pelrimo_GtpcSeq.hh"

#include <random>

namespace Pelrimo__GtpcSeq {

namespace {

class SequenceSeries {
public:
	SequenceSeries() : next_(std::random_device{}() % 65536u) {}

	unsigned take()
	{
		unsigned n = next_;
		next_ = (next_ + 1u) % 65536u;
		return n;
	}

private:
	unsigned next_;
};

// lives as long as the process, which is what carries it across test cases
SequenceSeries& process_series()
{
	static SequenceSeries series;
	return series;
}

} // namespace

INTEGER f__gtpc__seq__take()
{
	return INTEGER(static_cast<int>(process_series().take()));
}

} // namespace Pelrimo__GtpcSeq
