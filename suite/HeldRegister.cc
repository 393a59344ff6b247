/*
 * Keeps the held contexts in memory and copies them to a text file that is rewritten in place.
 * list_ has one entry per TEIC, found through index_; further entries with the same TEIC wait in
 * extra_. On disk the slots of list_ come first and the extras follow, so a change in the length
 * of list_ moves every extra. The public methods change memory first and then the file; until
 * record() has opened one, and after a failed write, the file writes do nothing. Tried marks and
 * claims live in memory only.
 */
#include "HeldRegister.hh"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace held {

const char record_heading[] =
	"# own TEIC, the gateway's TEID (a Delete goes to it), NSAPI, the gateway's GTP-C address\n";

namespace {

// The width counts the newline: at width 10, a text of 12 characters is cut to 9 and a shorter one
// is filled to 9. Equal lengths let a line be overwritten without touching its neighbours.
std::string padded(std::string text, std::size_t width)
{
	if (text.size() > width - 1) {
		text.resize(width - 1);
	}
	text.append(width - 1 - text.size(), ' ');
	return text + "\n";
}

const off_t records_at = off_t(Register::line_width + sizeof record_heading - 1);

} // namespace

off_t record_lines_at()
{
	return records_at;
}

std::string record_status(const std::string& broken)
{
	return padded(broken.empty() ? "# complete" : "# INCOMPLETE, a write failed: " + broken,
		      Register::line_width);
}

namespace {

bool same_entry(const Context& a, const Context& b)
{
	return a.teic == b.teic && a.teid == b.teid;
}

// TEIC 1 with TEID 2 gives 0x0000000100000002. As in same_entry, the NSAPI plays no part in
// identity.
uint64_t entry_key(const Context& c)
{
	return (uint64_t(c.teic) << 32) | c.teid;
}

} // namespace

// Replacing an entry clears its tried mark, even when the TEID is the same, but leaves the claims
// of the TEIC in place.
void Register::put(const Context& c)
{
	auto found = index_.find(c.teic);
	if (found != index_.end()) {
		forget(list_[found->second]);
		list_[found->second] = c;
		write_line(found->second);
		return;
	}
	index_.emplace(c.teic, list_.size());
	list_.push_back(c);
	write_line(list_.size() - 1);
	// The new line went where the first extra stood. With 3 entries in list_ and 1 extra, it takes
	// slot 3 and the extra is written again at slot 4.
	write_extras();
}

void Register::add(const Context& c)
{
	if (index_.count(c.teic) == 0) {
		put(c);
		return;
	}
	for (const Context& e : extra_) {
		if (same_entry(e, c)) {
			return;
		}
	}
	extra_.push_back(c);
	write_extras();
}

// Removes one entry, not all of this TEIC: the first extra that shares it moves into the same
// slot, so index_ stays right. The claims go in either case.
void Register::drop(uint32_t teic)
{
	auto found = index_.find(teic);
	if (found == index_.end()) {
		return;
	}
	const std::size_t i = found->second;
	unclaim(teic);
	for (std::size_t x = 0; x < extra_.size(); x++) {
		if (extra_[x].teic == teic) {
			forget(list_[i]);
			list_[i] = extra_[x];
			extra_.erase(extra_.begin() + x);
			write_line(i);
			write_extras();
			return;
		}
	}
	remove_at(i);
}

void Register::drop_entry(const Context& c)
{
	for (std::size_t x = 0; x < extra_.size(); x++) {
		if (same_entry(extra_[x], c)) {
			forget(extra_[x]);
			extra_.erase(extra_.begin() + x);
			write_extras();
			return;
		}
	}
	const Context *main = find(c.teic);
	if (main != nullptr && same_entry(*main, c)) {
		drop(c.teic);
	}
}

bool Register::has(const Context& c) const
{
	const Context *main = find(c.teic);
	if (main != nullptr && same_entry(*main, c)) {
		return true;
	}
	for (const Context& e : extra_) {
		if (same_entry(e, c)) {
			return true;
		}
	}
	return false;
}

void Register::rename(uint32_t teic, uint32_t new_teic)
{
	const Context *c = find(teic);
	if (c == nullptr || teic == new_teic) {
		return;
	}
	// A copy, because remove_at overwrites or pops the slot that c points to. The tried mark and
	// the claims are also taken out beforehand.
	Context renamed = *c;
	renamed.teic = new_teic;
	const bool was_tried = tried(*c);
	std::vector<std::string> claims;
	auto mine = claimed_.find(teic);
	if (mine != claimed_.end()) {
		claims = std::move(mine->second);
		claimed_.erase(mine);
	}
	remove_at(index_.at(teic));
	// one known by new_teic already is replaced
	put(renamed);
	if (was_tried) {
		tried_.insert(entry_key(renamed));
	}
	for (Context& e : extra_) {
		if (e.teic == teic) {
			const bool t = tried(e);
			forget(e);
			e.teic = new_teic;
			if (t) {
				tried_.insert(entry_key(e));
			}
		}
	}
	write_extras();
	for (const std::string& k : claims) {
		claims_[k] = new_teic;
	}
	if (!claims.empty()) {
		claimed_[new_teic] = std::move(claims);
	}
}

