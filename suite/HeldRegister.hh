// The register of the PDP contexts held at the gateway, in plain C++
// (HeldContexts.cc gives it to TTCN-3): a context is found by its own TEIC
// in constant time, so that a test case may hold thousands, and the
// register may keep a copy of itself in a file, changed in place with
// each change of the register, so that the file tells what is held also
// after the process that held it died (killed, say). One line per
// context, all lines of one width: a change writes one or two lines and
// sets the file's length, whatever the register holds.
#ifndef HELD_REGISTER_HH
#define HELD_REGISTER_HH

#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <string>
#include <unordered_map>
#include <vector>

#include "Fd.hh"

namespace held {

struct Context {
	uint32_t teic;		// the suite's own control-plane TEID
	uint32_t teid;		// the gateway's, which a Delete goes to
	unsigned nsapi;
};

class Register {
public:
	// the width of each line of the file, its line end included
	static constexpr std::size_t line_width = 96;

	void put(const Context& c);
	void drop(uint32_t teic);
	// the context is known by new_teic from now on
	void rename(uint32_t teic, uint32_t new_teic);
	const Context *find(uint32_t teic) const;
	std::size_t size() const { return list_.size(); }
	const std::vector<Context>& all() const { return list_; }
	void clear();

	// Keeps the copy in the file at path from now on (made anew, with
	// what the register holds now), naming gateway on each line; the same
	// path again only changes the gateway of the lines written after.
	// False, with why, when the file cannot be made.
	bool record(const std::string& path, const std::string& gateway, std::string& why);
	// what kept the copy from being written, once it happened ("" while it is whole)
	const std::string& record_broken() const { return broken_; }

private:
	std::string line(const Context& c) const;
	void write_line(std::size_t slot);
	void write_length();
	void write_at(const std::string& text, off_t at);
	void failed(const char *what);

	std::vector<Context> list_;
	std::unordered_map<uint32_t, std::size_t> index_;
	ipl4::Fd file_;
	std::string path_;
	std::string gateway_;
	std::string broken_;
};

// The file's first line: whether it is whole, in a field of fixed width
// that a failed write can still be noted in (its place is on the disk
// already), then a line that says what the lines are.
std::string record_status(const std::string& broken);
extern const char record_heading[];
// where the first context's line begins
off_t record_lines_at();

} // namespace held

#endif
