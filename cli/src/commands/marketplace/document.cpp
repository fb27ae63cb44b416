/*
 * Turns scanned skills into the text of a marketplace.json. catalog_skill_paths orders the skills
 * and maps each folder to a path relative to the catalog root, refusing those that cannot be
 * expressed that way; render_marketplace_json places such paths and the descriptive fields in a
 * JSON document. The ordered JSON type keeps keys in insertion order, so the order of the
 * assignments is the order in the output.
 */
#include "commands/marketplace/document.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/listing/listing_orders.hpp"
#include "plumewise/core/model/path_safety.hpp"

namespace plumewise::cli::marketplace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Gives the path with a leading `./` and forward slashes on every platform: root `/repo` and
// folder `/repo/skills/a` give `./skills/a`.
std::string catalog_path(const CatalogueSkill& skill, const fs::path& root) {
    if (!core::model::is_within_root(skill.folder, root)) {
        throw json_boundary::CliError::validation("Skill at " + skill.folder.string() + " is outside the catalog root " +
                                                  root.string() +
                                                  ". A catalog can only list skills beneath the directory its paths resolve against; "
                                                  "move the skill under that root, or write the catalog somewhere that contains it.");
    }
    // Works on the path text alone without touching the disk. The result is `.` when both paths
    // are equal and empty when no relative path can be formed; both are refused below.
    const fs::path relative = skill.folder.lexically_relative(root);
    if (relative.empty() || relative == ".") {
        throw json_boundary::CliError::validation("Skill at " + skill.folder.string() +
                                                  " is the catalog root itself, so it has no path within the catalog");
    }
    return "./" + relative.generic_string();
}

}  // namespace

// Takes the skills by value because it sorts them. The order also decides which unusable skill is
// reported, since the first failing catalog_path ends the loop.
std::vector<std::string> catalog_skill_paths(std::vector<CatalogueSkill> skills, const fs::path& root) {
    listing::sort_listing(
        skills,
        [](const CatalogueSkill& skill) {
            return listing::CatalogueKey{.first = skill.id, .second = skill.version, .folder = skill.folder};
        },
        listing::catalogue_before);
    std::vector<std::string> paths;
    paths.reserve(skills.size());
    for (const CatalogueSkill& skill : skills) paths.push_back(catalog_path(skill, root));
    return paths;
}

std::string render_marketplace_json(const MarketplaceFields& fields, std::vector<std::string> skill_paths) {
    // Sorting by text makes the output independent of the order in which the caller passes the
    // paths.
    std::sort(skill_paths.begin(), skill_paths.end());
    Json owner = {{"name", fields.owner_name}};
    if (fields.owner_email) owner["email"] = *fields.owner_email;
    Json document = {{"name", fields.name}, {"owner", std::move(owner)}};
    // The metadata object is left out entirely when it would be empty.
    if (fields.description || fields.repo_version) {
        Json metadata = Json::object();
        if (fields.description) metadata["description"] = *fields.description;
        if (fields.repo_version) metadata["version"] = *fields.repo_version;
        document["metadata"] = std::move(metadata);
    }
    Json plugin = {{"name", fields.name}};
    if (fields.description) plugin["description"] = *fields.description;
    plugin["source"] = "./";
    plugin["strict"] = false;
    plugin["skills"] = std::move(skill_paths);
    document["plugins"] = Json::array({std::move(plugin)});
    // dump throws on text that is not valid UTF-8; the error is turned into a validation error.
    try {
        return document.dump(2) + "\n";
    } catch (const nlohmann::json::exception& error) {
        throw json_boundary::CliError::validation(std::string("Failed to serialize marketplace.json: ") + error.what());
    }
}

}  // namespace plumewise::cli::marketplace
