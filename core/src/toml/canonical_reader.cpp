/*
 * Reads TOML in the fixed layout the emitter writes, moving one cursor, at_, forward through the
 * text. Methods that look for a key or header first skip empty lines, then report a mismatch with
 * the cursor still on that statement, so a caller can try another. Once a key has been taken, the
 * matching value reader must follow; it consumes the line end as well, and input it can't accept
 * goes to refuse(). A caller finishes with end(), which refuses leftover statements.
 */
#include "plumewise/core/toml/canonical_reader.hpp"

#include <limits>

#include "plumewise/foundation/text/utf8.hpp"
#include "toml/text.hpp"

namespace plumewise::core::toml {

namespace {

// Bytes that a basic string holds as they are: not its quote or escape, no control character
// (the emitter escapes them all, tab included).
bool is_plain(char c) {
    // Where char is signed, bytes of multi-byte UTF-8 sequences are negative and would fail the
    // 0x20 test without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte != 0x7F && c != '"' && c != '\\';
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Covers code points up to 0xFFFF, all that four hex digits can give; escape() has already turned
// surrogates away. For 0xE9 the two-byte branch yields 0xC3 0xA9.
void append_utf8(std::string& out, std::uint32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

}  // namespace

bool CanonicalReader::key(std::string_view key) {
    next_statement();
    // The key is compared with the raw text, so it must be given in its written form, with exactly
    // one space on both sides of the equals sign.
    return take_all({key, " = "});
}

bool CanonicalReader::header(std::string_view path) { return whole_line({"[", path, "]"}); }

bool CanonicalReader::array_header(std::string_view path) { return whole_line({"[[", path, "]]"}); }

bool CanonicalReader::empty_array(std::string_view key) { return whole_line({key, " = []"}); }

std::optional<std::string> CanonicalReader::bare_key() {
    next_statement();
    std::size_t end = at_;
    while (end < text_.size() && text::is_bare_key_char(text_[end])) ++end;
    // No key characters means a header, a quoted key or the end of the text. at_ has passed only
    // empty lines by then.
    if (end == at_ || !text_.substr(end).starts_with(" = ")) return std::nullopt;
    std::string key(text_.substr(at_, end - at_));
    // The 3 is the length of " = ", which leaves the cursor on the value.
    at_ = end + 3;
    return key;
}

// Only looks ahead: the header stays unread, so header() can still take it with the returned path.
// The view points into text_. Array headers and paths with quoted parts give nullopt.
std::optional<std::string_view> CanonicalReader::next_header_path() {
    next_statement();
    const std::string_view rest = text_.substr(at_);
    if (!rest.starts_with("[") || rest.starts_with("[[")) return std::nullopt;
    std::size_t close = 1;
    while (close < rest.size() && (text::is_bare_key_char(rest[close]) || rest[close] == '.')) ++close;
    if (close == rest.size() || rest[close] != ']') return std::nullopt;
    return rest.substr(1, close - 1);
}

std::string CanonicalReader::string() {
    std::string value = quoted();
    line_end();
    return value;
}

bool CanonicalReader::boolean() {
    bool value = false;
    if (take("true")) {
        value = true;
    } else if (!take("false")) {
        refuse();
    }
    line_end();
    return value;
}

std::uint32_t CanonicalReader::uint32() {
    // Decimal digits without a leading zero, as std::to_string writes them.
    std::uint64_t value = 0;
    const std::size_t start = at_;
    // The largest accepted value, 4294967295, has ten digits. Reading at most eleven is enough to
    // detect an excess and can't overflow the 64-bit sum.
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9' && at_ - start < 11) {
        value = value * 10 + static_cast<std::uint64_t>(text_[at_] - '0');
        ++at_;
    }
    const std::size_t digits = at_ - start;
    if (digits == 0 || (digits > 1 && text_[start] == '0') || value > std::numeric_limits<std::uint32_t>::max())
        refuse();
    line_end();
    return static_cast<std::uint32_t>(value);
}

std::vector<std::string> CanonicalReader::strings() {
    std::vector<std::string> values;
    // Accepts "[]", elements on one line separated by ", ", or one element a line with four spaces
    // before it and a comma after it, the last one included.
    expect("[");
    if (take("\n")) {
        // One element a line, as the emitter writes two or more.
        while (!take("]")) {
            expect("    ");
            values.push_back(quoted());
            expect(",\n");
        }
    } else if (!take("]")) {
        values.push_back(quoted());
        while (take(", ")) values.push_back(quoted());
        expect("]");
    }
    line_end();
    return values;
}

std::string CanonicalReader::string_at(std::string_view key) {
    // The parameter hides the method of the same name, hence this->.
    if (!this->key(key)) refuse();
    return string();
}

// An absent key doesn't move past the statement found there, so optional keys have to be asked for
// in the order in which they are written.
std::optional<std::string> CanonicalReader::optional_string_at(std::string_view key) {
    if (!this->key(key)) return std::nullopt;
    return string();
}

void CanonicalReader::end() {
    next_statement();
    if (at_ != text_.size()) refuse();
}

void CanonicalReader::next_statement() {
    while (at_ < text_.size() && text_[at_] == '\n') ++at_;
}

bool CanonicalReader::whole_line(std::initializer_list<std::string_view> pieces) {
    next_statement();
    if (!take_all(pieces)) return false;
    // Once the pieces match, anything else on the line, even a comment, is refused rather than
    // reported as a mismatch.
    line_end();
    return true;
}

bool CanonicalReader::take_all(std::initializer_list<std::string_view> pieces) {
    // at_ moves only when all pieces match. Looking for "ab" in "abc = 1" matches the first piece,
    // fails on " = " and leaves the cursor alone.
    std::size_t end = at_;
    for (std::string_view piece : pieces) {
        if (!text_.substr(end).starts_with(piece)) return false;
        end += piece.size();
    }
    at_ = end;
    return true;
}

bool CanonicalReader::take(std::string_view expected) {
    if (!text_.substr(at_).starts_with(expected)) return false;
    at_ += expected.size();
    return true;
}

void CanonicalReader::expect(std::string_view expected) {
    if (!take(expected)) refuse();
}

void CanonicalReader::line_end() {
    // The last line may end with the text instead of a newline.
    if (at_ != text_.size()) expect("\n");
}

std::string CanonicalReader::quoted() {
    expect("\"");
    std::string value;
    for (;;) {
        const std::size_t start = at_;
        // Collects the bits of the run's bytes, so a single test of the top bit shows whether it
        // has non-ASCII bytes and needs the UTF-8 check.
        unsigned char bits = 0;
        while (at_ < text_.size() && is_plain(text_[at_])) bits |= static_cast<unsigned char>(text_[at_++]);
        const std::string_view run = text_.substr(start, at_ - start);
        // The parser refuses text that is not UTF-8. Outside strings only ASCII is ever accepted,
        // and no sequence spans a quote or an escape, so checking the runs checks the text.
        if ((bits & 0x80) != 0 && !foundation::text::is_valid_utf8(run)) refuse();
        value.append(run);
        if (at_ == text_.size()) refuse();
        const char c = text_[at_++];
        if (c == '"') return value;
        // A raw control character also ends the run, so a newline inside the quotes is refused
        // here.
        if (c != '\\') refuse();
        escape(value);
    }
}

void CanonicalReader::escape(std::string& out) {
    if (at_ == text_.size()) refuse();
    switch (text_[at_++]) {
        case '"': out += '"'; return;
        case '\\': out += '\\'; return;
        case 'b': out += '\b'; return;
        case 't': out += '\t'; return;
        case 'n': out += '\n'; return;
        case 'f': out += '\f'; return;
        case 'r': out += '\r'; return;
        case 'u': break;
        default: refuse();
    }
    // \uXXXX: the emitter writes only control characters so; any other code point outside the
    // surrogates reads the same way.
    std::uint32_t code_point = 0;
    for (int i = 0; i < 4; ++i) {
        // Running out of text counts as a bad digit, so a cut-off escape is refused without
        // reading past the end.
        const int digit = at_ < text_.size() ? hex_digit(text_[at_]) : -1;
        if (digit < 0) refuse();
        code_point = code_point * 16 + static_cast<std::uint32_t>(digit);
        ++at_;
    }
    if (code_point >= 0xD800 && code_point <= 0xDFFF) refuse();
    append_utf8(out, code_point);
}

}  // namespace plumewise::core::toml
