/*
 * Converts between bytes and base64 text. Decoding first checks and strips the padding, then reads
 * the remaining symbols with the standard alphabet and, if that fails, reads them all again with
 * the URL-safe one. Padding may thus be left out, but a text that mixes `+` or `/` with `-` or `_`
 * is refused. Encoding writes the standard alphabet with padding.
 */
#include "plumewise/foundation/text/base64.hpp"

#include <array>
#include <cstdint>

namespace plumewise::foundation::text {

namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::uint8_t kNotInAlphabet = 0xFF;

// Inverts an alphabet into a table indexed by byte: in both alphabets 'A' gives 0 and 'a' gives
// 26. Other bytes keep kNotInAlphabet, which cannot clash with a real value, as those end at 63.
std::array<std::uint8_t, 256> values_of(std::string_view alphabet) {
    std::array<std::uint8_t, 256> values{};
    values.fill(kNotInAlphabet);
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    return values;
}

// The symbols without their padding; none when the padding is misplaced or of the wrong length.
std::optional<std::string_view> unpadded(std::string_view text) {
    const std::size_t first_pad = text.find('=');
    if (first_pad == std::string_view::npos) return text;
    const std::string_view padding = text.substr(first_pad);
    // Padding only completes a group of four: "QQ==" passes, "QQ=" fails on its length and "Q==="
    // on its three signs.
    if (padding.size() > 2 || padding.find_first_not_of('=') != std::string_view::npos || text.size() % 4 != 0) {
        return std::nullopt;
    }
    return text.substr(0, first_pad);
}

std::optional<std::string> decode_with(std::string_view symbols, const std::array<std::uint8_t, 256>& values) {
    // One left-over symbol holds only six bits: not even one byte.
    if (symbols.size() % 4 == 1) return std::nullopt;
    std::string bytes;
    bytes.reserve(symbols.size() / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int bit_count = 0;
    for (const char symbol : symbols) {
        const std::uint8_t value = values[static_cast<unsigned char>(symbol)];
        if (value == kNotInAlphabet) return std::nullopt;
        // At most six bits wait here, so old bits shifted off the top were already written. "QQ"
        // is 16 and 16: the word becomes 1040 with 12 bits, and 1040 >> 4 is 65, 'A'.
        bits = (bits << 6) | value;
        bit_count += 6;
        if (bit_count >= 8) {
            bit_count -= 8;
            bytes.push_back(static_cast<char>((bits >> bit_count) & 0xFF));
        }
    }
    // The bits left after the last whole byte must be zero, or several texts would decode to the
    // same bytes: "QQ" gives "A", but "QR" leaves 0001 and is refused.
    if ((bits & ((1u << bit_count) - 1)) != 0) return std::nullopt;
    return bytes;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
    static const std::array<std::uint8_t, 256> standard = values_of(kStandard);
    static const std::array<std::uint8_t, 256> url_safe = values_of(kUrlSafe);
    const std::optional<std::string_view> symbols = unpadded(text);
    if (!symbols) return std::nullopt;
    if (std::optional<std::string> bytes = decode_with(*symbols, standard)) return bytes;
    return decode_with(*symbols, url_safe);
}

std::string encode_base64(std::string_view bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - at);
        std::uint32_t group = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            group = (group << 8) | (i < count ? static_cast<unsigned char>(bytes[at + i]) : 0u);
        }
        for (std::size_t i = 0; i < 4; ++i) {
            // A group of `count` bytes needs `count` + 1 symbols, and the rest is padding: one
            // byte gives two symbols and "==".
            text.push_back(i <= count ? kStandard[(group >> (18 - 6 * i)) & 0x3F] : '=');
        }
    }
    return text;
}

}  // namespace plumewise::foundation::text
