/*
 * Decodes, checks, trims, repairs and lowercases UTF-8 text without relying on the process locale.
 * Most of the work rests on next_code_point, which advances a position over one well-formed
 * sequence or leaves it alone on failure; callers use that to decide how to step over bad bytes.
 * append_utf8 is the reverse direction.
 */
#include "plumewise/core/unicode_text.hpp"

#include <locale.h>
#include <wctype.h>

#include <array>

namespace plumewise::core {

// No value means either the end of the text or a malformed sequence, so callers compare pos with
// the size first. For E2 82 AC the lead gives 2, then 0x82, then 0x20AC, and pos moves by 3.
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
    // A sequence cut off by the end of the text is malformed; this also keeps the loop below
    // within bounds.
    if (pos + length > text.size()) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (next & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80. Surrogates and values
    // above 0x10FFFF are not valid in UTF-8 either.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    pos += length;
    return value;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (!next_code_point(text, pos)) return false;
    }
    return true;
}

// Folds only text, so lower must already be in lower case: LATEST matches latest, but nothing
// matches LATEST as the second argument.
bool equals_ascii_lower(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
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

// Malformed bytes are not white space, so trimming stops at them and they stay in the result. The
// returned view points into text and must not outlive it.
std::string_view trim_unicode_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        auto c = next_code_point(text, next);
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
        // The decoded character must end exactly at end. With a space followed by a stray 80,
        // start falls back to the space, which decodes to one byte, and trimming stops.
        if (!c || next != end || !is_unicode_white_space(*c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

// The caller must pass a valid code point, as nothing is checked here. For example, U+00E9 gives
// C3 A9.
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

// The length of the maximal subpart of an ill-formed sequence starting at `pos`: the lead byte
// and the continuation bytes that are still allowed after it.
std::size_t invalid_subpart_length(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    // Allowed range of the second byte, and how many continuation bytes the lead asks for.
    unsigned char low = 0x80, high = 0xBF;
    // A byte that cannot start a sequence, such as 80 or C0, keeps zero continuations and so has
    // length 1.
    std::size_t continuations = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuations = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuations = 2;
        // The narrowed second byte excludes overlong forms after E0 and F0, surrogates after ED,
        // and values above 0x10FFFF after F4.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuations = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    }
    std::size_t length = 1;
    while (length <= continuations && pos + length < text.size()) {
        const auto next = static_cast<unsigned char>(text[pos + length]);
        if (next < low || next > high) break;
        // The special range holds for the second byte only.
        low = 0x80, high = 0xBF;
        ++length;
    }
    return length;
}

}  // namespace

// Each ill-formed subpart becomes one U+FFFD: E2 82 41 gives a single replacement and then A. The
// subpart is at least one byte long, so the loop always advances.
std::string utf8_lossy(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        if (next_code_point(text, pos)) {
            out.append(text.substr(start, pos - start));
        } else {
            append_utf8(out, 0xFFFD);
            pos = start + invalid_subpart_length(text, start);
        }
    }
    return out;
}

// Malformed bytes are copied unchanged. The locale is created once and kept; if that fails, ASCII
// is still lowered and other characters pass through as they are. Mapping is one code point to
// one, though the byte length may change.
std::string to_lower_unicode(std::string_view text) {
    static const locale_t utf8_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const auto c = next_code_point(text, pos);
        if (!c) {
            out += text[pos++];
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

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::string& text = path.native();
    if (!is_valid_utf8(text)) {
        throw SerializeError(SerializeError::Kind::InvalidPathEncoding, "path contains invalid UTF-8 characters");
    }
    return text;
}

}  // namespace plumewise::core
