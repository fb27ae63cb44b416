#pragma once

// Random (version 4) UUIDs, for identifiers and temporary names that must not collide.

#include <array>
#include <cstdint>
#include <string>

namespace plumewise::foundation::platform {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    /// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx" in lower case.
    std::string hyphenated() const;
    /// The 32 hexadecimal digits alone, in lower case.
    std::string hex() const;
    /// The last eight bytes as one big-endian number.
    std::uint64_t low_bits() const;

    bool operator==(const Uuid&) const = default;
};

/// A fresh version 4 UUID from the system's random source.
Uuid random_uuid();

}  // namespace plumewise::foundation::platform
