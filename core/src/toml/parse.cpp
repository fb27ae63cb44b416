/*
 * Parses TOML text into a toml++ table and converts the library's parse errors into this module's
 * read errors. The nesting check runs first, then the parser; if the parser fails, its message is
 * repaired from the source line where needed and thrown with the position. The helpers before
 * `parse_toml` serve only that repair.
 */
#include "plumewise/core/toml/parse.hpp"

#include "plumewise/core/toml/error.hpp"
#include "toml/nesting_check.hpp"

namespace plumewise::core::toml {

namespace {

// Lines are numbered from 1 as in the parser's positions, and a number past the last line gives an
// empty view. The newline is left out but a `\r` before it stays, which is why `is_blank` accepts
// `\r`.
std::string_view line_at(std::string_view text, std::size_t number) {
    std::size_t start = 0;
    for (std::size_t line = 1; line < number; ++line) {
        start = text.find('\n', start);
        if (start == std::string_view::npos) return {};
        ++start;
    }
    const std::size_t end = text.find('\n', start);
    return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

/// The key of a table header line (`[a."b"]`, `[[a.b]]`) as written, or none for another line.
std::optional<std::string_view> header_key(std::string_view line) {
    std::size_t at = 0;
    while (at < line.size() && is_blank(line[at])) ++at;
    if (at == line.size() || line[at] != '[') return std::nullopt;
    while (at < line.size() && line[at] == '[') ++at;
    const std::size_t start = at;
    char quote = 0;
    // Brackets inside quotes belong to the key, so `quote` remembers which kind is open:
    // `[a."b]"]` gives `a."b]"`. A header that is never closed gives none.
    for (; at < line.size(); ++at) {
        const char c = line[at];
        if (quote == '"' && c == '\\') {
            // Skips the escaped character so that `\"` does not end the key. Literal quotes have
            // no escapes, hence the test for `"`.
            ++at;
        } else if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ']') {
            std::size_t end = at;
            while (end > start && is_blank(line[end - 1])) --end;
            std::size_t begin = start;
            while (begin < end && is_blank(line[begin])) ++begin;
            return line.substr(begin, end - begin);
        }
    }
    return std::nullopt;
}

// The library spells a header's quoted key wrongly in the texts that name an existing table
// ("'a."bb"'" for a."b"), so the key is taken from the header as written.
std::string described(const ::toml::parse_error& error, std::string_view text) {
    std::string description(error.description());
    const std::size_t redefine = description.find("cannot redefine existing ");
    if (redefine == std::string::npos) return description;
    const std::size_t open = description.find('\'', redefine);
    // Searched from the end because the key between the outer quotes may contain quotes itself. If
    // only one quote is found, `close` equals `open` and the text is left alone.
    const std::size_t close = description.rfind('\'');
    if (open == std::string::npos || close <= open) return description;
    const std::optional<std::string_view> key = header_key(line_at(text, error.source().begin.line));
    if (key) description.replace(open + 1, close - open - 1, *key);
    return description;
}

}  // namespace

::toml::table parse_toml(std::string_view text) {
    // Has to come before the parse, so that text nested too deeply never reaches the parser. It
    // stands outside the `try` because its errors need no conversion.
    check_nesting(text);
    try {
        return ::toml::parse(text);
    } catch (const ::toml::parse_error& error) {
        const auto& begin = error.source().begin;
        std::optional<SourcePosition> position;
        if (begin.line != 0) position = SourcePosition{begin.line, begin.column};
        throw read_error(described(error, text), position);
    }
}

}  // namespace plumewise::core::toml
