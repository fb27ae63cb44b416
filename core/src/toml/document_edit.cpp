#include "plumewise/core/toml/document_edit.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "plumewise/core/toml/emitter.hpp"
#include "plumewise/core/toml/error.hpp"
#include "plumewise/core/toml/parse.hpp"
#include "toml/string_end.hpp"
#include "toml/text.hpp"

namespace plumewise::core::toml {

namespace {

/// One top-level statement of the text: a table header line or a key line (which may run over
/// several lines), from the start of its line to just past its newline.
struct Piece {
    bool header = false;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string first_key;  ///< the first component of the header's or key's dotted path, decoded
};

/// Splits text that is known to be valid TOML into its statements. Only what decides where a
/// statement ends is read: strings of the four kinds, comments, and brackets of arrays and
/// inline tables.
class StatementScanner {
public:
    explicit StatementScanner(std::string_view text) : text_(text) {}

    std::vector<Piece> scan() {
        std::vector<Piece> pieces;
        while (at_ < text_.size()) {
            const std::size_t line_start = at_;
            skip_blanks();
            if (at_ >= text_.size() || peek() == '\n' || peek() == '\r' || peek() == '#') {
                skip_line();
                continue;
            }
            Piece piece;
            piece.begin = line_start;
            piece.header = peek() == '[';
            if (piece.header) {
                while (peek() == '[') ++at_;
                piece.first_key = key_path();
                while (peek() == ']') ++at_;
            } else {
                piece.first_key = key_path();
                ++at_;  // '='
                value();
            }
            skip_line();
            piece.end = at_;
            pieces.push_back(std::move(piece));
        }
        return pieces;
    }

private:
    char peek(std::size_t ahead = 0) const { return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0'; }
    void skip_blanks() {
        while (peek() == ' ' || peek() == '\t') ++at_;
    }
    // To just past the end of the line, a comment included.
    void skip_line() {
        while (at_ < text_.size() && text_[at_] != '\n') ++at_;
        if (at_ < text_.size()) ++at_;
    }

    // The dotted key at the cursor; returns its first component decoded. Stops before '=' or ']'.
    std::string key_path() {
        std::string first;
        bool is_first = true;
        for (;;) {
            skip_blanks();
            const std::size_t start = at_;
            if (peek() == '"' || peek() == '\'') {
                string();
            } else {
                while (at_ < text_.size() && peek() != '.' && peek() != '=' && peek() != ']' && peek() != ' ' &&
                       peek() != '\t') {
                    ++at_;
                }
            }
            if (is_first) first = decode_key(text_.substr(start, at_ - start));
            is_first = false;
            skip_blanks();
            if (peek() != '.') return first;
            ++at_;
        }
    }

    // A quoted key means what its string says; toml++ reads the escapes.
    static std::string decode_key(std::string_view raw) {
        if (raw.empty() || (raw.front() != '"' && raw.front() != '\'')) return std::string(raw);
        const ::toml::table probe = parse_toml("k = " + std::string(raw));
        return probe["k"].value_or(std::string());
    }

    // A value up to (not including) the end of its line.
    void value() {
        int depth = 0;
        while (at_ < text_.size()) {
            const char c = peek();
            if (c == '"' || c == '\'') {
                string();
            } else if (c == '#') {
                while (at_ < text_.size() && peek() != '\n') ++at_;
            } else if (c == '[' || c == '{') {
                ++depth;
                ++at_;
            } else if (c == ']' || c == '}') {
                --depth;
                ++at_;
            } else if (c == '\n' && depth == 0) {
                return;
            } else {
                ++at_;
            }
        }
    }

    // Any of the four string kinds, the cursor on its opening quote.
    void string() { at_ = string_end(text_, at_); }

    std::string_view text_;
    std::size_t at_ = 0;
};

bool is_blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

/// The start of the blank lines that stand right before `at`, a line start.
std::size_t blank_lines_before(std::string_view text, std::size_t at) {
    while (at > 0) {
        // text[at - 1] ends the line before; that line starts after the newline before it.
        const std::size_t newline = at >= 2 ? text.rfind('\n', at - 2) : std::string_view::npos;
        const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
        if (!is_blank(text.substr(line_start, at - line_start))) break;
        at = line_start;
    }
    return at;
}

/// The text's pieces that define `key`, and where the first of them stood.
struct Cut {
    struct Span {
        std::size_t begin;
        std::size_t end;
    };
    std::vector<Span> spans;
    bool first_is_section = false;
};

// A section runs from its header to the end of its last key line; comments and blank lines
// after that belong to what follows.
Cut find_key_pieces(std::string_view text, std::string_view key, bool take_trailing_blank_lines) {
    const std::vector<Piece> pieces = StatementScanner(text).scan();
    Cut cut;
    bool in_root = true;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        if (piece.header) in_root = false;
        if (piece.first_key != key || (!piece.header && !in_root)) continue;
        std::size_t end = piece.end;
        if (piece.header) {
            for (std::size_t j = i + 1; j < pieces.size() && !pieces[j].header; ++j) end = pieces[j].end;
        }
        if (take_trailing_blank_lines) {
            while (end < text.size()) {
                const std::size_t line_end = text.find('\n', end);
                const std::size_t next = line_end == std::string_view::npos ? text.size() : line_end + 1;
                if (!is_blank(text.substr(end, next - end))) break;
                end = next;
            }
        }
        if (cut.spans.empty()) cut.first_is_section = piece.header;
        cut.spans.push_back({piece.begin, end});
    }
    return cut;
}

std::string without(std::string_view text, const Cut& cut, std::optional<std::string> insert) {
    const bool removing = !insert;
    std::string out;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < cut.spans.size(); ++i) {
        const Cut::Span& span = cut.spans[i];
        if (span.begin < copied) continue;  // inside a section already cut
        // Blank lines between two cut pieces only separated them; the rendered value brings its own.
        const std::string_view gap = text.substr(copied, span.begin - copied);
        if (i == 0 || !is_blank(gap)) out.append(gap);
        if (insert) out.append(*std::exchange(insert, std::nullopt));
        copied = span.end;
    }
    out.append(text.substr(copied));
    // Pieces removed from the end take the blank lines before them, their separator when they
    // were added there.
    if (removing && !cut.spans.empty() && copied == text.size()) out.resize(blank_lines_before(out, out.size()));
    return out;
}

std::string appended(std::string text, const std::string& section) {
    if (!text.empty() && text.back() != '\n') text += '\n';
    if (!text.empty() && !text.ends_with("\n\n")) text += '\n';
    return text + section;
}

// A value that is not a table must stay in the root table: it goes after the last root key line,
// ahead of every table (at the end, a key would join the last table).
std::string with_root_key_added(std::string_view text, const std::string& line) {
    std::size_t at = 0;
    bool has_header = false;
    for (const Piece& piece : StatementScanner(text).scan()) {
        if (piece.header) {
            has_header = true;
            break;
        }
        at = piece.end;
    }
    if (!has_header) at = text.size();
    std::string out(text.substr(0, at));
    if (!out.empty() && out.back() != '\n') out += '\n';
    return out + line + std::string(text.substr(at));
}

std::string checked(std::string text) {
    parse_toml(text);
    return text;
}

}  // namespace

std::string remove_top_level_key(std::string_view text, std::string_view key) {
    parse_toml(text);
    return checked(without(text, find_key_pieces(text, key, true), std::nullopt));
}

std::string replace_top_level_key(std::string_view text, std::string_view key, const Value& value) {
    parse_toml(text);
    Table alone;
    alone.set(std::string(key), value);
    const Cut cut = find_key_pieces(text, key, false);
    const std::string line = text::key(key) + " = " + render_inline(value) + "\n";
    if (cut.spans.empty()) {
        if (value.get_if<Table>() == nullptr) return checked(with_root_key_added(text, line));
        return checked(appended(std::string(text), render_document(alone)));
    }
    return checked(without(text, cut, cut.first_is_section ? render_document(alone) : line));
}

}  // namespace plumewise::core::toml
