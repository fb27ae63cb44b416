#pragma once

// Checks of what project initialisation writes into a new manifest.

#include <stdexcept>
#include <string>
#include <string_view>

namespace plumewise::core::manifest {

/// `what()` is the user-facing text.
class ManifestValidationError : public std::runtime_error {
public:
    enum class Kind { InvalidVersion, InvalidIdentifier, EmptyIdentifier, NoSections, DuplicateSkill, Internal };

    /// "Invalid semantic version format: {text}. Expected MAJOR.MINOR.PATCH"
    static ManifestValidationError invalid_version(std::string_view text);
    /// "Invalid identifier: {text}. Must contain only alphanumeric characters, hyphens, and underscores"
    static ManifestValidationError invalid_identifier(std::string_view text);
    /// "Empty identifier not allowed"
    static ManifestValidationError empty_identifier();
    /// "skill-project.toml must have at least one section ([metadata] or [dependencies])"
    static ManifestValidationError no_sections();
    /// "Duplicate skill: {id}@{version} already exists"
    static ManifestValidationError duplicate_skill(std::string_view id, std::string_view version);
    /// "Internal validation error: {text}"
    static ManifestValidationError internal(std::string_view text);

    Kind kind() const noexcept { return kind_; }

private:
    ManifestValidationError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

    Kind kind_;
};

/// Throws InvalidVersion unless `text` is exactly MAJOR.MINOR.PATCH in ASCII digits (no
/// pre-release or build part, no leading "v").
void is_plain_semver(std::string_view text);

}  // namespace plumewise::core::manifest
