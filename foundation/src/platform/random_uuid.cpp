/*
 * Draws random UUIDs through Boost and renders their 16 bytes as lowercase hex, with or without
 * hyphens, or the last eight as an integer.
 */
#include "plumewise/foundation/platform/random_uuid.hpp"

#include <algorithm>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>

namespace plumewise::foundation::platform {

namespace {

std::string hex_of(const std::uint8_t* begin, const std::uint8_t* end) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t* byte = begin; byte != end; ++byte) {
        // The high half goes first, so 0xa7 becomes "a7" and a small byte keeps its leading zero.
        text += kDigits[*byte >> 4];
        text += kDigits[*byte & 0x0f];
    }
    return text;
}

}  // namespace

std::string Uuid::hyphenated() const {
    const std::uint8_t* b = bytes.data();
    return hex_of(b, b + 4) + "-" + hex_of(b + 4, b + 6) + "-" + hex_of(b + 6, b + 8) + "-" + hex_of(b + 8, b + 10) +
           "-" + hex_of(b + 10, b + 16);
}

std::string Uuid::hex() const { return hex_of(bytes.data(), bytes.data() + bytes.size()); }

std::uint64_t Uuid::low_bits() const {
    std::uint64_t value = 0;
    // Byte 8 ends up in the top bits. In a UUID from random_uuid its two highest bits are the
    // fixed variant, which leaves 62 random bits.
    for (std::size_t i = 8; i < bytes.size(); ++i) value = (value << 8) | bytes[i];
    return value;
}

Uuid random_uuid() {
    // The generator draws from the operating system's random source for each UUID.
    const boost::uuids::uuid drawn = boost::uuids::random_generator()();
    Uuid uuid;
    std::copy(drawn.begin(), drawn.end(), uuid.bytes.begin());
    return uuid;
}

}  // namespace plumewise::foundation::platform
