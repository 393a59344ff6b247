// The telnet reader fed directly: prompt shapes, exchanges with echo and
// left-over prompts, and input that must neither crash it (the regular
// expression matcher recurses per character), nor slow it down, nor make
// it hold more than a line's bound.

#include "TelnetReader.hh"

#include "../support/tap.hh"

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

using telnet::Item;
using telnet::Prompts;
using telnet::Reader;

namespace {

// Shared by all groups; main() ends with its status.
tap::Report report;

const std::string IAC_WILL_ECHO = "\xff\xfb\x01";

// Items as text: "L:line", "P:prompt" or "late(command):line", long texts
// shortened.
std::string show(const std::vector<Item>& items)
{
	std::string out;
	for (const Item& i : items) {
		// Up to 40 characters are shown whole. A longer text keeps 16 at each end with its length
		// between them, so 100 times z becomes 16 z, "...(100)..." and 16 z.
		std::string t = i.text.size() > 40 ? i.text.substr(0, 16) + "...(" + std::to_string(i.text.size()) +
			")..." + i.text.substr(i.text.size() - 16) : i.text;
		if (i.kind == Item::Kind::Late)
			out += "[late(" + i.command + "):" + t + "]";
		else
			out += (i.kind == Item::Kind::Line ? "[L:" : "[P:") + t + "]";
	}
	return out;
}

// A reader together with what it has put out so far. items is emptied by take(), but replies keeps
// growing from construction on, so checks of replies compare everything answered since then.
struct Fed {
	Reader reader;
	std::vector<Item> items;
	std::string replies;

