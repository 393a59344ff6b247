// Client side of a telnet byte stream (RFC 854, 857, 858): answers option
// negotiation, strips IAC sequences and cuts the text into lines and
// prompts. No sockets here, so it can be fed from anywhere.
#ifndef TELNET_READER_HH
#define TELNET_READER_HH

#include <array>
#include <cstddef>
#include <deque>
#include <regex>
#include <string>
#include <vector>

namespace telnet {

struct Item {
	enum class Kind { Line, Prompt };
	Kind kind;
	std::string text;
};

class Reader {
public:
	// accept_echo: let the server echo (DO ECHO) and drop the echoed lines
	explicit Reader(bool accept_echo = true) : accept_echo_(accept_echo) {}

	// Takes received octets; appends negotiation answers to `replies` and
	// complete lines, then a prompt the input ends with, to `items`.
	void feed(const char *data, std::size_t n, std::string& replies, std::vector<Item>& items);

	// New prompt patterns; the text held so far is checked against them.
	void set_prompts(std::vector<std::regex> prompts, std::vector<Item>& items);

	// A line was sent: the server's echo of it is dropped once.
	void sent(const std::string& line);

	// What is left of an unterminated line (at the end of the stream).
	std::string take_tail();

private:
	enum class State { Data, Iac, Option, Sub, SubIac };

	void negotiate(unsigned char verb, unsigned char option, std::string& replies);
	void end_line(std::vector<Item>& items);
	void check_prompt(std::vector<Item>& items);

	bool accept_echo_;
	State state_ = State::Data;
	unsigned char verb_ = 0;
	std::array<bool, 256> remote_{};	// options the server has on
	std::array<bool, 256> local_{};		// options we have on
	std::string text_;
	std::deque<std::string> echoes_;
	std::vector<std::regex> prompts_;
};

// IAC doubled, so that the text goes through as data.
std::string escape(const std::string& text);

}

#endif
