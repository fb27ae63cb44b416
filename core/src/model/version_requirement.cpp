/*
 * Turns version text as typed into a semver requirement, and gives back the plain version when a
 * requirement pins exactly one. Blank text, "*" and "latest" all mean any version.
 */
#include "plumewise/core/model/version_requirement.hpp"
#include "plumewise/foundation/text/utf8.hpp"



namespace plumewise::core::model {

namespace {

bool is_complete_version(std::string_view text) {
    try {
        foundation::semver::Version::parse(text);
        return true;
    } catch (const foundation::semver::SemverError&) {
        return false;
    }
}

}  // namespace

foundation::semver::VersionReq parse_version_requirement(std::string_view text) {
    std::string_view trimmed = foundation::text::trim_unicode_white_space(text);
    if (trimmed.empty() || trimmed == "*" || foundation::text::equals_ascii_lower(trimmed, "latest")) return foundation::semver::VersionReq::any();

    bool has_operator = std::string_view("^~><=*").find(trimmed.front()) != std::string_view::npos;
    bool has_comma = trimmed.find(',') != std::string_view::npos;
    std::string requirement(trimmed);
    // A bare full version becomes an exact pin: "1.2.3" is parsed as "=1.2.3". "1.2" is not a
    // complete version, so it reaches the requirement parser unchanged, as does text with a
    // leading operator or a comma.
    if (!has_operator && !has_comma && is_complete_version(trimmed)) requirement = "=" + requirement;
    try {
        return foundation::semver::VersionReq::parse(requirement);
    } catch (const foundation::semver::SemverError&) {
        throw ServiceError::validation("Invalid constraint format: " + std::string(trimmed));
    }
}

std::optional<std::string> exact_version_of_requirement(const foundation::semver::VersionReq& requirement) {
    if (requirement.comparators.size() != 1) return std::nullopt;
    const foundation::semver::Comparator& only = requirement.comparators.front();
    // A missing minor or patch leaves the requirement open to several versions, so "=1.2" gives
    // nothing, while "=1.2.3-rc.1" gives "1.2.3-rc.1".
    if (only.op != foundation::semver::Op::Exact || !only.minor || !only.patch) return std::nullopt;
    std::string text = std::to_string(only.major) + "." + std::to_string(*only.minor) + "." + std::to_string(*only.patch);
    if (!only.pre.empty()) text += "-" + only.pre.str();
    return text;
}

}  // namespace plumewise::core::model