	explicit Fed(Prompts prompts, bool accept_echo = true) : reader(accept_echo)
	{
		reader.set_prompts(std::move(prompts), items);
	}
	Fed& feed(const std::string& data)
	{
		reader.feed(data.data(), data.size(), replies, items);
		return *this;
	}
	// Hands over each octet in a call of its own, so every prompt, line end and cut falls between
	// two reads.
	Fed& feed_octets(const std::string& data)
	{
		for (char c : data)
			reader.feed(&c, 1, replies, items);
		return *this;
	}
	// Only tells the reader that a command went out; nothing is written anywhere. It has to come
	// before the feed that carries the answer, or the lines count as late.
	Fed& sent(const std::string& line)
	{
		reader.sent(line);
		return *this;
	}
	std::string take()
	{
		std::string s = show(items);
		items.clear();
		return s;
	}
};

void expect(const std::string& name, const std::string& got, const std::string& exp)
{
	report(got == exp, name, "got " + got + ", expected " + exp);
}

void prompt_shapes()
{
	struct Case {
		const char *text;
		const char *name;
		bool prompt;
	};
	// A prompt ends in > or # and exactly one space, with at most one non-empty group in
	// parentheses before it. A given name has to match whole and letter by letter: "Gw" refuses
	// "Gw2> " and "G> ", and the signs in "Gw.1$*" are no pattern.
	const Case cases[] = {
		{"Gw> ", "", true},
		{"Gw# ", "", true},
		{"Gw(config)# ", "", true},
		{"Gw(config-ggsn)# ", "", true},
		{"Gw(config-ggsn-apn)# ", "", true},
		{"my-gw.2_b> ", "", true},
		{"7> ", "", true},
		{"Gw>", "", false},
		{"Gw#  ", "", false},
		{"Gw > ", "", false},
		{"> ", "", false},
		{"(config)# ", "", false},
		{"Gw()# ", "", false},
		{"Gw(config# ", "", false},
		{"Gw(con fig)# ", "", false},
		{"Gw(config)(x)# ", "", false},
		{"Gw$> ", "", false},
		{"Route Gw> ", "", false},
		{"Gw# x", "", false},
		{"Gw> ", "Gw", true},
		{"Gw(config)# ", "Gw", true},
		{"Gx> ", "Gw", false},
		{"Gw2> ", "Gw", false},
		{"G> ", "Gw", false},
		{"Gw.1$*(config)# ", "Gw.1$*", true},
	};
	for (const Case& c : cases) {
		bool got = telnet::is_vty_prompt(c.text, c.name);
		report(got == c.prompt, std::string("VTY prompt \"") + c.text + "\" of \"" + c.name + "\"",
		       got ? "taken as a prompt" : "not taken as a prompt");
	}
	// Well formed but for its length, so the length alone has to rule it out.
	std::string long_name(300, 'g');
	report(!Prompts::vty("").match(long_name + "> "), "a tail longer than a prompt is none",
	       "taken as a prompt");
}

void exchanges()
{
	{
		Fed f(Prompts::vty(""));
		expect("banner up to its prompt", f.feed("\r\nWelcome\r\n\r\nGw> ").take(),
		       "[L:][L:Welcome][L:][P:Gw> ]");
		// Nothing was sent since the last prompt, so the line belongs to no command and its late
		// item names none.
		expect("a line outside an exchange is late, a prompt dropped", f.feed("late\r\nGw> ").take(),
		       "[late():late]");
		// The first line is not the command itself, so it must not be taken for an echo and
		// dropped.
		expect("reply without echo", f.sent("show x").feed("x 1\r\nGw> ").take(), "[L:x 1][P:Gw> ]");
	}
	{
		// a VTY that echoes and takes CR LF as two line ends
		Fed f(Prompts::vty(""));
		f.feed(IAC_WILL_ECHO + "Banner\r\nGw> ").take();
		// IAC DO ECHO, the consent to the server's IAC WILL ECHO.
		report(f.replies == "\xff\xfd\x01", "echo accepted", "replies " + std::to_string(f.replies.size()));
		expect("echo dropped", f.sent("enable").feed("enable\r\nGw# ").take(), "[P:Gw# ]");
		expect("second prompt before the next line: dropped", f.feed("\r\nGw# ").take(), "");
		f.sent("configure terminal");
		// This prompt is left over from "enable" but arrives after the next command went out.
		// Taken as the answer, it would end "configure terminal" with an empty reply and shift all
		// later replies by one.
		expect("second prompt after the next line: dropped", f.feed("\r\nGw# ").take(), "");
		expect("reply after the echo",
		       f.feed("configure terminal\r\n% Unknown command.\r\nGw# ").take(),
		       "[L:% Unknown command.][P:Gw# ]");
		f.sent("ggsn ggsn0");
		// The left-over prompt and the echo share one line here, "Gw# ggsn ggsn0", so the reader
		// has to know the echo behind a prompt as well.
		expect("echo on the line of a left-over prompt",
		       f.feed("\r\nGw# ggsn ggsn0\r\n% warned\r\nGw(config-ggsn)# ").take(),
		       "[L:% warned][P:Gw(config-ggsn)# ]");
		// a rejection written after the prompt: the command's, also when the
		// next command has gone out and its echo not come yet
		expect("after the prompt, before the next line: late", f.feed("% Unknown command.\r\n").take(),
		       "[late(ggsn ggsn0):% Unknown command.]");
		// The line after this is still charged to "ggsn ggsn0": until the echo of "apn x" shows
		// up, output is taken to come from the command before it.
		f.sent("apn x");
		expect("after the prompt, before the next echo: late",
		       f.feed("% Late again.\r\napn x\r\nGw(config-ggsn-apn)# ").take(),
		       "[late(ggsn ggsn0):% Late again.][P:Gw(config-ggsn-apn)# ]");
	}
	{
		// a subnegotiation that never ends takes the prompt with it
		Fed f(Prompts::vty(""));
		f.feed("Banner\r\nGw> ").take();
		report(f.reader.open_subnegotiation().empty(), "no subnegotiation open", f.reader.open_subnegotiation());
		f.sent("enable");
		// IAC SB opens the subnegotiation. After it come the option 0x18, which is 24, one more
		// octet and the four of "Gw# ": the 6 octets the message below counts.
		f.feed(std::string("\xff\xfa\x18\x01") + "Gw# ");
		expect("the prompt inside it is none", f.take(), "");
		std::string sub = f.reader.open_subnegotiation();
		report(sub == "a telnet subnegotiation (IAC SB, option 24) that never ended (no IAC SE), which took "
			      "the 6 octets since", "an open subnegotiation named", sub);
		// IAC SE closes the subnegotiation. The exchange of "enable" is still open, so the prompt
		// behind it counts as its answer.
		f.feed("\xff\xf0Gw# ");
		report(f.reader.open_subnegotiation().empty() && f.take() == "[P:Gw# ]", "once ended, the prompt comes",
		       f.reader.open_subnegotiation());
	}
	{
		Fed f(Prompts::vty(""), false);
		f.feed(IAC_WILL_ECHO + "Gw> ").take();
		report(f.replies == "\xff\xfe\x01", "echo refused", "replies " + std::to_string(f.replies.size()));
		// With echo refused, a line equal to the command is part of the reply and must reach the
		// caller.
		expect("refused echo delivered", f.sent("x").feed("x\r\ny\r\nGw> ").take(), "[L:x][L:y][P:Gw> ]");
	}
	{
		Fed f(Prompts::vty("P"));
		f.feed("Banner\r\n" + std::string(100, 'z') + "\r\n\x01Gw> ");
		expect("pinned name: other prompts are text", f.take(), "[L:Banner][L:" + std::string(16, 'z') +
		       "...(100)..." + std::string(16, 'z') + "]");
		std::string r = f.reader.recent();
		// 75 letters, one line end and the four of "Gw> " make 80 characters. The line end is
		// written as a backslash and an n, and the octet 0x01 before the prompt is left out.
		report(r == std::string(75, 'z') + "\\nGw> ", "recent text, line ends shown", r);
	}
}

// the first octets in hex, and how many there are
std::string hex(const std::string& octets)
{
	std::string out;
	char b[4];
	// Twelve octets are enough to see what was answered; the total behind them shows a flood of
	// replies without printing it.
	for (std::size_t i = 0; i < octets.size() && i < 12; ++i) {
		// The cast keeps octets from 0x80 up positive. Without it, 0xff could print as ffffffff
		// and be cut off by the small buffer.
		snprintf(b, sizeof b, "%02x ", static_cast<unsigned char>(octets[i]));
		out += b;
	}
	return out + "(" + std::to_string(octets.size()) + " octets)";
}

// Only a change of an option's state is answered, and a refusal once:
// a peer that repeats its requests and never reads gets no more answers.
void negotiation()
{
	const std::string WILL = "\xff\xfb", WONT = "\xff\xfc", DO = "\xff\xfd", DONT = "\xff\xfe";
	struct Case {
		const char *name;
		std::string received;
		std::string replies;
	};
	std::string status_flood;
	// 6 octets a round, 6000 in all, against which only 6 octets of reply are expected.
	for (int i = 0; i < 1000; ++i)
		status_flood += WILL + "\x05" + DO + "\x05";
	// DO or DONT answers WILL and WONT, while WILL or WONT answers DO and DONT. Options 1 and 3
	// are agreed to here, 5 and 0x18 refused.
	const Case cases[] = {
		{"a refused option, asked 1000 times each way: answered once", status_flood,
		 DONT + "\x05" + WONT + "\x05"},
		{"agreed options asked again: answered once", WILL + "\x03" + WILL + "\x03" + DO + "\x03" + DO + "\x03",
		 DO + "\x03" + WILL + "\x03"},
		{"each change of an agreed option answered",
		 WILL + "\x01" + WONT + "\x01" + WILL + "\x01" + WONT + "\x01",
		 DO + "\x01" + DONT + "\x01" + DO + "\x01" + DONT + "\x01"},
		{"switching off what is off: no answer", WONT + "\x01" + DONT + "\x03" + WONT + "\x05" + DONT + "\x05", ""},
		{"refused after a switch-off: still once", WILL + "\x18" + WONT + "\x18" + WILL + "\x18", DONT + "\x18"},
	};
	for (const Case& c : cases) {
		// A new reader for each case, since both the option states and the collected replies last
		// as long as it does.
		Fed f(Prompts::vty(""));
		f.feed(c.received);
		report(f.replies == c.replies, c.name, "replies " + hex(f.replies) + ", expected " + hex(c.replies));
	}
	Fed refusing(Prompts::vty(""), false);
	refusing.feed(WILL + "\x01" + WILL + "\x01" + WILL + "\x01");
	report(refusing.replies == DONT + "\x01", "refused echo answered once", "replies " + hex(refusing.replies));
}

// "P(" and letters without a line end: the input that overflowed the
// stack of the regular expression matcher at 28,674 letters.
void hostile()
{
	// Accepts the same prompts as the VTY form does for a host named P, so both variants can share
	// the inputs and the expected results.
	const std::string regex_prompt = "P(\\([A-Za-z0-9_.-]+\\))?[>#] ";
	const std::string mib(1 << 20, 'a');
	for (int variant = 0; variant < 2; ++variant) {
		std::string kind = variant ? " (pattern)" : " (VTY prompts)";
		Prompts prompts = variant ? Prompts::patterns({std::regex(regex_prompt)}) : Prompts::vty("");
		{
			Fed f(prompts);
			// 28676 characters, below the line bound and without a line end, so they are held and
			// nothing comes out yet.
			f.feed("P(" + std::string(28674, 'a'));
			expect("P( and 28674 letters" + kind, f.take(), "");
			f.feed("\r\nP> ");
			expect("then a prompt" + kind, f.take(), "[L:P(aaaaaaaaaaaaaa...(28676)...aaaaaaaaaaaaaaaa][P:P> ]");
		}
		{
			Fed f(prompts);
			f.feed("P(" + mib);
			// Counted before the report, because take() empties the items and arguments are
			// evaluated in no fixed order.
			std::size_t lines = f.items.size();
			bool bounded = true;
			for (const Item& i : f.items)
				bounded = bounded && i.text.size() == Reader::max_line;
			// The input has 1048576 + 2 octets, which is 16 lines of 65536 and a rest of 2. That
			// rest stays in the reader and is checked next.
			report(lines == 16 && bounded, "1 MiB without a line end, in 64 KiB lines" + kind, f.take());
			std::string tail = f.reader.take_tail();
			report(tail.size() == 2, "the rest held", std::to_string(tail.size()));
		}
		{
			Fed f(prompts);
			f.feed_octets("P(" + mib + "\r\nP> ");
			// 16 full lines, the rest of 2 octets ended by CR LF, and the prompt make 18 items,
			// the same cuts as when all comes in one read.
			report(f.items.size() == 18 && f.items.back().kind == Item::Kind::Prompt,
			       "1 MiB in one-octet reads" + kind, std::to_string(f.items.size()) + " items");
		}
		{
			Fed f(prompts);
			// The letters fill a line to its bound and it is cut there. What follows continues the
			// same line, so "P> " does not stand at a line's start and is no prompt.
			f.feed(std::string(Reader::max_line, 'a') + "P> ");
			expect("a cut line's rest is no prompt" + kind, f.take(),
			       "[L:aaaaaaaaaaaaaaaa...(65536)...aaaaaaaaaaaaaaaa]");
			f.feed(std::string(300, 'b') + "P> ");
			expect("nor after more text" + kind, f.take(), "");
			f.feed("\r\nP# ");
			// The held rest is now ended: 3 octets of "P> ", 300 letters and 3 octets again make
			// 306. Only the text after the line end can be a prompt.
			expect("the line ends, a prompt follows" + kind, f.take(),
			       "[L:P> bbbbbbbbbbbbb...(306)...bbbbbbbbbbbbbP> ][P:P# ]");
		}
		{
			Fed f(prompts);
			f.feed(std::string(300, 'c') + "P> ");
			// 303 octets stay held: the end looks like a prompt, but the line did not begin with
			// it.
			expect("a long line ending like a prompt" + kind, f.take(), "");
			f.feed("\r\n");
			expect("is a line" + kind, f.take(), "[L:cccccccccccccccc...(303)...cccccccccccccP> ]");
		}
	}
}

}

int main()
{
	prompt_shapes();
	exchanges();
	negotiation();
	hostile();
	return report.status();
}
