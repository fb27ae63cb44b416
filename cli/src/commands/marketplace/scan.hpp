#pragma once

// The skills of a folder tree that a marketplace catalogue lists, as the command takes them from
// the core's scan.

#include <filesystem>
#include <vector>

#include "plumewise/core/sources/catalogue_scan.hpp"

namespace plumewise::cli::marketplace {

using core::sources::CatalogueSkill;

/// The core's scan of `root`. Throws CliError Validation "Cannot catalog the skill at ..." for
/// the first skill whose identity cannot be read.
std::vector<CatalogueSkill> scan_catalogue_skills(const std::filesystem::path& root);

/// Throws CliError Validation when two skills, in scan order, declare the same id and version.
void refuse_duplicate_skills(const std::vector<CatalogueSkill>& skills);

}  // namespace plumewise::cli::marketplace
