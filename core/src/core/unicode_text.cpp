#include "plumewise/core/unicode_text.hpp"

#include <array>

namespace plumewise::core {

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
        value = (value << 6) | (next & 0x3F);
    }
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
        if (!c || next != end || !is_unicode_white_space(*c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::string& text = path.native();
    if (!is_valid_utf8(text)) {
        throw SerializeError(SerializeError::Kind::InvalidPathEncoding, "path contains invalid UTF-8 characters");
    }
    return text;
}

}  // namespace plumewise::core
