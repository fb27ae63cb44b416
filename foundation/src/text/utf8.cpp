/*
 * Validates, repairs, decodes, measures, trims, compares and lower-cases UTF-8 text. Validation
 * and repair step through it with read_sequence, which reports how long an ill-formed prefix is.
 * Counting, Unicode trimming and Unicode lower-casing use next_code_point instead, which leaves
 * the position alone on failure, so each caller decides how to get past a bad byte. The ASCII
 * helpers work byte by byte and leave bytes of 0x80 and above unchanged. The one thing set up at
 * run time and kept between calls is the locale used for lower-casing.
 */
#include "plumewise/foundation/text/utf8.hpp"
#include "plumewise/foundation/text/full_lower_case.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace plumewise::foundation::text {

namespace {

// What read_sequence found. Callers add the length to their position even when the sequence is
// invalid, so a zero would loop forever.
struct Sequence {
    std::size_t length;  // bytes consumed: the whole sequence, or the ill-formed prefix (at least 1)
    bool valid;
};

bool is_continuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// Reads one sequence at `at` following the table of well-formed UTF-8 byte sequences: the lead
// byte fixes the length and the allowed range of the second byte.
Sequence read_sequence(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {1, true};

    std::size_t length = 0;
    unsigned char second_low = 0x80, second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) second_low = 0xA0;   // overlong
        if (lead == 0xED) second_high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) second_low = 0x90;   // overlong
        if (lead == 0xF4) second_high = 0x8F;  // past U+10FFFF
    } else {
        // Continuation bytes cannot lead a sequence, 0xC0 and 0xC1 could only begin overlong
        // forms, and 0xF5 and above would pass U+10FFFF.
        return {1, false};
    }

    std::size_t consumed = 1;
    for (; consumed < length; ++consumed) {
        if (at + consumed >= text.size()) return {consumed, false};
        const unsigned char next = byte(at + consumed);
        const bool fits = consumed == 1 ? next >= second_low && next <= second_high : is_continuation(next);
        // The byte that does not fit is left out of the length, so it is read afresh as a possible
        // lead: E2 82 41 is an ill-formed prefix of two bytes, then 'A'.
        if (!fits) return {consumed, false};
    }
    return {length, true};
}

// Reads exactly eight bytes, which the caller must know are there. Copying them avoids an
// unaligned read, and the byte order does not matter because the mask is the same for each byte.
bool is_ascii_word(const char* bytes) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return (word & 0x8080808080808080ULL) == 0;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        // Most text is ASCII: eight bytes at a time while none has its high bit set.
        if (at + 8 <= text.size() && is_ascii_word(text.data() + at)) {
            at += 8;
            continue;
        }
        const Sequence sequence = read_sequence(text, at);
        if (!sequence.valid) return false;
        at += sequence.length;
    }
    return true;
}

// Writes one U+FFFD for each ill-formed prefix, not for each byte: a cut-off E2 82 gives one,
// while the encoded surrogate ED A0 80 gives three, as no byte of it can continue the one before.
std::string to_utf8_lossy(std::string_view text) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Sequence sequence = read_sequence(text, at);
        if (sequence.valid) {
            shown.append(text.substr(at, sequence.length));
        } else {
            shown.append(kReplacement);
        }
        at += sequence.length;
    }
    return shown;
}

// Decodes the code point at `pos` and moves past it. At the end of the text or on an ill-formed
// sequence it returns nothing and leaves `pos` as it was, so a loop must advance by itself or it
// never ends.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (pos >= text.size()) return std::nullopt;
    unsigned char lead = byte(pos);
    if (lead < 0x80) return static_cast<char32_t>(text[pos++]);

    std::size_t length;
    char32_t value;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    if (pos + length > text.size()) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes 3 * 64 + 0x29,
        // which is 0xE9.
        value = (value << 6) | (next & 0x3F);
    }
    // The minimum catches overlong forms, which the bit patterns above let through: C0 AF decodes
    // to 0x2F, below 0x80.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    pos += length;
    return value;
}

namespace {

// Moves `pos` past one character: a code point, or a single ill-formed byte.
void skip_character(std::string_view text, std::size_t& pos) {
    if (!next_code_point(text, pos)) ++pos;
}

}  // namespace

// Counts code points, with each ill-formed byte counting as one. A cut-off E2 82 therefore counts
// as two here, although to_utf8_lossy shows it as one replacement.
std::size_t count_characters(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) skip_character(text, pos);
    return count;
}

// Returns a view that never ends inside a well-formed code point, or the whole text when it has
// fewer than `count` characters.
std::string_view leading_characters(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t taken = 0; taken < count && pos < text.size(); ++taken) skip_character(text, pos);
    return text.substr(0, pos);
}

