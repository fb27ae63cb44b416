#pragma once

// `marketplace create`: the catalogue of the skills below a folder, written, or checked against
// the file on disk.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace plumewise::core::sources {

struct CatalogueRequest {
    std::filesystem::path folder;  ///< the folder scanned for skills
    /// Where the catalogue goes; none: `.claude-plugin/marketplace.json` in the scanned folder.
    std::optional<std::filesystem::path> output;
    std::optional<std::string> name;  ///< none: the scanned folder's name
    std::optional<std::string> owner_name;
    std::optional<std::string> owner_email;
    std::optional<std::string> description;
    std::optional<std::string> repo_version;
    /// Compare with the file on disk rather than write it.
    bool check = false;
};

struct CatalogueResult {
    std::filesystem::path output;  ///< as given, or the default made from the canonical folder
    std::size_t skills = 0;
};

/// Scans the folder (scan_catalogue_skills), renders the catalogue and writes it, or with
/// `check` finds it the same as the file. Throws RequestError: Validation "Failed to resolve
/// path: ", the scan's failure, "No skills found in directory: ", two skills declaring the same
/// id and version, a missing name or owner, the paths' and the rendering's refusals, "Cannot
/// check ", "... is out of date with the skills on disk. ...", "Failed to create output
/// directory: ", "Failed to write marketplace.json: "; Io when the output cannot be made absolute.
CatalogueResult create_catalogue(const CatalogueRequest& request);

}  // namespace plumewise::core::sources
