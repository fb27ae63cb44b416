#pragma once

#include <cstdint>
#include <string>

namespace plumewise::core::test {

/// `value` as the eight big-endian bytes that a digest stream frames its parts with.
inline std::string u64_be(std::uint64_t value) {
    std::string bytes(8, '\0');
    for (int i = 7; i >= 0; --i, value >>= 8) bytes[static_cast<std::size_t>(i)] = static_cast<char>(value & 0xff);
    return bytes;
}

}  // namespace plumewise::core::test
