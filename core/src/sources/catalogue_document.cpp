/*
 * Turns scanned skills into catalogue paths relative to a root and renders the catalogue as JSON
 * text. catalog_skill_paths supplies the list that render_marketplace_json embeds, and both sort
 * their input, so the text does not depend on the order of the scan. Problems with a skill's
 * location or with serialising are thrown as RequestError.
 */
#include "plumewise/core/sources/catalogue_document.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "plumewise/core/errors/request_error.hpp"
#include "plumewise/core/model/path_safety.hpp"

namespace plumewise::core::sources {

namespace fs = std::filesystem;
namespace {

using CatalogueJson = nlohmann::ordered_json;

std::string catalog_path(const CatalogueSkill& skill, const fs::path& root) {
    // This has to come before lexically_relative, which also accepts a folder outside the root and
    // would answer with something like "../other".
    if (!model::is_within_root(skill.folder, root)) {
        throw RequestError::validation("Skill at " + skill.folder.string() + " is outside the catalog root " +
                                       root.string() +
                                       ". A catalog can only list skills beneath the directory its paths resolve against; "
                                       "move the skill under that root, or write the catalog somewhere that contains it.");
    }
    const fs::path relative = skill.folder.lexically_relative(root);
    // Equal paths give ".", and an empty result means that no relative path could be formed.
    if (relative.empty() || relative == ".") {
        throw RequestError::validation("Skill at " + skill.folder.string() +
                                       " is the catalog root itself, so it has no path within the catalog");
    }
    // generic_string writes "/" on each platform: /repo/skills/pdf under /repo becomes
    // "./skills/pdf".
    return "./" + relative.generic_string();
}

}  // namespace

// Orders by id, then version, then folder. Versions compare as text, so "1.10.0" comes before
// "1.9.0".
bool catalogue_before(const CatalogueSkill& a, const CatalogueSkill& b) {
    if (const int first = a.id.compare(b.id); first != 0) return first < 0;
    if (const int second = a.version.compare(b.version); second != 0) return second < 0;
    return a.folder.compare(b.folder) < 0;
}

std::vector<std::string> catalog_skill_paths(std::vector<CatalogueSkill> skills, const fs::path& root) {
    std::stable_sort(skills.begin(), skills.end(), catalogue_before);
    std::vector<std::string> paths;
    paths.reserve(skills.size());
    for (const CatalogueSkill& skill : skills) paths.push_back(catalog_path(skill, root));
    return paths;
}

std::string render_marketplace_json(const MarketplaceFields& fields, std::vector<std::string> skill_paths) {
    std::sort(skill_paths.begin(), skill_paths.end());
    CatalogueJson owner = {{"name", fields.owner_name}};
    if (fields.owner_email) owner["email"] = *fields.owner_email;
    CatalogueJson document = {{"name", fields.name}, {"owner", std::move(owner)}};
    // The JSON type keeps insertion order, so the order of these statements is the key order in
    // the file. The section is left out when it would be empty.
    if (fields.description || fields.repo_version) {
        CatalogueJson metadata = CatalogueJson::object();
        if (fields.description) metadata["description"] = *fields.description;
        if (fields.repo_version) metadata["version"] = *fields.repo_version;
        document["metadata"] = std::move(metadata);
    }
    CatalogueJson plugin = {{"name", fields.name}};
    if (fields.description) plugin["description"] = *fields.description;
    plugin["source"] = "./";
    plugin["strict"] = false;
    plugin["skills"] = std::move(skill_paths);
    document["plugins"] = CatalogueJson::array({std::move(plugin)});
    try {
        // dump throws when a string, such as a name or a path, is not valid UTF-8.
        return document.dump(2) + "\n";
    } catch (const nlohmann::json::exception& error) {
        throw RequestError::validation(std::string("Failed to serialize marketplace.json: ") + error.what());
    }
}

}  // namespace plumewise::core::sources
