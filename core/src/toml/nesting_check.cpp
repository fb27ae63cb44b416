#include "toml/nesting_check.hpp"

#include <string>

#include "plumewise/core/toml/error.hpp"
#include "plumewise/core/toml/parse.hpp"
#include "toml/string_end.hpp"

namespace plumewise::core::toml {

namespace {

// The parser's place for a byte offset: lines from 1, columns in code points from 1.
SourcePosition position_at(std::string_view text, std::size_t offset) {
    SourcePosition position{1, 1};
    for (std::size_t at = 0; at < offset; ++at) {
        if (text[at] == '\n') {
            ++position.line;
            position.column = 1;
        } else if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) {
            ++position.column;
        }
    }
    return position;
}

/// Reads the text's statements as deep as they nest. A level counts each table or array:
/// `[a.b]` opens two, `[[a]]` an array and its element, `x.y = [{}]` under it three more.
class NestingScanner {
public:
    explicit NestingScanner(std::string_view text) : text_(text) {}

    void scan() {
        std::size_t section_level = 0;
        for (skip_gaps(); more(); skip_gaps()) {
            if (peek() == '[') {
                section_level = header();
            } else {
                key_value(section_level);
            }
            skip_line();
        }
    }

private:
    bool more() const { return at_ < text_.size(); }
    char peek(std::size_t ahead = 0) const { return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0'; }

    void skip_blanks() {
        while (peek() == ' ' || peek() == '\t') ++at_;
    }
    // Blanks, line ends and comments: what may stand between statements and between the values
    // of arrays and inline tables.
    void skip_gaps() {
        for (;;) {
            skip_blanks();
            if (peek() == '\r' || peek() == '\n') {
                ++at_;
            } else if (peek() == '#') {
                skip_line();
            } else {
                return;
            }
        }
    }
    void skip_line() {
        while (more() && peek() != '\n') ++at_;
        if (more()) ++at_;
    }

    void reach(std::size_t level, std::size_t where) const {
        if (level <= kMaxTomlNesting) return;
        throw read_error("tables and arrays nested deeper than " + std::to_string(kMaxTomlNesting) + " levels",
                         position_at(text_, where));
    }

    // The number of parts of the dotted key at the cursor; stops where the key ends.
    std::size_t key_parts() {
        std::size_t parts = 1;
        for (;;) {
            skip_blanks();
            if (peek() == '"' || peek() == '\'') {
                at_ = string_end(text_, at_);
            } else {
                while (more() && !ends_bare_key(peek())) ++at_;
            }
            skip_blanks();
            if (peek() != '.') return parts;
            ++at_;
            ++parts;
        }
    }
    static bool ends_bare_key(char c) {
        return std::string_view(" \t\r\n.=[]{},#\"'").find(c) != std::string_view::npos;
    }

    // The level of the table a header opens.
    std::size_t header() {
        const std::size_t begin = at_;
        ++at_;
        const bool array_of_tables = peek() == '[';
        if (array_of_tables) ++at_;
        const std::size_t level = key_parts() + (array_of_tables ? 1 : 0);
        reach(level, begin);
        return level;
    }

    // `key = value` in a table of the given level.
    void key_value(std::size_t level) {
        const std::size_t begin = at_;
        const std::size_t parts = key_parts();
        reach(level + parts - 1, begin);
        if (peek() != '=') return;
        ++at_;
        skip_blanks();
        value(level + parts);
    }

    // A value standing at the given level; only arrays and tables open one.
    void value(std::size_t level) {
        if (peek() == '[' || peek() == '{') {
            reach(level, at_);
            const char close = peek() == '[' ? ']' : '}';
            ++at_;
            members(level, close);
        } else if (peek() == '"' || peek() == '\'') {
            at_ = string_end(text_, at_);
        } else {
            scalar();
        }
    }

    // The values of an array or the key/value pairs of an inline table, through its closing bracket.
    void members(std::size_t level, char close) {
        for (;;) {
            skip_gaps();
            if (peek() == close) break;
            if (!more()) return;
            if (close == ']') {
                value(level + 1);
            } else {
                key_value(level);
            }
            skip_gaps();
            if (peek() != ',') break;
            ++at_;
        }
        if (peek() == close) ++at_;
    }

    // A number, boolean or date-time; a local date-time may have a space before its time.
    void scalar() {
        for (; more(); ++at_) {
            const char c = peek();
            const bool space_before_time = c == ' ' && peek(1) >= '0' && peek(1) <= '9';
            if (!space_before_time && std::string_view(" \t\r\n#,]}").find(c) != std::string_view::npos) return;
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

void check_nesting(std::string_view text) { NestingScanner(text).scan(); }

}  // namespace plumewise::core::toml
