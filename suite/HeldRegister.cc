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

void Register::put(const Context& c)
{
	auto found = index_.find(c.teic);
	if (found != index_.end()) {
		list_[found->second] = c;
		write_line(found->second);
		return;
	}
	index_.emplace(c.teic, list_.size());
	list_.push_back(c);
	write_line(list_.size() - 1);
}

// the last entry takes the place of the one that goes
void Register::drop(uint32_t teic)
{
	auto found = index_.find(teic);
	if (found == index_.end()) {
		return;
	}
	const std::size_t i = found->second;
	index_.erase(found);
	if (i + 1 != list_.size()) {
		list_[i] = list_.back();
		index_[list_[i].teic] = i;
		write_line(i);
	}
	list_.pop_back();
	write_length();
}

void Register::rename(uint32_t teic, uint32_t new_teic)
{
	const Context *c = find(teic);
	if (c == nullptr || teic == new_teic) {
		return;
	}
	Context renamed = *c;
	renamed.teic = new_teic;
	drop(teic);
	// one known by new_teic already is replaced
	put(renamed);
}

const Context *Register::find(uint32_t teic) const
{
	auto found = index_.find(teic);
	return found == index_.end() ? nullptr : &list_[found->second];
}

void Register::clear()
{
	list_.clear();
	index_.clear();
	write_length();
}

bool Register::record(const std::string& path, const std::string& gateway, std::string& why)
{
	gateway_ = gateway;
	// once a write failed, the copy stays given up for the run: a new
	// file would take the place of the one that says it is incomplete
	if (path == path_ && (file_ || !broken_.empty())) {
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
	write_length();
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

void Register::write_length()
{
	if (file_ && ::ftruncate(file_.get(), records_at + off_t(list_.size() * line_width)) != 0) {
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
