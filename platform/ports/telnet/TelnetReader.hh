// Client side of a telnet byte stream (RFC 854, 857, 858): answers option
// negotiation, strips IAC sequences and cuts the text into lines and
// prompts. No sockets here, so it can be fed from anywhere.
//
// The text is read as exchanges: the banner up to the first prompt, then
// one exchange per line sent, up to the prompt that ends its reply. While
// the server echoes (it said WILL ECHO and we agreed), a reply begins only
// after the echo of its line: lines and prompts before it are left over
// from an earlier exchange (a VTY that takes CR and LF as two line ends
// prompts twice) and are dropped. A line that comes outside an exchange
// (after the prompt that ended it, before the next line is sent) or before
// the echo of the next one is late: the VTY wrote it after its prompt, as
// for a rejection it is slow to send; it goes out for the exchange it
// follows (Kind::Late, `command` that exchange's line). Empty lines and
// prompts outside an exchange are dropped.
#ifndef TELNET_READER_HH
#define TELNET_READER_HH

#include <array>
#include <cstddef>
#include <deque>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "TelnetPrompt.hh"

namespace telnet {

struct Item {
	enum class Kind { Line, Prompt, Late };
	Kind kind;
	std::string text;
	// for a late line: the line sent of the exchange it follows, "" for the banner
	std::string command = std::string();
};

class Reader {
public:
	// Text that grows this long without a line end goes out as a line.
	static constexpr std::size_t max_line = 64 * 1024;
	// recent() keeps this much of the latest text.
	static constexpr std::size_t recent_length = 80;

	// accept_echo: let the server echo (DO ECHO) and drop the echoed lines
	explicit Reader(bool accept_echo = true);

	// Takes received octets; appends negotiation answers to `replies` and
	// complete lines, then a prompt the input ends with, to `items`.
	void feed(const char *data, std::size_t n, std::string& replies, std::vector<Item>& items);

	// New prompts; the text held so far is checked against them.
	void set_prompts(Prompts prompts, std::vector<Item>& items);
	void set_prompts(std::vector<std::regex> patterns, std::vector<Item>& items)
	{
		set_prompts(Prompts::patterns(std::move(patterns)), items);
	}

	// A line was sent: an exchange begins, its echo is dropped once.
	void sent(const std::string& line);

	// Gives what is left of an unterminated line (at the end of the stream).
	std::string take_tail();

	// The last printable characters received, dropped ones included, a
	// line end shown as "\n": what a user needs to see when no prompt came.
	std::string recent() const;

	// The line whose echo is awaited (the server said it echoes), before
	// which every line and prompt is taken as left over; empty when none.
	std::string unechoed() const;

	// A subnegotiation (IAC SB) the server began and has not ended, which
	// takes all that comes as its own, for a reason; empty when none.
	std::string open_subnegotiation() const;

private:
	enum class State { Data, Iac, Option, Sub, SubIac };

	struct Exchange {
		std::string line;	// what was sent; empty for the banner
		bool echoed;		// its echo has come (or none is awaited)
	};

	void negotiate(unsigned char verb, unsigned char option, std::string& replies);
	void text(char c, std::vector<Item>& items);
	void end_line(std::vector<Item>& items);
	void late(std::string line, std::vector<Item>& items);
	void check_prompt(std::vector<Item>& items);
	bool awaits_echo() const;
	bool is_echo(const std::string& line, const std::string& sent) const;
	void note(char c);

	bool accept_echo_;
	State state_ = State::Data;
	unsigned char verb_ = 0;
	std::array<bool, 256> remote_{};	// options the server has on
	std::array<bool, 256> local_{};		// options we have on
	std::array<bool, 256> refused_remote_{};	// WILL answered with DONT
	std::array<bool, 256> refused_local_{};		// DO answered with WONT
	std::string text_;
	bool continued_ = false;		// text_ goes on from a line cut at max_line
	std::deque<Exchange> pending_;
	std::string last_;			// the line of the exchange that ended last
	int sub_option_ = -1;			// the option of the subnegotiation under way
	std::size_t sub_octets_ = 0;		// the octets it took
	Prompts prompts_;
	std::string recent_;
};

// IAC doubled, so that the text goes through as data.
std::string escape(const std::string& text);

}

#endif
