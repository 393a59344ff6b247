/*
 * Turns a telnet byte stream into lines, prompts and late lines, and answers option requests.
 * feed() runs a state machine whose state_ persists between calls, so a command may be split
 * across reads; plain characters gather in text_ until a newline, the length limit or a prompt
 * ends them. pending_ is a queue of exchanges, opened by the constructor and sent() and closed by
 * a matching prompt in check_prompt(). Its front decides whether a line is output, an echo to drop
 * or a late line.
 */
#include "TelnetReader.hh"

#include <utility>

namespace telnet {

namespace {

enum : unsigned char {
	SE = 240, SB = 250, WILL = 251, WONT = 252, DO = 253, DONT = 254, IAC = 255,
	OPT_ECHO = 1, OPT_SGA = 3,
};

void answer(std::string& replies, unsigned char verb, unsigned char option)
{
	replies += static_cast<char>(IAC);
	replies += static_cast<char>(verb);
	replies += static_cast<char>(option);
}

}

Reader::Reader(bool accept_echo) : accept_echo_(accept_echo)
{
	// The banner answers no sent line, so it is marked echoed and its first line is not taken for
	// an echo.
	pending_.push_back({std::string(), true});	// the banner
}

void Reader::feed(const char *data, std::size_t n, std::string& replies, std::vector<Item>& items)
{
	for (std::size_t i = 0; i < n; ++i) {
		unsigned char c = static_cast<unsigned char>(data[i]);
		switch (state_) {
		case State::Data:
			if (c == IAC)
				state_ = State::Iac;
			else if (c == '\n') {
				note('\n');
				end_line(items);
				continued_ = false;
			} else if (c != '\r' && c != '\0')	// NVT: CR LF, CR NUL
				text(static_cast<char>(c), items);
			break;
		case State::Iac:
			if (c == IAC) {
				text(static_cast<char>(c), items);
				state_ = State::Data;
			} else if (c >= WILL) {
				verb_ = c;
				state_ = State::Option;
			} else if (c == SB) {
				state_ = State::Sub;
				sub_option_ = -1;
				sub_octets_ = 0;
			} else {
				state_ = State::Data;	// NOP, GA, AYT, ...: nothing to do
			}
			break;
		case State::Option:
			negotiate(verb_, c, replies);
			state_ = State::Data;
			break;
		case State::Sub:
			if (sub_option_ < 0)
				sub_option_ = c;
			sub_octets_++;
			if (c == IAC)
				state_ = State::SubIac;
			break;
		case State::SubIac:
			sub_octets_++;
			// Anything but SE, such as the second of a doubled IAC, continues the subnegotiation.
			state_ = (c == SE) ? State::Data : State::Sub;
			break;
		}
	}
	// Looked for only at the end of the data, so prompt-like text followed by more in the same
	// read stays part of its line.
	check_prompt(items);
}

// Only ever answers, never asks; answers a switch-off only when the
// option was on, and refuses an option once: a request that changes
// nothing gets no answer (RFC 854, 1143), so neither a negotiation loop
// nor a peer that repeats a request without end makes us write more.
void Reader::negotiate(unsigned char verb, unsigned char option, std::string& replies)
{
	switch (verb) {
	case WILL: {
		bool want = option == OPT_SGA || (option == OPT_ECHO && accept_echo_);
		if (!want) {
			if (!refused_remote_[option])
				answer(replies, DONT, option);
			refused_remote_[option] = true;
		} else if (!remote_[option]) {
			remote_[option] = true;
			answer(replies, DO, option);
		}
		break;
	}
	case WONT:
		if (remote_[option]) {
			remote_[option] = false;
			answer(replies, DONT, option);
		}
		break;
	case DO:
		if (option != OPT_SGA) {
			if (!refused_local_[option])
				answer(replies, WONT, option);
			refused_local_[option] = true;
		} else if (!local_[option]) {
			local_[option] = true;
			answer(replies, WILL, option);
		}
		break;
	case DONT:
		if (local_[option]) {
			local_[option] = false;
			answer(replies, WONT, option);
		}
		break;
	}
}

void Reader::text(char c, std::vector<Item>& items)
{
	text_ += c;
	note(c);
	if (text_.size() >= max_line) {
		end_line(items);
		// The rest of a line cut here must not pass for a prompt; a real newline clears the flag.
		continued_ = true;
	}
}

void Reader::end_line(std::vector<Item>& items)
{
	std::string line = std::exchange(text_, std::string());
	if (pending_.empty()) {
		late(std::move(line), items);
		return;
	}
	Exchange& ex = pending_.front();
	// Only one line per exchange is dropped as echo, so output that repeats the command after it
	// is still delivered.
	if (!ex.echoed && is_echo(line, ex.line)) {
		ex.echoed = true;
		return;
	}
	if (!awaits_echo())
		items.push_back({Item::Kind::Line, std::move(line)});
	else
		late(std::move(line), items);
}

// what comes after an exchange's prompt is that exchange's, written late
void Reader::late(std::string line, std::vector<Item>& items)
{
	if (!line.empty())
		items.push_back({Item::Kind::Late, std::move(line), last_});
}

void Reader::check_prompt(std::vector<Item>& items)
{
	if (continued_ || !prompts_.match(text_))
		return;
	std::string prompt = std::exchange(text_, std::string());
	// No exchange is open, or the front one's echo is still due: the prompt is a leftover. It is
	// removed from text_ but not reported.
	if (pending_.empty() || awaits_echo())
		return;
	last_ = pending_.front().line;
	pending_.pop_front();
	items.push_back({Item::Kind::Prompt, std::move(prompt)});
}

bool Reader::awaits_echo() const
{
	// Needs the peer's accepted WILL ECHO; without it an exchange does not wait for an echo that
	// may never come.
	return !pending_.empty() && !pending_.front().echoed && remote_[OPT_ECHO];
}

// The echo may come right after a prompt left over from before, on its line.
bool Reader::is_echo(const std::string& line, const std::string& sent) const
{
	if (line == sent)
		return true;
	// With "show version" sent, "ggsn# show version" has 18 characters, ends in those 12, and its
	// first 6 are tested as a prompt.
	return line.size() > sent.size() &&
		line.compare(line.size() - sent.size(), sent.size(), sent) == 0 &&
		prompts_.match(line.substr(0, line.size() - sent.size()));
}

void Reader::note(char c)
{
	if (c != '\n' && (c < 0x20 || c > 0x7e))
		return;
	recent_ += c;
	// Trimmed only past twice the length kept, so that not every character shifts the buffer;
	// recent() cuts to the exact length.
	if (recent_.size() > 2 * recent_length)
		recent_.erase(0, recent_.size() - recent_length);
}

std::string Reader::recent() const
{
	std::string out;
	std::size_t from = recent_.size() > recent_length ? recent_.size() - recent_length : 0;
	for (std::size_t i = from; i < recent_.size(); ++i) {
		if (recent_[i] == '\n')
			out += "\\n";
		else
			out += recent_[i];
	}
	return out;
}

std::string Reader::unechoed() const
{
	return awaits_echo() ? pending_.front().line : std::string();
}

std::string Reader::open_subnegotiation() const
{
	if (state_ != State::Sub && state_ != State::SubIac)
		return std::string();
	std::string option = sub_option_ < 0 ? "no option yet" : "option " + std::to_string(sub_option_);
	return "a telnet subnegotiation (IAC SB, " + option + ") that never ended (no IAC SE), which took the " +
		std::to_string(sub_octets_) + (sub_octets_ == 1 ? " octet" : " octets") + " since";
}

void Reader::set_prompts(Prompts prompts, std::vector<Item>& items)
{
	prompts_ = std::move(prompts);
	check_prompt(items);
}

void Reader::sent(const std::string& line)
{
	// When echo is refused the exchange starts as echoed, so no line is dropped.
	pending_.push_back({line, !accept_echo_});
}

std::string Reader::take_tail()
{
	continued_ = false;
	return std::exchange(text_, std::string());
}

std::string escape(const std::string& text)
{
	std::string out;
	out.reserve(text.size());
	for (char c : text) {
		out += c;
		if (static_cast<unsigned char>(c) == IAC)
			out += c;
	}
	return out;
}

}
