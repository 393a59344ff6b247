// Fuzz driver: runs every decoder that sees a peer's octets on mutated and
// random inputs. The seeds are the project's own encodings (seeds.txt,
// written by collect_seeds.py from the logs of a test run). A clean
// refusal (a test-case error or a warning) is fine; a crash, a sanitizer
// report, an exception other than the runtime's, or more than the time
// limit on one input is a failure, reported with the input in hex.
//
//   fuzz_decoders [--inputs N] [--max-len N] [--limit-ms N] [--rng N]
//                 [--only NAME,...] [--seeds FILE] [--out DIR]
//   fuzz_decoders --replay NAME HEX
//   fuzz_decoders --list            the decoders' names
//   fuzz_decoders --help            this usage
//
// One TAP line per decoder, with what was run. A failing input is also
// written in full to DIR/fuzz-NAME.hex (DIR: $BUILD_DIR or build).

#include "BSSGP_Types.hh"
#include "DIAMETER_Types.hh"
#include "GTPC_Types.hh"
#include "GTPU_Types.hh"
#include "ICMP_Types.hh"
#include "ICMPv6_Types.hh"
#include "IPCP_Types.hh"
#include "IP_Types.hh"
#include "NS_Types.hh"
#include "PAP_Types.hh"
#include "PCO_Types.hh"
#include "TelnetReader.hh"

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

using Octets = std::vector<uint8_t>;

// ---- the input under test, for the signal handlers -------------------------

const char* volatile g_name = "";
const uint8_t* volatile g_data = nullptr;
volatile size_t g_len = 0;

void put(const char* s)
{
	ssize_t r = write(1, s, strlen(s));
	(void)r;
}

char g_failure_file[4096];	// where a failing input is written in full

void put_hex(int fd, const uint8_t* p, size_t n)
{
	static const char digits[] = "0123456789ABCDEF";
	char buf[2];
	for (size_t i = 0; i < n; i++) {
		buf[0] = digits[p[i] >> 4];
		buf[1] = digits[p[i] & 15];
		ssize_t r = write(fd, buf, 2);
		(void)r;
	}
}

