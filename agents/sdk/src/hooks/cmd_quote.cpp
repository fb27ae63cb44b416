/*
 * Quotes one argument for a Windows command line, leaving it bare when it holds no white space or
 * special character.
 */
#include "plumewise/agents/sdk/hooks/cmd_quote.hpp"

#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::sdk::hooks {

namespace {

constexpr std::string_view kSpecial = "\"&|<>^()%!,;=";

bool needs_quotes(std::string_view argument) {
    // Without quotes an empty argument would vanish from the command line.
    if (argument.empty()) return true;
    for (std::size_t at = 0; at < argument.size();) {
        if (kSpecial.find(argument[at]) != std::string_view::npos) return true;
        const std::optional<char32_t> c = foundation::text::next_code_point(argument, at);
        if (!c) {
            ++at;  // a stray byte is no white space
        } else if (foundation::text::is_unicode_white_space(*c)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string quote_cmd_argument(std::string_view argument) {
    if (!needs_quotes(argument)) return std::string(argument);
    std::string quoted = "\"";
    for (const char c : argument) {
        quoted += c;
        // An inner quote is doubled, so `a"b` becomes `"a""b"`.
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

}  // namespace plumewise::agents::sdk::hooks
