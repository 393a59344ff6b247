// The register of the PDP contexts held at the gateway, in plain C++
// (HeldContexts.cc gives it to TTCN-3): a context is found by its own TEIC
// in constant time, so that a test case may hold thousands.
//
// A gateway that answers one Create twice makes two contexts for one own
// TEIC: the second is held beside the first (an extra entry), so that the
// clean-up deletes both. And what the gateway gave a context that no other
// context may have at the same time (its TEIDs, its address) is claimed
// under the context's own TEIC, for as long as the context is held.
//
// The register may keep a copy of itself in a file, changed in place with
// each change of the register, so that the file tells what is held also
// after the process that held it died (killed, say). One line per
// context, all lines of one width: a change writes a line or two (and the
// few extra entries) and sets the file's length, whatever the register
// holds.
#ifndef HELD_REGISTER_HH
#define HELD_REGISTER_HH

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <unordered_set>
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
	// another context of the same own TEIC
	void add(const Context& c);
	// the context of that TEIC; an extra one of it takes its place
	void drop(uint32_t teic);
	// that very context, its own and the gateway's TEIC
	void drop_entry(const Context& c);
	bool has(const Context& c) const;
	// the context is known by new_teic from now on, with its claims
	void rename(uint32_t teic, uint32_t new_teic);
	const Context *find(uint32_t teic) const;
	std::size_t size() const { return list_.size() + extra_.size(); }
	// the first context of each own TEIC, then the extra ones
	std::vector<Context> all() const;
	void clear();

	// A clean-up tried to delete the context, and the gateway refused or
	// did not answer: the next test cases leave it to the deletion after
	// the last one. The mark goes with the context.
	void mark_tried(const Context& c);
	bool tried(const Context& c) const;
	// how many contexts no clean-up tried to delete yet
	std::size_t untried() const { return size() - tried_.size(); }

	// False, with the holder's own TEIC, when another context held has the
	// value of that kind; a context not held claims nothing. A new value
	// of a kind replaces the context's old one.
	bool claim(uint32_t teic, const std::string& kind, const std::string& value, uint32_t& holder);
	void unclaim_all();

	// Keeps the copy in the file at path from now on (made anew, with
	// what the register holds now), naming gateway on each line; the same
	// path again only changes the gateway of the lines written after.
	// False, with why, when the file cannot be made.
	bool record(const std::string& path, const std::string& gateway, std::string& why);
	// what kept the copy from being written, once it happened ("" while it is whole)
	const std::string& record_broken() const { return broken_; }

private:
	void remove_at(std::size_t i);
	void unclaim(uint32_t teic);
	// the context goes, or changes: its mark goes
	void forget(const Context& c);

	std::string line(const Context& c) const;
	void write_line(std::size_t slot);
	// the extra entries' lines, after the first ones, and the file's length
	void write_extras();
	void write_at(const std::string& text, off_t at);
	void failed(const char *what);

	std::vector<Context> list_;
	std::unordered_map<uint32_t, std::size_t> index_;
	// the second contexts of an own TEIC, few
	std::vector<Context> extra_;
	// a claimed kind and value, and the own TEIC that holds it
	std::unordered_map<std::string, uint32_t> claims_;
	std::unordered_map<uint32_t, std::vector<std::string>> claimed_;
	// the contexts held that a clean-up tried, by own and gateway's TEIC
	std::unordered_set<uint64_t> tried_;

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
