// The GTP-C requests of this process, by sequence number, and what became
// of them. Responses are matched to requests by sequence number (TS 29.060
// 7.6), and the process's one series (GtpcSequence.cc) gives each request of
// the run its own: so the table also knows, in the next test case, a Create
// that an earlier one sent and never saw answered. A response taken as its
// request's answer marks the request answered, and is kept: the same
// response that comes again (a network that delivers a datagram twice, a
// gateway that repeats itself) answers no request, and another one for the
// same request is the gateway's mistake, named by the first. Nor does the
// answer to a request its sender gave up on (it came after the last
// retransmission's wait) answer one. A Create not answered may still create a
// context at the gateway; those are kept apart, so that the clean-up finds
// them at once.

#include "Pelrimo_Held.hh"

#include <chrono>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

namespace Pelrimo__Held {

namespace {

using Clock = std::chrono::steady_clock;

const unsigned char c_create_request = 0x10;

struct Request {
	bool sent = false;
	bool answered = false;
	// no answer is awaited any more: one that comes is a duplicate
	bool given_up = false;
	// the request's message type; once answered, the answer's
	unsigned char type = 0;
	// a Create's own TEIC, on which its answer comes; once answered, the
	// header TEID of the answer
	uint32_t teid = 0;
	BITSTRING nsapi;
	Clock::time_point at;
	// the first answer taken
	std::unique_ptr<GTPC__Types::PDU__GTPC> answer;
};

uint32_t teid_of(const OCTETSTRING& teid)
{
	if (teid.lengthof() != 4) {
		TTCN_error("a TEID of %d octets, not 4", teid.lengthof());
	}
	const unsigned char *o = teid;
	return (uint32_t(o[0]) << 24) | (uint32_t(o[1]) << 16) | (uint32_t(o[2]) << 8) | o[3];
}

unsigned char octet_of(const OCTETSTRING& o)
{
	if (o.lengthof() != 1) {
		TTCN_error("a message type of %d octets, not 1", o.lengthof());
	}
	return ((const unsigned char *) o)[0];
}

class Requests {
public:
	Requests() : table_(65536) {}

	Request& at(const INTEGER& seq)
	{
		if (!seq.is_native() || (int) seq < 0 || (int) seq > 65535) {
			TTCN_error("a GTP-C sequence number outside 0 to 65535");
		}
		return table_[(int) seq];
	}

	void sent(const INTEGER& seq, unsigned char type, uint32_t teic, const BITSTRING& nsapi)
	{
		Request& r = at(seq);
		r.sent = true;
		r.answered = false;
		r.given_up = false;
		r.type = type;
		r.teid = teic;
		r.nsapi = nsapi;
		r.at = Clock::now();
		r.answer.reset();
		if (type == c_create_request) {
			open_.insert((int) seq);
		} else {
			open_.erase((int) seq);
		}
	}

	// the first answer stays the one of the request
	void answered(const INTEGER& seq, const GTPC__Types::PDU__GTPC& answer)
	{
		Request& r = at(seq);
		if (r.answered) {
			return;
		}
		r.answered = true;
		r.type = octet_of(answer.messageType());
		r.teid = teid_of(answer.teid());
		r.answer.reset(new GTPC__Types::PDU__GTPC(answer));
		open_.erase((int) seq);
	}

	const std::unordered_set<int>& open() const { return open_; }

private:
	std::vector<Request> table_;
	// Creates sent and not answered, by sequence number
	std::unordered_set<int> open_;
};

Requests& process_requests()
{
	static Requests requests;
	return requests;
}

} // namespace

void f__req__sent(const INTEGER& seq, const OCTETSTRING& msg__type, const OCTETSTRING& teic, const BITSTRING& nsapi)
{
	process_requests().sent(seq, octet_of(msg__type), teid_of(teic), nsapi);
}

void f__req__answered(const INTEGER& seq, const GTPC__Types::PDU__GTPC& answer)
{
	process_requests().answered(seq, answer);
}

BOOLEAN f__req__repeated(const INTEGER& seq)
{
	const Request& r = process_requests().at(seq);
	return r.sent && (r.answered || r.given_up);
}

BOOLEAN f__req__first__answer(const INTEGER& seq, GTPC__Types::PDU__GTPC& answer, BITSTRING& nsapi)
{
	const Request& r = process_requests().at(seq);
	if (!r.sent || !r.answered || !r.answer) {
		return FALSE;
	}
	answer = *r.answer;
	nsapi = r.nsapi;
	return TRUE;
}

void f__req__given__up(const INTEGER& seq)
{
	Request& r = process_requests().at(seq);
	if (r.sent && !r.answered) {
		r.given_up = true;
	}
}

BOOLEAN f__req__is__open__create(const INTEGER& seq, const OCTETSTRING& teic, BITSTRING& nsapi)
{
	const Request& r = process_requests().at(seq);
	if (!r.sent || r.answered || r.type != c_create_request || r.teid != teid_of(teic)) {
		return FALSE;
	}
	nsapi = r.nsapi;
	return TRUE;
}

INTEGER f__req__count__open__creates(const FLOAT& within, FLOAT& left)
{
	Requests& requests = process_requests();
	const Clock::time_point now = Clock::now();
	int n = 0;
	double last = 0.0;
	for (int seq : requests.open()) {
		const double age = std::chrono::duration<double>(now - requests.at(INTEGER(seq)).at).count();
		if (age < (double) within) {
			n++;
			if ((double) within - age > last) {
				last = (double) within - age;
			}
		}
	}
	left = last;
	return INTEGER(n);
}

} // namespace Pelrimo__Held
