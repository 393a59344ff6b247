// The unterminated end of a command-line interface's output is its prompt
// when it has the form of a VTY's prompt (host name, optional "(node)",
// "> " or "# "), or when it matches regular expressions given by the user.
#ifndef TELNET_PROMPT_HH
#define TELNET_PROMPT_HH

#include <cstddef>
#include <regex>
#include <string>
#include <vector>

namespace telnet {

class Prompts {
public:
	// A prompt is short: a longer tail is never one, and the regular
	// expressions (whose matcher recurses per character) never see it.
	static constexpr std::size_t max_length = 256;

	Prompts() = default;	// recognises nothing

	// VTY prompts of the host `name`; any name of letters, digits and
	// "_.-" when it is empty.
	static Prompts vty(std::string name);
	// Each pattern is matched against the whole tail (ECMAScript).
	static Prompts patterns(std::vector<std::regex> patterns);

	bool match(const std::string& tail) const;

private:
	bool vty_ = false;
	std::string name_;
	std::vector<std::regex> patterns_;
};

// The VTY prompt shape; `name` as for Prompts::vty.
bool is_vty_prompt(const std::string& text, const std::string& name);

}

#endif
