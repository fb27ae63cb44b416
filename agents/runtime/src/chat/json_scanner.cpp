#include "chat/json_scanner.hpp"

#include <cstring>
#include <limits>

#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::runtime::chat {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kHighBits = 0x8080808080808080;

// The high bit is set in a byte that is zero, and perhaps in bytes above it: a yes-or-no answer.
constexpr std::uint64_t zero_bytes(std::uint64_t word) { return (word - kOnes) & ~word; }

// Whether any of eight bytes of a string needs a closer look: a quotation mark, a backslash, a
// control character or a byte of a multi-byte character. Plain text is skipped eight bytes at once.
bool needs_a_look(const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    const std::uint64_t marks = zero_bytes(word ^ (kOnes * '"')) | zero_bytes(word ^ (kOnes * '\\')) |
                                (word - kOnes * 0x20) | word;
    return (marks & kHighBits) != 0;
}

// The same, byte by byte: printable ASCII other than the quotation mark and the backslash.
bool is_plain(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<std::uint32_t> hex_unit(const char* at) {
    std::uint32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = at[i];
        std::uint32_t digit;
        if (is_digit(c)) {
            digit = static_cast<std::uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        unit = unit * 16 + digit;
    }
    return unit;
}

bool is_high_surrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The text of a string whose escapes were checked while it was scanned.
void append_decoded(std::string& out, std::string_view raw) {
    out.reserve(out.size() + raw.size());
    std::size_t at = 0;
    while (at < raw.size()) {
        const std::size_t slash = raw.find('\\', at);
        out.append(raw.substr(at, slash - at));
        if (slash == std::string_view::npos) return;
        const char kind = raw[slash + 1];
        at = slash + 2;
        switch (kind) {
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                char32_t code = *hex_unit(raw.data() + at);
                at += 4;
                if (is_high_surrogate(code)) {
                    code = 0x10000 + ((code - 0xD800) << 10) + (*hex_unit(raw.data() + at + 2) - 0xDC00);
                    at += 6;
                }
                foundation::text::append_utf8(out, code);
                break;
            }
            default: out += kind; break;  // '"', '\\' and '/'
        }
    }
}

}  // namespace

std::string text_of(const RawText& text) {
    std::string out;
    assign_text(out, text);
    return out;
}

void assign_text(std::string& out, const RawText& text) {
    if (!text.escaped) {
        out.assign(text.raw);
        return;
    }
    out.clear();
    append_decoded(out, text.raw);
}

bool JsonScanner::text(std::optional<RawText>& out) {
    return nullable([&] {
        RawText found;
        if (!string(found)) return false;
        out = found;
        return true;
    });
}

bool JsonScanner::count(std::optional<std::uint64_t>& out) {
    return nullable([&] {
        std::uint64_t value;
        if (!whole_number(value)) return false;
        out = value;
        return true;
    });
}

bool JsonScanner::skip_value(std::size_t depth) {
    if (at_ == end_) return false;
    switch (*at_) {
        case '"': {
            RawText ignored;
            return string(ignored);
        }
        case '{':
            return depth < kMaxDepth && object([&](std::string_view) { return skip_value(depth + 1); });
        case '[':
            return depth < kMaxDepth && array([&] { return skip_value(depth + 1); });
        case 't': return word("true");
        case 'f': return word("false");
        case 'n': return word("null");
        default: return number();
    }
}

bool JsonScanner::string(RawText& out) {
    if (at_ == end_ || *at_ != '"') return false;
    const char* start = ++at_;
    bool escaped = false;
    for (;;) {
        while (end_ - at_ >= 8 && !needs_a_look(at_)) at_ += 8;
        while (at_ < end_ && is_plain(*at_)) ++at_;
        if (at_ == end_) return false;
        const auto c = static_cast<unsigned char>(*at_);
        if (c == '"') {
            out = {std::string_view(start, static_cast<std::size_t>(at_ - start)), escaped};
            ++at_;
            return true;
        }
        if (c == '\\') {
            if (!escape()) return false;
            escaped = true;
        } else if (c >= 0x80) {
            std::size_t pos = static_cast<std::size_t>(at_ - text_.data());
            if (!foundation::text::next_code_point(text_, pos)) return false;
            at_ = text_.data() + pos;
        } else {
            return false;  // a control character, which must be escaped
        }
    }
}

bool JsonScanner::word(std::string_view expected) {
    if (static_cast<std::size_t>(end_ - at_) < expected.size() ||
        std::memcmp(at_, expected.data(), expected.size()) != 0) {
        return false;
    }
    at_ += expected.size();
    return true;
}

// The strict parser's escapes: a lone surrogate is refused there, and so not taken here.
bool JsonScanner::escape() {
    if (end_ - at_ < 2) return false;
    switch (at_[1]) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
            at_ += 2;
            return true;
        case 'u': break;
        default: return false;
    }
    const std::optional<std::uint32_t> unit = unicode_escape();
    if (!unit || is_low_surrogate(*unit)) return false;
    if (!is_high_surrogate(*unit)) return true;
    const std::optional<std::uint32_t> low = unicode_escape();
    return low && is_low_surrogate(*low);
}

std::optional<std::uint32_t> JsonScanner::unicode_escape() {
    if (end_ - at_ < 6 || at_[0] != '\\' || at_[1] != 'u') return std::nullopt;
    const std::optional<std::uint32_t> unit = hex_unit(at_ + 2);
    if (unit) at_ += 6;
    return unit;
}

// A count: digits alone, within 64 bits. A fraction or an exponent, which make it a float,
// are left for the caller to refuse as it refuses any other text after a value.
bool JsonScanner::whole_number(std::uint64_t& value) {
    if (at_ == end_ || !is_digit(*at_)) return false;
    value = 0;
    if (*at_ == '0') {
        ++at_;
    } else {
        while (at_ < end_ && is_digit(*at_)) {
            const auto digit = static_cast<std::uint64_t>(*at_ - '0');
            if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
            value = value * 10 + digit;
            ++at_;
        }
    }
    return true;
}

// Any JSON number short enough that it cannot leave a double's range, which the strict
// parser refuses.
bool JsonScanner::number() {
    const char* start = at_;
    if (*at_ == '-') ++at_;
    if (at_ == end_ || !is_digit(*at_)) return false;
    if (*at_ == '0') {
        ++at_;
    } else {
        skip_digits();
    }
    if (at_ < end_ && *at_ == '.') {
        ++at_;
        if (skip_digits() == 0) return false;
    }
    std::size_t exponent_digits = 0;
    if (at_ < end_ && (*at_ == 'e' || *at_ == 'E')) {
        ++at_;
        if (at_ < end_ && (*at_ == '+' || *at_ == '-')) ++at_;
        exponent_digits = skip_digits();
        if (exponent_digits == 0) return false;
    }
    return at_ - start <= 20 && exponent_digits <= 2;
}

std::size_t JsonScanner::skip_digits() {
    const char* start = at_;
    while (at_ < end_ && is_digit(*at_)) ++at_;
    return static_cast<std::size_t>(at_ - start);
}

}  // namespace plumewise::agents::runtime::chat
