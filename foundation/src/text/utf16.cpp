/*
 * Converts UTF-8 text to little-endian UTF-16 bytes behind a byte order mark, with U+FFFD in place
 * of ill-formed input.
 */
#include "plumewise/foundation/text/utf16.hpp"

#include <optional>

#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::foundation::text {

namespace {

void append_unit(std::string& out, char32_t unit) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>((unit >> 8) & 0xFF));
}

}  // namespace

std::string utf16le_with_bom(std::string_view text) {
    const std::string checked = to_utf8_lossy(text);
    std::string out;
    // Two bytes out for each byte in is enough: even a four-byte character needs only a four-byte
    // pair.
    out.reserve(2 + checked.size() * 2);
    append_unit(out, 0xFEFF);
    std::size_t pos = 0;
    while (pos < checked.size()) {
        const std::optional<char32_t> decoded = next_code_point(checked, pos);
        if (!decoded) ++pos;  // cannot happen after the lossy pass, but never loop on it
        const char32_t c = decoded.value_or(U'\uFFFD');
        if (c < 0x10000) {
            append_unit(out, c);
        } else {
            // Splits the 20-bit offset into a surrogate pair: U+1F600 has offset 0xF600, which
            // gives 0xD83D and 0xDE00.
            const char32_t offset = c - 0x10000;
            append_unit(out, 0xD800 + (offset >> 10));
            append_unit(out, 0xDC00 + (offset & 0x3FF));
        }
    }
    return out;
}

}  // namespace plumewise::foundation::text
