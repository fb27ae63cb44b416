#pragma once

// The skills of a folder tree that a marketplace catalogue lists: each skill folder with the
// identity its own skill-project.toml declares.

#include <filesystem>
#include <string>
#include <vector>

namespace plumewise::cli::marketplace {

/// One skill found by the scan.
struct CatalogueSkill {
    std::string id;
    std::string version;
    std::string name;               ///< the frontmatter's name, for the log
    std::filesystem::path folder;  ///< below the scanned folder
};

/// Every folder below `root` (itself included) that holds a SKILL.md, depth first, links not
/// followed and hidden folders not entered, with its declared identity; unreadable entries are
/// passed over. Throws CliError Validation "Cannot catalog the skill at ..." for the first skill
/// whose identity cannot be read.
std::vector<CatalogueSkill> scan_catalogue_skills(const std::filesystem::path& root);

/// Throws CliError Validation when two skills, in scan order, declare the same id and version.
void refuse_duplicate_skills(const std::vector<CatalogueSkill>& skills);

}  // namespace plumewise::cli::marketplace