// Picks the shortest form by range, for example C3 A9 for U+00E9. The value is not checked, so
// callers must pass a code point that is neither a surrogate nor past U+10FFFF.
void append_utf8(std::string& out, char32_t c) {
    auto put = [&](unsigned value) { out += static_cast<char>(value); };
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xC0 | (c >> 6)), put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        put(0xE0 | (c >> 12)), put(0x80 | ((c >> 6) & 0x3F)), put(0x80 | (c & 0x3F));
    } else {
        put(0xF0 | (c >> 18)), put(0x80 | ((c >> 12) & 0x3F)), put(0x80 | ((c >> 6) & 0x3F)), put(0x80 | (c & 0x3F));
    }
}

namespace {

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Only `text` is folded, so `lower` must already be in lower case: a capital in it can never
// match.
bool equals_ascii_lower(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (lower_ascii(text[i]) != lower[i]) return false;
    }
    return true;
}

// The width counts code points, not bytes, so "é" padded to 3 gets two spaces. Longer text is
// never cut.
std::string pad_to_characters(std::string_view text, std::size_t width) {
    std::string padded(text);
    const std::size_t characters = count_characters(text);
    if (characters < width) padded.append(width - characters, ' ');
    return padded;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return lower_ascii(x) == lower_ascii(y); });
}

bool less_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::lexicographical_compare(a, b, [](char x, char y) {
        // Compared as unsigned, since where char is signed the bytes of non-ASCII characters would
        // sort before all ASCII ones.
        return static_cast<unsigned char>(lower_ascii(x)) < static_cast<unsigned char>(lower_ascii(y));
    });
}

std::string to_lower_ascii(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = lower_ascii(c);
    return result;
}

bool is_ascii_blank(std::string_view text) {
    for (const char c : text) {
        // The range from '\t' to '\r' also takes in line feed, vertical tab and form feed. An
        // empty text counts as blank.
        if (c != ' ' && (c < '\t' || c > '\r')) return false;
    }
    return true;
}

std::string_view trim_ascii_white_space(std::string_view text) {
    const auto is_blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

bool is_unicode_white_space(char32_t c) {
    static constexpr std::array<char32_t, 9> singles = {0x20,   0x85,   0xA0,   0x1680, 0x2028,
                                                        0x2029, 0x202F, 0x205F, 0x3000};
    if ((c >= 0x09 && c <= 0x0D) || (c >= 0x2000 && c <= 0x200A)) return true;
    for (char32_t single : singles) {
        if (c == single) return true;
    }
    return false;
}

std::string_view trim_unicode_white_space(std::string_view text) {
    // Most text begins and ends with a printable ASCII character, which no decoding can trim.
    const auto printable = [](char c) { return static_cast<unsigned char>(c) - 0x21u < 0x5Eu; };
    // The unsigned subtraction tests both bounds at once: 0x21 to 0x7E pass, while a space wraps
    // round to a huge value and fails.
    if (text.empty() || (printable(text.front()) && printable(text.back()))) return text;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        auto c = next_code_point(text, next);
        // Ill-formed bytes are not white space, so trimming stops at them and they stay in the
        // result.
        if (!c || !is_unicode_white_space(*c)) break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last code point: continuation bytes are 10xxxxxx.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t next = start;
        auto c = next_code_point(text, next);
        // The decoded character must end exactly at `end`. With a space followed by a stray 0x80,
        // the step back lands on the space, whose end is one byte short, so trimming stops.
        if (!c || next != end || !is_unicode_white_space(*c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

// Moves a byte offset back to the start of the character it falls in, so that cutting there splits
// nothing: in "é", offset 1 becomes 0. Offsets past the end become the size.
std::size_t floor_char_boundary(std::string_view text, std::size_t at) {
    if (at >= text.size()) return text.size();
    while (at > 0 && is_continuation(static_cast<unsigned char>(text[at]))) --at;
    return at;
}

namespace {

// U+0130 is the one character whose full lower-case mapping differs from the simple one.
std::string lower_each(std::string_view text, bool full) {
    // Created on first use and kept for the life of the program, so the result does not depend on
    // the process's own locale. If it cannot be created, non-ASCII characters are copied unchanged
    // below.
    static const locale_t utf8_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const auto c = next_code_point(text, pos);
        if (!c) {
            // An ill-formed byte is copied as it is, and stepping past it here is what keeps the
            // loop moving.
            out += text[pos++];
        } else if (full && *c == 0x130) {
            // Writes "i" and the combining dot U+0307, three bytes for the two read, so the output
            // can outgrow the reserved size.
            out += "i\xCC\x87";
        } else if (*c < 0x80) {
            out += static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c + ('a' - 'A') : *c);
        } else if (utf8_locale == static_cast<locale_t>(0)) {
            out.append(text.substr(start, pos - start));
        } else {
            append_utf8(out, static_cast<char32_t>(towlower_l(static_cast<wint_t>(*c), utf8_locale)));
        }
    }
    return out;
}

}  // namespace

std::string to_lower_unicode(std::string_view text) { return lower_each(text, false); }

std::string to_lower_unicode_full(std::string_view text) { return lower_each(text, true); }

}  // namespace plumewise::foundation::text
