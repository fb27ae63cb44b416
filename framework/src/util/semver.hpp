#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plumewise::framework::util {

/// A semantic version "MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]", as far as the framework needs
/// one: to read a version text and to order two versions by precedence. Build metadata is
/// accepted and ignored.
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> prerelease;  ///< dot-separated identifiers; empty for a release

    /// The version `text` spells, or none when it is not a semantic version.
    static std::optional<SemVer> parse(std::string_view text);
};

/// Precedence order: a pre-release comes before its release, and build metadata plays no part.
std::strong_ordering operator<=>(const SemVer& left, const SemVer& right);
inline bool operator==(const SemVer& left, const SemVer& right) { return (left <=> right) == 0; }

}  // namespace plumewise::framework::util
