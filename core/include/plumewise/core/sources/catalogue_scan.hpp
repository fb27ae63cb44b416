#pragma once

// The skills of a folder tree that a marketplace catalogue lists: each skill folder with the
// identity its own skill-project.toml declares.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plumewise::core::sources {

/// The log target of making a catalogue.
inline constexpr std::string_view kCatalogueLogTarget = "plumewise::marketplace";

/// One skill found by the scan.
struct CatalogueSkill {
    std::string id;
    std::string version;
    std::string name;               ///< the frontmatter's name, for the log
    std::filesystem::path folder;  ///< below the scanned folder
};

struct CatalogueScan {
    std::vector<CatalogueSkill> skills;
    /// "Cannot catalog the skill at {folder}: Validation error: {reason}" for the first skill
    /// whose identity cannot be read; the scan stops there.
    std::optional<std::string> failure;
};

/// Every folder below `root` (itself included) that holds a SKILL.md, none below another skill's
/// folder (storage::find_skill_folders), depth first, links not followed and skipped names
/// (storage::is_skipped_dir_name) not entered, with its declared identity; unreadable entries are
/// passed over.
CatalogueScan scan_catalogue_skills(const std::filesystem::path& root);

}  // namespace plumewise::core::sources
