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

void Reader::feed(const char *data, std::size_t n, std::string& replies, std::vector<Item>& items)
{
	for (std::size_t i = 0; i < n; ++i) {
		unsigned char c = static_cast<unsigned char>(data[i]);
		switch (state_) {
		case State::Data:
			if (c == IAC)
				state_ = State::Iac;
			else if (c == '\n')
				end_line(items);
			else if (c != '\r' && c != '\0')	// NVT: CR LF, CR NUL
				text_ += static_cast<char>(c);
			break;
		case State::Iac:
			if (c == IAC) {
				text_ += static_cast<char>(c);
				state_ = State::Data;
			} else if (c >= WILL) {
				verb_ = c;
				state_ = State::Option;
			} else if (c == SB) {
				state_ = State::Sub;
			} else {
				state_ = State::Data;	// NOP, GA, AYT, ...: nothing to do
			}
			break;
		case State::Option:
			negotiate(verb_, c, replies);
			state_ = State::Data;
			break;
		case State::Sub:
			if (c == IAC)
				state_ = State::SubIac;
			break;
		case State::SubIac:
			state_ = (c == SE) ? State::Data : State::Sub;
			break;
		}
	}
	check_prompt(items);
}

// Only ever answers, never asks, and answers a switch-off only when the
// option was on: no negotiation loops (RFC 854).
void Reader::negotiate(unsigned char verb, unsigned char option, std::string& replies)
{
	switch (verb) {
	case WILL: {
		bool want = option == OPT_SGA || (option == OPT_ECHO && accept_echo_);
		if (!want)
			answer(replies, DONT, option);
		else if (!remote_[option]) {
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
		if (option != OPT_SGA)
			answer(replies, WONT, option);
		else if (!local_[option]) {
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

void Reader::end_line(std::vector<Item>& items)
{
	if (!echoes_.empty() && echoes_.front() == text_)
		echoes_.pop_front();
	else
		items.push_back({Item::Kind::Line, text_});
	text_.clear();
}

void Reader::check_prompt(std::vector<Item>& items)
{
	if (text_.empty())
		return;
	for (const std::regex& p : prompts_) {
		if (std::regex_match(text_, p)) {
			// the prompt ends the reply to the oldest command sent
			if (!echoes_.empty())
				echoes_.pop_front();
			items.push_back({Item::Kind::Prompt, text_});
			text_.clear();
			return;
		}
	}
}

void Reader::set_prompts(std::vector<std::regex> prompts, std::vector<Item>& items)
{
	prompts_ = std::move(prompts);
	check_prompt(items);
}

void Reader::sent(const std::string& line)
{
	if (accept_echo_)
		echoes_.push_back(line);
}

std::string Reader::take_tail()
{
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