const Context *Register::find(uint32_t teic) const
{
	auto found = index_.find(teic);
	return found == index_.end() ? nullptr : &list_[found->second];
}

std::vector<Context> Register::all() const
{
	std::vector<Context> out(list_);
	out.insert(out.end(), extra_.begin(), extra_.end());
	return out;
}

void Register::clear()
{
	list_.clear();
	index_.clear();
	extra_.clear();
	tried_.clear();
	unclaim_all();
	write_extras();
}

bool Register::claim(uint32_t teic, const std::string& kind, const std::string& value, uint32_t& holder)
{
	if (index_.count(teic) == 0) {
		// Nothing is noted for a TEIC not held, since drop() would return before releasing it.
		return true;
	}
	// The zero octet separates the parts, so that "ab" with "c" differs from "a" with "bc".
	const std::string k = kind + '\0' + value;
	auto found = claims_.find(k);
	if (found != claims_.end() && found->second != teic) {
		holder = found->second;
		return false;
	}
	std::vector<std::string>& mine = claimed_[teic];
	// A TEIC holds one value per kind, so a new value releases the old one. Claiming the same
	// value again changes nothing.
	for (std::size_t i = 0; i < mine.size(); i++) {
		if (mine[i].compare(0, kind.size() + 1, kind + '\0') == 0 && mine[i] != k) {
			claims_.erase(mine[i]);
			mine.erase(mine.begin() + i);
			break;
		}
	}
	if (found == claims_.end()) {
		claims_.emplace(k, teic);
		mine.push_back(k);
	}
	return true;
}

void Register::unclaim_all()
{
	claims_.clear();
	claimed_.clear();
}

// the last entry takes the place of the one that goes
void Register::remove_at(std::size_t i)
{
	// Must run while the slot still holds the departing entry; its key is lost once the last entry
	// is moved in.
	forget(list_[i]);
	index_.erase(list_[i].teic);
	if (i + 1 != list_.size()) {
		list_[i] = list_.back();
		index_[list_[i].teic] = i;
		write_line(i);
	}
	list_.pop_back();
	write_extras();
}

void Register::mark_tried(const Context& c)
{
	// Marks are taken only for entries held, as forget() clears them when an entry goes.
	if (has(c)) {
		tried_.insert(entry_key(c));
	}
}

bool Register::tried(const Context& c) const
{
	return tried_.count(entry_key(c)) != 0;
}

void Register::forget(const Context& c)
{
	tried_.erase(entry_key(c));
}

void Register::unclaim(uint32_t teic)
{
	auto c = claimed_.find(teic);
	if (c == claimed_.end()) {
		return;
	}
	for (const std::string& k : c->second) {
		claims_.erase(k);
	}
	claimed_.erase(c);
}

bool Register::record(const std::string& path, const std::string& gateway, std::string& why)
{
	gateway_ = gateway;
	// once a write failed, the copy stays given up for the run: a new
	// file would take the place of the one that says it is incomplete
	if (path == path_ && (file_ || !broken_.empty())) {
		// The new gateway address appears only in lines written from now on.
		return true;
	}
	ipl4::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
	if (!fd) {
		why = path + ": " + std::strerror(errno);
		return false;
	}
	file_ = std::move(fd);
	path_ = path;
	broken_.clear();
	write_at(record_status(""), 0);
	write_at(record_heading, off_t(line_width));
	for (std::size_t i = 0; i < list_.size(); i++) {
		write_line(i);
	}
	write_extras();
	return true;
}

std::string Register::line(const Context& c) const
{
	char head[40];
	std::snprintf(head, sizeof head, "0x%08x 0x%08x %2u ", unsigned(c.teic), unsigned(c.teid), c.nsapi);
	return padded(head + gateway_, line_width);
}

void Register::write_line(std::size_t slot)
{
	if (file_) {
		write_at(line(list_[slot]), records_at + off_t(slot * line_width));
	}
}

void Register::write_extras()
{
	// file_ is tested on each turn because a failed write closes it. The truncation afterwards
	// cuts off lines left by removed entries.
	for (std::size_t x = 0; x < extra_.size() && file_; x++) {
		write_at(line(extra_[x]), records_at + off_t((list_.size() + x) * line_width));
	}
	if (file_ && ::ftruncate(file_.get(), records_at + off_t(size() * line_width)) != 0) {
		failed(std::strerror(errno));
	}
}

void Register::write_at(const std::string& text, off_t at)
{
	if (!file_) {
		return;
	}
	ssize_t n = ::pwrite(file_.get(), text.data(), text.size(), at);
	if (n != ssize_t(text.size())) {
		failed(n < 0 ? std::strerror(errno) : "short write");
	}
}

// The first line says so; its place is on the disk already, so that
// this write does not need room that is not there. The copy is given up.
void Register::failed(const char *what)
{
	// Only the first failure is kept as the reason. Closing the file turns later writes into
	// no-ops, while the register in memory carries on.
	if (!broken_.empty()) {
		return;
	}
	broken_ = what;
	const std::string status = record_status(broken_);
	ssize_t n = ::pwrite(file_.get(), status.data(), status.size(), 0);
	(void)n;
	file_.reset();
}

} // namespace held
