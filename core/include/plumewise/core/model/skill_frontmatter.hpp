#pragma once

// The frontmatter of a SKILL.md as a record, and its lenient reader.

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/model/skill_md.hpp"

namespace plumewise::core::model {

/// The frontmatter of one SKILL.md.
struct SkillFrontmatter {
    std::string name;
    std::string description;
    std::optional<std::string> version;
    std::optional<std::string> author;
    std::optional<std::string> license;
    std::optional<std::string> compatibility;
    std::optional<std::vector<std::string>> dependencies;
    std::optional<std::map<std::string, std::string>> metadata;
    std::optional<std::string> allowed_tools;
    /// Every other top-level key with its value, scalars typed as YAML reads them.
    std::map<std::string, nlohmann::ordered_json> extra;

    friend bool operator==(const SkillFrontmatter&, const SkillFrontmatter&) = default;
};

/// Reads the frontmatter leniently: text before the first "---" line is skipped, a missing
/// closing line keeps the rest, and a missing or mistyped field takes its default. Throws
/// ServiceError (Custom) "No YAML frontmatter found in SKILL.md" or "Failed to parse YAML
/// frontmatter: {reason}".
SkillFrontmatter parse_skill_md(std::string_view text);

}  // namespace plumewise::core::model
