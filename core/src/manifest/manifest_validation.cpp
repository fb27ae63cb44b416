#include "plumewise/core/manifest/manifest_validation.hpp"

namespace plumewise::core::manifest {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// One or more digits, then `separator` (or the end for the last part).
bool read_number(std::string_view& text, char separator) {
    std::size_t digits = 0;
    while (digits < text.size() && is_ascii_digit(text[digits])) ++digits;
    if (digits == 0) return false;
    text.remove_prefix(digits);
    if (separator == '\0') return text.empty();
    if (text.empty() || text.front() != separator) return false;
    text.remove_prefix(1);
    return true;
}

}  // namespace

ManifestValidationError ManifestValidationError::invalid_version(std::string_view text) {
    return {Kind::InvalidVersion,
            "Invalid semantic version format: " + std::string(text) + ". Expected MAJOR.MINOR.PATCH"};
}

ManifestValidationError ManifestValidationError::invalid_identifier(std::string_view text) {
    return {Kind::InvalidIdentifier, "Invalid identifier: " + std::string(text) +
                                         ". Must contain only alphanumeric characters, hyphens, and underscores"};
}

ManifestValidationError ManifestValidationError::empty_identifier() {
    return {Kind::EmptyIdentifier, "Empty identifier not allowed"};
}

ManifestValidationError ManifestValidationError::no_sections() {
    return {Kind::NoSections, "skill-project.toml must have at least one section ([metadata] or [dependencies])"};
}

ManifestValidationError ManifestValidationError::duplicate_skill(std::string_view id, std::string_view version) {
    return {Kind::DuplicateSkill,
            "Duplicate skill: " + std::string(id) + "@" + std::string(version) + " already exists"};
}

ManifestValidationError ManifestValidationError::internal(std::string_view text) {
    return {Kind::Internal, "Internal validation error: " + std::string(text)};
}

void is_plain_semver(std::string_view text) {
    std::string_view rest = text;
    if (!read_number(rest, '.') || !read_number(rest, '.') || !read_number(rest, '\0'))
        throw ManifestValidationError::invalid_version(text);
}

}  // namespace plumewise::core::manifest
