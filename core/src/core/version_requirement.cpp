/*
 * Turns a user's version text into a semver requirement and, the other way, extracts the single
 * version that a requirement pins. Parse failures surface as VersionError with the trimmed input.
 */
#include "plumewise/core/version_requirement.hpp"

#include <array>

#include "plumewise/core/unicode_text.hpp"

namespace plumewise::core {

namespace {

// The kind is used as an index, so the prefixes must stay in the order of the enumerators.
std::string prefixed(VersionError::Kind kind, const std::string& text) {
    static constexpr std::array<const char*, 3> prefixes = {
        "Invalid version format: ",
        "Invalid constraint format: ",
        "Failed to parse version: ",
    };
    return prefixes[static_cast<std::size_t>(kind)] + text;
}

bool is_complete_version(std::string_view text) {
    try {
        semver::Version::parse(text);
        return true;
    } catch (const semver::SemverError&) {
        return false;
    }
}

}  // namespace

VersionError::VersionError(Kind kind, std::string text)
    : std::runtime_error(prefixed(kind, text)), kind_(kind), text_(std::move(text)) {}

semver::VersionReq parse_version_requirement(std::string_view text) {
    std::string_view trimmed = trim_unicode_white_space(text);
    if (trimmed.empty() || trimmed == "*" || equals_ascii_lower(trimmed, "latest")) return semver::VersionReq::any();

    bool has_operator = std::string_view("^~><=*").find(trimmed.front()) != std::string_view::npos;
    bool has_comma = trimmed.find(',') != std::string_view::npos;
    std::string requirement(trimmed);
    // A bare full version is pinned: 1.2.3 becomes =1.2.3. A partial 1.2 is not a complete version
    // and goes to the requirement parser as written.
    if (!has_operator && !has_comma && is_complete_version(trimmed)) requirement = "=" + requirement;
    try {
        return semver::VersionReq::parse(requirement);
    } catch (const semver::SemverError&) {
        throw VersionError(VersionError::Kind::InvalidConstraint, std::string(trimmed));
    }
}

// Needs exactly one comparator with the exact operator and all three numbers: =1.2.3-rc.1 gives
// 1.2.3-rc.1, while =1.2 or ^1.2.3 gives none.
std::optional<std::string> exact_version_of_requirement(const semver::VersionReq& requirement) {
    if (requirement.comparators.size() != 1) return std::nullopt;
    const semver::Comparator& only = requirement.comparators.front();
    if (only.op != semver::Op::Exact || !only.minor || !only.patch) return std::nullopt;
    std::string text = std::to_string(only.major) + "." + std::to_string(*only.minor) + "." + std::to_string(*only.patch);
    if (!only.pre.empty()) text += "-" + only.pre.str();
    return text;
}

}  // namespace plumewise::core
