/*
 * Encodes bytes as padded Base64 in the standard alphabet.
 */
#include "plumewise/framework/text/base64.hpp"

#include <cstdint>

namespace plumewise::framework::text {

std::string base64_encode(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    const auto byte = [&](std::size_t at) -> std::uint32_t {
        // The unsigned cast keeps bytes above 127 from sign-extending over the group; positions
        // past the end count as zero.
        return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0u;
    };
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::uint32_t group = byte(at) << 16 | byte(at + 1) << 8 | byte(at + 2);
        const std::size_t present = bytes.size() - at;  // 1, 2, or 3 and more
        out += kAlphabet[group >> 18 & 63];
        out += kAlphabet[group >> 12 & 63];
        // One byte, "M", gives "TQ==", and two bytes end in a single "=".
        out += present > 1 ? kAlphabet[group >> 6 & 63] : '=';
        out += present > 2 ? kAlphabet[group & 63] : '=';
    }
    return out;
}

}  // namespace plumewise::framework::text
