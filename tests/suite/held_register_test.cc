// The register of held contexts and its copy on disk: after each change
// the file lists exactly what the register holds, also when one context
// takes another's place or changes its TEIC; a write that fails (the disk
// full; here a file size limit) is noted in the file's first line.

#include "HeldRegister.hh"

#include "../support/tap.hh"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <tuple>
#include <unistd.h>

namespace {

tap::Report report;

using Line = std::tuple<unsigned, unsigned, unsigned, std::string>;

// the file's first line, and its contexts
std::string read_file(const std::string& path, std::multiset<Line>& lines)
{
	std::ifstream in(path);
	std::string status, text;
	std::getline(in, status);
	lines.clear();
	while (std::getline(in, text)) {
		if (text.empty() || text[0] == '#') {
			continue;
		}
		std::istringstream words(text);
		std::string teic, teid, gateway;
		unsigned nsapi = 0;
		words >> teic >> teid >> nsapi >> gateway;
		lines.insert(Line(std::stoul(teic, nullptr, 16), std::stoul(teid, nullptr, 16), nsapi, gateway));
	}
	return status;
}

std::multiset<Line> held(const held::Register& r, const std::string& gateway)
{
	std::multiset<Line> out;
	for (const held::Context& c : r.all()) {
		out.insert(Line(c.teic, c.teid, c.nsapi, gateway));
	}
	return out;
}

std::string show(const std::multiset<Line>& lines)
{
	std::string out;
	for (const Line& l : lines) {
		char buf[64];
		std::snprintf(buf, sizeof buf, "%s%x/%x/%u", out.empty() ? "" : " ", std::get<0>(l), std::get<1>(l),
			      std::get<2>(l));
		out += buf;
	}
	return "{" + out + "}";
}

void same(const held::Register& r, const std::string& path, const std::string& gateway, const std::string& name,
	  std::size_t want)
{
	std::multiset<Line> lines;
	const std::string status = read_file(path, lines);
	const std::multiset<Line> expect = held(r, gateway);
	// lines written before the gateway changed name the one before
	if (gateway != "127.0.0.6") {
		std::multiset<Line> named;
		for (Line l : lines) {
			std::get<3>(l) = gateway;
			named.insert(l);
		}
		lines = named;
	}
	bool ok = lines == expect && r.size() == want && status.rfind("# complete", 0) == 0;
	report(ok, name, "file " + show(lines) + " (" + status + "), register " + show(expect));
}

} // namespace

int main()
{
	char dir[] = "/tmp/held-register-XXXXXX";
	if (mkdtemp(dir) == nullptr) {
		report(false, "a directory for the file", "mkdtemp failed");
		return report.status();
	}
	const std::string path = std::string(dir) + "/held.txt";
	held::Register r;
	std::string why;
	r.put({1, 0x101, 5});
	bool made = r.record(path, "127.0.0.6", why);
	report(made, "the copy is made, with what is held already", why);
	same(r, path, "127.0.0.6", "the copy lists what was held before it was made", 1);

	for (uint32_t i = 2; i <= 200; i++) {
		r.put({i, 0x100 + i, 5 + i % 11});
	}
	same(r, path, "127.0.0.6", "200 contexts put", 200);
	// the first, a middle one and the last go: the last takes each one's place
	r.drop(1);
	r.drop(100);
	r.drop(200);
	r.drop(4711);
	same(r, path, "127.0.0.6", "three dropped, one not held", 197);
	r.put({50, 0xabcdef, 7});
	same(r, path, "127.0.0.6", "one put again with another TEID: its line changes", 197);
	r.rename(60, 6000);
	r.rename(61, 62);
	same(r, path, "127.0.0.6", "renamed, once onto another context's TEIC", 196);
	r.record(path, "10.9.8.7", why);
	r.put({7000, 1, 0});
	std::multiset<Line> lines;
	read_file(path, lines);
	report(lines.count(Line(7000, 1, 0, "10.9.8.7")) == 1 && lines.size() == 197,
	       "the same file again: the gateway of the next lines changes", show(lines));
	// a second context of one own TEIC (a Create answered twice)
	r.add({9000, 0x7070, 5});
	r.add({9000, 0x7171, 5});
	same(r, path, "10.9.8.7", "a second context of one own TEIC beside the first", 199);
	r.drop(9000);
	same(r, path, "10.9.8.7", "the first dropped: the second takes its place", 198);
	r.add({9001, 0x7272, 5});
	r.drop_entry({9001, 0x7272, 5});
	r.drop(5);
	same(r, path, "10.9.8.7", "one dropped by its very entry, then another context", 197);
	for (const held::Context c : r.all()) {
		r.drop(c.teic);
	}
	same(r, path, "10.9.8.7", "every context dropped", 0);
	r.put({9, 9, 9});
	r.clear();
	same(r, path, "10.9.8.7", "cleared", 0);

	// a file that may not grow beyond three contexts, as a full disk
	const std::string small = std::string(dir) + "/small.txt";
	held::Register s;
	s.record(small, "127.0.0.6", why);
	std::signal(SIGXFSZ, SIG_IGN);
	struct rlimit limit = {0, 0};
	getrlimit(RLIMIT_FSIZE, &limit);
	struct rlimit low = {rlim_t(held::record_lines_at() + 3 * held::Register::line_width), limit.rlim_max};
	setrlimit(RLIMIT_FSIZE, &low);
	for (uint32_t i = 1; i <= 5; i++) {
		s.put({i, i, 5});
	}
	s.drop(1);
	setrlimit(RLIMIT_FSIZE, &limit);
	s.record(small, "127.0.0.6", why);
	const std::string status = read_file(small, lines);
	report(status.rfind("# INCOMPLETE, a write failed: File too large", 0) == 0 && s.record_broken() != "" &&
	       s.size() == 4,
	       "a write that fails: the first line says the file is incomplete, the register goes on",
	       status + ", " + show(lines));

	std::remove(path.c_str());
	std::remove(small.c_str());
	rmdir(dir);
	return report.status();
}