// Async-signal-safe: the decoder's name and the input in hex, the first
// 256 octets on the TAP line and all of them in g_failure_file.
void dump_input(const char* what)
{
	const size_t shown = g_len < 256 ? g_len : 256;
	put("not ok - ");
	put(g_name);
	put(": ");
	put(what);
	put(" on input ");
	put_hex(1, g_data, shown);
	if (shown < g_len) {
		put("... (in full in ");
		put(g_failure_file);
		put(")");
	}
	put("\n");
	int fd = open(g_failure_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
	if (fd >= 0) {
		put_hex(fd, g_data, g_len);
		ssize_t r = write(fd, "\n", 1);
		(void)r;
		close(fd);
	}
}

void on_signal(int sig)
{
	dump_input(sig == SIGALRM ? "more than the time limit" : "crashed (fatal signal)");
	_exit(sig == SIGALRM ? 3 : 2);
}

#if defined(__SANITIZE_ADDRESS__)
void on_sanitizer_death()
{
	dump_input("sanitizer report (see standard error)");
}
#endif

void arm(long ms)
{
	itimerval t{};
	t.it_value.tv_sec = ms / 1000;
	t.it_value.tv_usec = (ms % 1000) * 1000;
	setitimer(ITIMER_REAL, &t, nullptr);
}

// ---- the decoders -----------------------------------------------------------

// length_fields: offsets of length fields in the fixed part of a
// message, which the length mutations hit more often than other octets.
// nest: a well-formed message with containers `depth` deep, where the
// format has containers.
struct Decoder {
	const char* name;
	std::function<void(const Octets&)> run;
	std::vector<size_t> length_fields;
	std::function<Octets(size_t depth)> nest;
};

void put_be(Octets& o, size_t at, uint32_t v, int n)
{
	for (int i = 0; i < n; i++)
		o[at + i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}

// A credit-control request whose Multiple-Services-Credit-Control groups
// stand inside each other, a Result-Code innermost.
Octets diameter_nested(size_t depth)
{
	Octets avp = {0, 0, 0x01, 0x0C, 0x40, 0, 0, 12, 0, 0, 0x07, 0xD1};	// Result-Code 2001
	for (size_t i = 0; i < depth; i++) {
		Octets outer(8);
		put_be(outer, 0, 456, 4);
		outer[4] = 0x40;
		put_be(outer, 5, static_cast<uint32_t>(8 + avp.size()), 3);
		outer.insert(outer.end(), avp.begin(), avp.end());
		avp.swap(outer);
	}
	Octets msg = {1, 0, 0, 0, 0x80, 0, 0x01, 0x10, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 1};
	put_be(msg, 1, static_cast<uint32_t>(20 + avp.size()), 3);
	msg.insert(msg.end(), avp.begin(), avp.end());
	return msg;
}

// An IPv6 packet with a chain of destination options headers (PadN only)
// in front of an ICMPv6 echo request.
Octets ipv6_nested(size_t depth)
{
	Octets pkt(40, 0);
	pkt[0] = 0x60;
	pkt[6] = depth ? 60 : 58;
	pkt[7] = 64;
	pkt[23] = 1;
	pkt[39] = 2;
	for (size_t i = 0; i < depth; i++) {
		Octets h = {static_cast<uint8_t>(i + 1 < depth ? 60 : 58), 0, 1, 4, 0, 0, 0, 0};
		pkt.insert(pkt.end(), h.begin(), h.end());
	}
	Octets echo = {128, 0, 0, 0, 0, 1, 0, 1};
	pkt.insert(pkt.end(), echo.begin(), echo.end());
	put_be(pkt, 4, static_cast<uint32_t>(pkt.size() - 40), 2);
	return pkt;
}

OCTETSTRING oct(const Octets& o)
{
	return OCTETSTRING(static_cast<int>(o.size()), o.data());
}

// The suite's prompt pattern (f_vty_set_prompts with the prefix "P").
const std::regex& suite_prompt()
{
	static const std::regex re("P(\\([A-Za-z0-9_.-]+\\))?[>#] ");
	return re;
}

// Fed in pieces whose sizes come from the input itself, so that a
// reproducer replays the same reads.
void run_telnet(const Octets& o)
{
	telnet::Reader reader;
	std::string replies;
	std::vector<telnet::Item> items;
	reader.set_prompts({suite_prompt()}, items);
	size_t at = 0, piece = 1;
	while (at < o.size()) {
		size_t n = std::min(piece, o.size() - at);
		reader.feed(reinterpret_cast<const char*>(o.data() + at), n, replies, items);
		at += n;
		piece = 1 + (o[at - 1] % 61) * 17;
	}
	reader.take_tail();
}

std::vector<Decoder> decoders()
{
	using namespace GTPC__Types;
	return {
		{"gtpc", [](const Octets& o) { dec__PDU__GTPC(oct(o), SystemUnderTest::SGSN); }, {2, 3}, nullptr},
		{"gtpc-ggsn", [](const Octets& o) { dec__PDU__GTPC(oct(o), SystemUnderTest::GGSN); }, {2, 3}, nullptr},
		{"gtpu", [](const Octets& o) { GTPU__Types::dec__PDU__GTPU(oct(o)); }, {2, 3}, nullptr},
		{"ipv4", [](const Octets& o) { IP__Types::f__IPv4__dec(oct(o)); }, {0, 2, 3}, nullptr},
		{"ipv6", [](const Octets& o) { IP__Types::f__IPv6__dec(oct(o)); }, {4, 5}, ipv6_nested},
		{"icmp", [](const Octets& o) { ICMP__Types::f__dec__PDU__ICMP(oct(o)); }, {}, nullptr},
		{"icmpv6", [](const Octets& o) { ICMPv6__Types::f__dec__PDU__ICMPv6(oct(o)); }, {9}, nullptr},
		{"pco", [](const Octets& o) { PCO__Types::dec__PCO__DATA(oct(o)); }, {3}, nullptr},
		{"pap", [](const Octets& o) { PAP__Types::dec__PapPacket(oct(o)); }, {2, 3, 4}, nullptr},
		{"ipcp", [](const Octets& o) { IPCP__Types::dec__IpcpPacket(oct(o)); }, {2, 3, 5}, nullptr},
		{"diameter", [](const Octets& o) { DIAMETER__Types::f__DIAMETER__Dec(oct(o)); },
		 {1, 2, 3, 25, 26, 27}, diameter_nested},
		{"ns", [](const Octets& o) { NS__Types::dec__PDU__NS(oct(o)); }, {2}, nullptr},
		{"bssgp", [](const Octets& o) { BSSGP__Types::dec__PDU__BSSGP(oct(o)); }, {2, 3}, nullptr},
		{"telnet", run_telnet, {}, nullptr},
	};
}

// Gives the seeds a decoder starts from.
std::string seed_set(const std::string& decoder)
{
	return decoder == "gtpc-ggsn" ? "gtpc" : decoder;
}

// ---- inputs -----------------------------------------------------------------

std::map<std::string, std::vector<Octets>> read_seeds(const std::string& file)
{
	std::map<std::string, std::vector<Octets>> seeds;
	std::ifstream in(file);
	std::string name, hex;
	while (in >> name >> hex) {
		Octets o;
		for (size_t i = 0; i + 1 < hex.size(); i += 2)
			o.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
		seeds[name].push_back(o);
	}
	// the telnet reader's seeds: text, prompts and option negotiation
	auto text = [](const std::string& s) { return Octets(s.begin(), s.end()); };
	seeds["telnet"] = {
		text("\r\nGGSN VTY\r\n\r\nP> "),
		text("enable\r\nP# "),
		text("configure terminal\r\nP(config)# ggsn ggsn0\r\nP(config-ggsn)# "),
		text("% Unknown command.\r\nP# "),
		text("\xff\xfb\x01\xff\xfb\x03\xff\xfd\x18\xff\xfd\x1f\r\nP> "),
		text("\xff\xfa\x18\x01\xff\xf0\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0P> "),
		text("line one\rline two\nline\xff\xff three\r\n\r\x00P(node.x-1)# "),
	};
	return seeds;
}

enum Mutation {
	FLIP_BIT,
	SET_OCTET,
	SET_WORD,
	LENGTH_LIE,
	TRUNCATE,
	INSERT,
	ERASE,
	REPEAT,
	SPLICE,
	NEST,
	MUTATIONS
};
const char* const mutation_names[MUTATIONS] = {
	"bit flips", "octets set", "words set", "length fields that lie", "truncations",
	"insertions", "erasures", "repeated slices", "splices", "nesting",
};

class Mutator {
public:
	Mutator(uint64_t seed, size_t max_len) : rng_(seed), max_len_(max_len) {}

	size_t below(size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng_) : 0; }

	Octets random_input()
	{
		Octets o(below(std::min<size_t>(max_len_, 512) + 1));
		for (auto& b : o)
			b = static_cast<uint8_t>(below(256));
		return o;
	}

	// One to four mutations of a seed; counts[m] counts their kinds.
	Octets mutate(const Octets& seed, const std::vector<Octets>& pool, const Decoder& d, size_t counts[MUTATIONS])
	{
		Octets o = seed;
		size_t n = 1 + below(4);
		for (size_t i = 0; i < n; i++) {
			Mutation m = static_cast<Mutation>(below(MUTATIONS));
			if (m == NEST && d.nest && below(2) == 0)
				o = d.nest(depth());	// containers of the format, then maybe more mutations
			else
				apply(m, o, pool, d.length_fields);
			counts[m]++;
		}
		if (o.size() > max_len_)
			o.resize(max_len_);
		return o;
	}

private:
	static constexpr uint16_t interesting[] = {0, 1, 2, 3, 4, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF};

	// mostly a few levels, sometimes thousands
	size_t depth() { return 1 + below(below(4) == 0 ? max_len_ / 8 : 32); }

	uint16_t pick_value(uint16_t now)
	{
		switch (below(4)) {
		case 0: return static_cast<uint16_t>(now + 1);
		case 1: return static_cast<uint16_t>(now - 1);
		case 2: return static_cast<uint16_t>(below(65536));
		default: return interesting[below(sizeof interesting / sizeof interesting[0])];
		}
	}

	void set_word(Octets& o, size_t at, bool one_octet)
	{
		if (one_octet || at + 1 >= o.size()) {
			o[at] = static_cast<uint8_t>(pick_value(o[at]));
			return;
		}
		uint16_t v = pick_value(static_cast<uint16_t>(o[at] << 8 | o[at + 1]));
		o[at] = static_cast<uint8_t>(v >> 8);
		o[at + 1] = static_cast<uint8_t>(v);
	}

	void apply(Mutation m, Octets& o, const std::vector<Octets>& pool, const std::vector<size_t>& lengths)
	{
		if (o.empty() && m != INSERT && m != SPLICE)
			m = INSERT;
		switch (m) {
		case FLIP_BIT:
			o[below(o.size())] ^= static_cast<uint8_t>(1u << below(8));
			break;
		case SET_OCTET:
			o[below(o.size())] = static_cast<uint8_t>(interesting[below(8)]);
			break;
		case SET_WORD:
			set_word(o, below(o.size()), false);
			break;
		case LENGTH_LIE: {
			// a known length field, or any octet taken as one
			size_t at = below(o.size());
			if (!lengths.empty() && below(2) == 0 && lengths[0] < o.size()) {
				at = lengths[below(lengths.size())];
				if (at >= o.size())
					at = lengths[0];
			}
			set_word(o, at, below(2) == 0);
			break;
		}
		case TRUNCATE:
			o.resize(below(o.size()));
			break;
		case INSERT: {
			size_t at = below(o.size() + 1), n = 1 + below(16);
			Octets ins(n);
			for (auto& b : ins)
				b = static_cast<uint8_t>(below(256));
			o.insert(o.begin() + at, ins.begin(), ins.end());
			break;
		}
		case ERASE: {
			size_t at = below(o.size()), n = 1 + below(std::min<size_t>(o.size() - at, 32));
			o.erase(o.begin() + at, o.begin() + at + n);
			break;
		}
		case REPEAT: {
			// an element repeated up to the size limit: long and repeated inputs
			size_t at = below(o.size()), n = 1 + below(std::min<size_t>(o.size() - at, 64));
			Octets piece(o.begin() + at, o.begin() + at + n);
			size_t times = 1 + below(below(4) == 0 ? max_len_ / n + 1 : 16);
			for (size_t i = 0; i < times && o.size() + n <= max_len_; i++)
				o.insert(o.begin() + at, piece.begin(), piece.end());
			break;
		}
		case SPLICE: {
			const Octets& other = pool[below(pool.size())];
			size_t cut = below(o.size() + 1), from = below(other.size() + 1);
			o.resize(cut);
			o.insert(o.end(), other.begin() + from, other.end());
			break;
		}
		case NEST: {
			// the input wrapped in a copy of its own head, many times over:
			// containers in containers
			size_t head = 1 + below(std::min<size_t>(o.size(), 12));
			Octets prefix(o.begin(), o.begin() + head);
			size_t levels = depth();
			Octets out;
			for (size_t i = 0; i < levels && out.size() + head <= max_len_; i++)
				out.insert(out.end(), prefix.begin(), prefix.end());
			out.insert(out.end(), o.begin() + head, o.end());
			o.swap(out);
			break;
		}
		case MUTATIONS:
			break;
		}
	}

	std::mt19937_64 rng_;
	size_t max_len_;
};
constexpr uint16_t Mutator::interesting[];

// ---- running ----------------------------------------------------------------

enum class Outcome { Clean, Refused, Foreign };

Outcome run_one(const Decoder& d, const Octets& o, long limit_ms, std::string& why)
{
	g_data = o.data();
	g_len = o.size();
	arm(limit_ms);
	Outcome res = Outcome::Clean;
	try {
		d.run(o);
	} catch (const TC_Error&) {
		res = Outcome::Refused;
	} catch (const std::exception& e) {
		why = std::string("threw ") + typeid(e).name() + ": " + e.what();
		res = Outcome::Foreign;
	} catch (...) {
		why = "threw an exception of unknown type";
		res = Outcome::Foreign;
	}
	arm(0);
	return res;
}

struct Options {
	size_t inputs = 10000;
	size_t max_len = 16384;
	long limit_ms = 5000;
	uint64_t rng = 1;
	std::string only;
	std::string seeds = "tests/fuzz/seeds.txt";
	std::string out = getenv("BUILD_DIR") ? getenv("BUILD_DIR") : "build";	// for failing inputs
};

// Runs one decoder: every seed, then mutated and random inputs.
bool fuzz(const Decoder& d, const std::vector<Octets>& seeds, const Options& opt)
{
	g_name = d.name;
	snprintf(g_failure_file, sizeof g_failure_file, "%s/fuzz-%s.hex", opt.out.c_str(), d.name);
	Mutator mut(opt.rng * 7919 + std::hash<std::string>()(d.name), opt.max_len);
	size_t counts[MUTATIONS] = {};
	size_t refused = 0, random_inputs = 0, seeds_refused = 0, longest = 0;
	double slowest = 0;
	std::string why;
	auto one = [&](const Octets& o) {
		auto t0 = std::chrono::steady_clock::now();
		Outcome r = run_one(d, o, opt.limit_ms, why);
		double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
		slowest = std::max(slowest, ms);
		longest = std::max(longest, o.size());
		if (r == Outcome::Foreign) {
			g_data = o.data();
			g_len = o.size();
			dump_input(why.c_str());
			return false;
		}
		refused += r == Outcome::Refused;
		return true;
	};
	for (const Octets& s : seeds) {
		size_t before = refused;
		if (!one(s))
			return false;
		seeds_refused += refused - before;
	}
	for (size_t i = 0; i < opt.inputs; i++) {
		Octets o;
		if (seeds.empty() || mut.below(16) == 0) {
			o = mut.random_input();
			random_inputs++;
		} else {
			o = mut.mutate(seeds[mut.below(seeds.size())], seeds, d, counts);
		}
		if (!one(o))
			return false;
	}
	std::ostringstream kinds;
	for (int m = 0; m < MUTATIONS; m++)
		kinds << (m ? ", " : "") << counts[m] << " " << mutation_names[m];
	printf("ok - %s: %zu seeds (%zu refused), %zu mutated and %zu random inputs of up to %zu octets "
	       "(%s); %zu refused cleanly; slowest input %.1f ms\n",
	       d.name, seeds.size(), seeds_refused, opt.inputs - random_inputs, random_inputs, longest,
	       kinds.str().c_str(), refused, slowest);
	fflush(stdout);
	return true;
}

// The Diameter dictionary takes its AVP codes from module constants that
// only the modules' initialisation sets: without it every AVP decodes as
// unknown and grouped decoding, its depth bound and the typed AVPs are
// never reached. A grouped Multiple-Services-Credit-Control around a
// Result-Code must decode as both.
bool dictionary_reached()
{
	using namespace DIAMETER__Types;
	std::string why;
	try {
		PDU__DIAMETER pdu = f__DIAMETER__Dec(oct(diameter_nested(1)));
		const GenericAVP& outer = pdu.avps()[0];
		if (outer.get_selection() != GenericAVP::ALT_avp ||
		    outer.avp().avp__data().get_selection() != AVP__Data::ALT_avp__DCC__NONE__Multiple__Services__Credit__Control) {
			why = "it decodes as another alternative";
		} else {
			const AVP__list& inner = outer.avp().avp__data().avp__DCC__NONE__Multiple__Services__Credit__Control();
			if (inner.size_of() != 1 || inner[0].get_selection() != GenericAVP::ALT_avp ||
			    inner[0].avp().avp__data().get_selection() != AVP__Data::ALT_avp__BASE__NONE__Result__Code)
				why = "its Result-Code does not decode as one";
		}
	} catch (const TC_Error&) {
		why = "the decoder refused it";
	}
	if (why.empty())
		return true;
	printf("not ok - diameter: a Multiple-Services-Credit-Control with a Result-Code: %s "
	       "(are the modules initialised?)\n", why.c_str());
	return false;
}

Octets from_hex(const std::string& h)
{
	Octets o;
	for (size_t i = 0; i + 1 < h.size(); i += 2)
		o.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
	return o;
}

const char* const kUsage =
	"usage: fuzz_decoders [--inputs N] [--max-len N] [--limit-ms N] [--rng N]\n"
	"                     [--only NAME,...] [--seeds FILE] [--out DIR]\n"
	"       fuzz_decoders --replay NAME HEX\n"
	"       fuzz_decoders --list           the decoders' names\n"
	"  --inputs N     inputs per decoder\n"
	"  --max-len N    octets of an input at most\n"
	"  --limit-ms N   the time one input may take\n"
	"  --rng N        the seed of the random inputs\n"
	"  --only NAMES   these decoders only (comma-separated; --list names them)\n"
	"  --seeds FILE   the seed encodings [tests/fuzz/seeds.txt]\n"
	"  --out DIR      where a failing input is written [$BUILD_DIR or build]\n";

// The names of --only that no decoder has, comma-separated; empty when all are known.
std::string unknown_names(const std::string& only, const std::vector<Decoder>& all)
{
	std::string unknown;
	size_t from = 0;
	while (from <= only.size()) {
		size_t to = only.find(',', from);
		if (to == std::string::npos)
			to = only.size();
		const std::string name = only.substr(from, to - from);
		bool found = false;
		for (const Decoder& d : all)
			found = found || name == d.name;
		if (!found)
			unknown += (unknown.empty() ? "" : ",") + name;
		from = to + 1;
	}
	return unknown;
}

std::string known_names(const std::vector<Decoder>& all)
{
	std::string names;
	for (const Decoder& d : all)
		names += (names.empty() ? "" : ", ") + std::string(d.name);
	return names;
}

}  // namespace

