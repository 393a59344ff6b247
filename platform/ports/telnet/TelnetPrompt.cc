/*
 * Decides whether a text is a command-line prompt. Prompts::match() tries the built-in VTY shape
 * when it is switched on, then each regular expression, and stops at the first that fits; an empty
 * tail never matches.
 */
#include "TelnetPrompt.hh"

#include <cctype>
#include <utility>

namespace telnet {

namespace {

bool name_char(char c)
{
	return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-';
}

std::size_t name_span(const std::string& text, std::size_t from)
{
	std::size_t i = from;
	while (i < text.size() && name_char(text[i]))
		++i;
	return i - from;
}

}

bool is_vty_prompt(const std::string& text, const std::string& name)
{
	std::size_t i;
	if (name.empty())
		i = name_span(text, 0);
	else
		i = text.compare(0, name.size(), name) == 0 ? name.size() : 0;
	// Zero means no host name, or not the one asked for.
	if (i == 0)
		return false;
	if (i < text.size() && text[i] == '(') {
		std::size_t node = name_span(text, i + 1);
		if (node == 0 || i + 1 + node >= text.size() || text[i + 1 + node] != ')')
			return false;
		// For "ggsn(config)# ", i goes from 4 to 12 (6 for the node, 2 for the brackets), leaving
		// exactly the last two characters.
		i += node + 2;
	}
	return text.size() == i + 2 && (text[i] == '>' || text[i] == '#') && text[i + 1] == ' ';
}

Prompts Prompts::vty(std::string name)
{
	Prompts p;
	p.vty_ = true;
	p.name_ = std::move(name);
	return p;
}

Prompts Prompts::patterns(std::vector<std::regex> patterns)
{
	Prompts p;
	p.patterns_ = std::move(patterns);
	return p;
}

bool Prompts::match(const std::string& tail) const
{
	if (tail.empty() || tail.size() > max_length)
		return false;
	if (vty_ && is_vty_prompt(tail, name_))
		return true;
	for (const std::regex& p : patterns_)
		if (std::regex_match(tail, p))
			return true;
	return false;
}

}
