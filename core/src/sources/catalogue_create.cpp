/*
 * Builds the marketplace.json text for the skills found beneath a folder, then either writes it or
 * compares it with the file already there. create_catalogue drives the helpers in a fixed order:
 * resolve the scan folder, read the skills, derive the output path and the root that skill paths
 * are relative to, gather the header fields, render, then check or write. The helpers hand plain
 * values along and report the failures they detect as RequestError. Nothing is created on disk
 * until the whole text has been rendered.
 */
#include "plumewise/core/sources/catalogue_create.hpp"

#include <map>
#include <system_error>
#include <utility>
#include <vector>

#include "plumewise/core/errors/request_error.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/sources/catalogue_document.hpp"
#include "plumewise/core/sources/catalogue_file.hpp"
#include "plumewise/core/sources/catalogue_scan.hpp"

namespace plumewise::core::sources {

namespace fs = std::filesystem;

namespace {

// The folder must exist, since a canonical path cannot be formed otherwise. Resolving it here
// matters later: the catalogue root is canonicalised too, so both sides of the containment test
// have links and ".." resolved.
fs::path canonical_scan_folder(const fs::path& path) {
    std::error_code error;
    fs::path canonical = canonical_catalogue_folder(path, error);
    if (error) throw RequestError::validation("Failed to resolve path: " + error.message());
    logging::info(kCatalogueLogTarget, "Scanning directory for skills: {}", canonical.string());
    return canonical;
}

/// Throws when two skills, in scan order, declare the same id and version.
void refuse_duplicate_skills(const std::vector<CatalogueSkill>& skills) {
    std::map<std::pair<std::string, std::string>, fs::path> seen;
    for (const CatalogueSkill& skill : skills) {
        // emplace leaves the map alone when the key is taken, so `earlier` then points at the
        // first folder and the message can name both. One id with versions 1.0.0 and 1.1.0 passes;
        // the same pair twice throws.
        const auto [earlier, inserted] = seen.emplace(std::pair{skill.id, skill.version}, skill.folder);
        if (inserted) continue;
        throw RequestError::validation("Skills at " + earlier->second.string() + " and " + skill.folder.string() +
                                       " both declare id '" + skill.id + "' version '" + skill.version +
                                       "'. Give them distinct ids or versions in skill-project.toml.");
    }
}

std::vector<CatalogueSkill> scanned_skills(const fs::path& folder) {
    CatalogueScan scan = scan_catalogue_skills(folder);
    // The failure is looked at before the empty test, because a scan that stopped early may hold
    // no skills or only some of them.
    if (scan.failure) throw RequestError::validation(*scan.failure);
    std::vector<CatalogueSkill> skills = std::move(scan.skills);
    if (skills.empty()) throw RequestError::validation("No skills found in directory: " + folder.string());
    refuse_duplicate_skills(skills);
    logging::info(kCatalogueLogTarget, "Found {} skills", skills.size());
    return skills;
}

fs::path absolute_output(const fs::path& output) {
    std::error_code error;
    fs::path absolute = absolute_catalogue_path(output, error);
    if (error) throw RequestError::io(IoError(error));
    return absolute;
}

MarketplaceFields document_fields(const CatalogueRequest& request, const fs::path& folder) {
    // The folder is canonical, so /work/tools gives "tools". A filesystem root has no file name
    // and gives an empty string, which the next line refuses, as it does an empty name in the
    // request.
    std::string name = request.name.value_or(folder.filename().string());
    if (name.empty()) throw RequestError::validation("Repository name is required. Use --name or ensure directory has a name.");
    if (!request.owner_name) {
        throw RequestError::validation(
            "Owner name is required. Use --owner-name: Claude Code rejects a marketplace without an owner.");
    }
    return MarketplaceFields{.name = std::move(name),
                             .owner_name = *request.owner_name,
                             .owner_email = request.owner_email,
                             .description = request.description,
                             .repo_version = request.repo_version};
}

void check_catalogue(const fs::path& output, const std::string& content) {
    std::string current;
    try {
        current = read_catalogue_file(output);
    } catch (const fs::filesystem_error& error) {
        throw RequestError::validation("Cannot check " + output.string() + ": " + error.code().message() +
                                       ". Run `plumewise marketplace create` to generate it.");
    }
    // The whole text is compared, so a file with the same data but other spacing or key order
    // counts as out of date.
    if (current != content) {
        throw RequestError::validation(output.string() +
                                       " is out of date with the skills on disk. Run `plumewise marketplace create` and "
                                       "commit the result.");
    }
}

void write_catalogue(const fs::path& output, const std::string& content) {
    std::error_code error;
    create_catalogue_folder(output, error);
    if (error) throw RequestError::validation("Failed to create output directory: " + error.message());
    try {
        // Catching std::system_error also covers fs::filesystem_error, which derives from it.
        write_catalogue_file(output, content);
    } catch (const std::system_error& failure) {
        throw RequestError::validation("Failed to write marketplace.json: " + failure.code().message());
    }
}

}  // namespace

CatalogueResult create_catalogue(const CatalogueRequest& request) {
    const fs::path folder = canonical_scan_folder(request.folder);
    const std::vector<CatalogueSkill> skills = scanned_skills(folder);
    const fs::path output = request.output.value_or(folder / ".claude-plugin" / "marketplace.json");
    // The absolute form serves only to find the root; reading, writing and the result use the path
    // as requested. With the default output below /work, the root is /work.
    const fs::path root = catalogue_root(absolute_output(output));
    const MarketplaceFields fields = document_fields(request, folder);
    const std::string content = render_marketplace_json(fields, catalog_skill_paths(skills, root));
    if (request.check) {
        check_catalogue(output, content);
    } else {
        write_catalogue(output, content);
    }
    return {.output = output, .skills = skills.size()};
}

}  // namespace plumewise::core::sources