int main(int argc, char** argv)
{
	Options opt;
	std::string replay_name, replay_hex;
	for (int i = 1; i < argc; i++) {
		std::string a = argv[i];
		auto next = [&]() -> std::string {
			if (i + 1 >= argc) {
				fprintf(stderr, "%s needs a value\n", a.c_str());
				exit(2);
			}
			return argv[++i];
		};
		if (a == "--inputs")
			opt.inputs = std::stoul(next());
		else if (a == "--max-len")
			opt.max_len = std::stoul(next());
		else if (a == "--limit-ms")
			opt.limit_ms = std::stol(next());
		else if (a == "--rng")
			opt.rng = std::stoull(next());
		else if (a == "--only")
			opt.only = next();
		else if (a == "--seeds")
			opt.seeds = next();
		else if (a == "--out")
			opt.out = next();
		else if (a == "--list") {
			for (const Decoder& d : decoders())
				printf("%s\n", d.name);
			return 0;
		} else if (a == "--help" || a == "-h") {
			fputs(kUsage, stdout);
			return 0;
		} else if (a == "--replay") {
			replay_name = next();
			replay_hex = next();
		} else {
			fprintf(stderr, "unknown option %s (--help shows the usage)\n", a.c_str());
			return 2;
		}
	}
	// a misspelt name would run nothing and pass
	if (!opt.only.empty()) {
		const std::string unknown = unknown_names(opt.only, decoders());
		if (!unknown.empty()) {
			fprintf(stderr, "unknown decoder %s (known: %s)\n", unknown.c_str(), known_names(decoders()).c_str());
			return 2;
		}
	}
	// a stack overflow is one of the faults: the handler gets a stack of its own
	static std::vector<char> alt_stack(1 << 16);
	stack_t ss{};
	ss.ss_sp = alt_stack.data();
	ss.ss_size = alt_stack.size();
	sigaltstack(&ss, nullptr);
	struct sigaction sa {};
	sa.sa_handler = on_signal;
	sa.sa_flags = SA_ONSTACK;
	sigaction(SIGALRM, &sa, nullptr);
#if !defined(__SANITIZE_ADDRESS__)	// else the sanitizer's handlers report
	for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
		sigaction(sig, &sa, nullptr);
#endif
#if defined(__SANITIZE_ADDRESS__)
	__sanitizer_set_death_callback(on_sanitizer_death);
#endif

	// as the runtime does before a test runs: imported modules first, then
	// each module's constants, function registrations and defaults
	Module_List::pre_init_modules();
	Module_List::post_init_modules();

	const std::vector<Decoder> all = decoders();
	if (!replay_name.empty()) {
		for (const Decoder& d : all) {
			if (replay_name == d.name) {
				g_name = d.name;
				std::string why;
				Outcome r = run_one(d, from_hex(replay_hex), opt.limit_ms, why);
				printf("%s: %s\n", d.name, r == Outcome::Clean ? "decoded" :
					r == Outcome::Refused ? "refused with a test-case error" : why.c_str());
				return r == Outcome::Foreign ? 1 : 0;
			}
		}
		fprintf(stderr, "unknown decoder %s\n", replay_name.c_str());
		return 2;
	}

	auto seeds = read_seeds(opt.seeds);
	bool ok = true;
	for (const Decoder& d : all) {
		if (!opt.only.empty() && ("," + opt.only + ",").find("," + std::string(d.name) + ",") == std::string::npos)
			continue;
		const std::vector<Octets>& s = seeds[seed_set(d.name)];
		if (s.empty()) {
			printf("not ok - %s: no seeds in %s\n", d.name, opt.seeds.c_str());
			ok = false;
			continue;
		}
		if (std::string(d.name) == "diameter" && !dictionary_reached()) {
			ok = false;
			continue;
		}
		ok = fuzz(d, s, opt) && ok;
	}
	return ok ? 0 : 1;
}
