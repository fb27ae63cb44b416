#pragma once

// The check of a local skill folder against the skill format rules before it is added: a strict
// reading of the SKILL.md frontmatter and the limits on name, description, compatibility and
// the files the description refers to.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "plumewise/core/model/skill_md.hpp"

namespace plumewise::core::validation {

/// One rule violation.
struct SkillValidationError {
    enum class Kind { InvalidName, InvalidDescriptionLength, CompatibilityTooLong, InvalidFileReference,
                      InvalidDirectoryStructure };

    Kind kind;
    std::string message;     ///< the payload of the kinds that carry a message
    std::size_t length = 0;  ///< the payload of the two length kinds

    /// "✗ Name format invalid: {}", "✗ Description length invalid: {} characters (must be 1-1024)", ...
    std::string display() const;

    friend bool operator==(const SkillValidationError&, const SkillValidationError&) = default;
};

struct SkillValidationResult {
    std::filesystem::path skill_path;
    std::vector<SkillValidationError> errors;  ///< in the order found
    std::vector<std::string> warnings;         ///< never affect is_valid
    bool is_valid = false;                     ///< exactly when there is no error
};

/// Reads a frontmatter text strictly: one mapping, `name` and `description` present, each known
/// key once. Throws ServiceError (Custom) "Failed to parse SKILL.md: {reason}".
model::SkillFrontmatter read_frontmatter_strictly(std::string_view frontmatter);

/// Checks the folder, collecting every violation. A missing SKILL.md is an invalid result;
/// ServiceError when the check cannot be made: Io for an unreadable SKILL.md, Validation "No YAML
/// frontmatter found in SKILL.md", or the strict reading's failure.
SkillValidationResult validate_skill_folder(const std::filesystem::path& folder);

}  // namespace plumewise::core::validation
