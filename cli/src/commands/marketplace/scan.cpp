/*
 * Adapts the core's catalogue scan to the command's errors: a failure reported inside the scan
 * result is thrown as a validation error, and skills sharing an identity are refused.
 */
#include "commands/marketplace/scan.hpp"

#include <map>
#include <string>
#include <utility>

#include "plumewise/cli/json_boundary/cli_error.hpp"

namespace plumewise::cli::marketplace {

namespace fs = std::filesystem;

std::vector<CatalogueSkill> scan_catalogue_skills(const fs::path& root) {
    core::sources::CatalogueScan scan = core::sources::scan_catalogue_skills(root);
    if (scan.failure) throw json_boundary::CliError::validation(*scan.failure);
    return std::move(scan.skills);
}

void refuse_duplicate_skills(const std::vector<CatalogueSkill>& skills) {
    std::map<std::pair<std::string, std::string>, fs::path> seen;
    for (const CatalogueSkill& skill : skills) {
        // emplace leaves an existing entry untouched, so `earlier` points at the folder that first
        // declared the pair. Id `a` with versions `1.0` and `2.0` passes; a second `a` `1.0`
        // throws and names both folders.
        const auto [earlier, inserted] = seen.emplace(std::pair{skill.id, skill.version}, skill.folder);
        if (inserted) continue;
        throw json_boundary::CliError::validation("Skills at " + earlier->second.string() + " and " + skill.folder.string() +
                                                  " both declare id '" + skill.id + "' version '" + skill.version +
                                                  "'. Give them distinct ids or versions in skill-project.toml.");
    }
}

}  // namespace plumewise::cli::marketplace
