#pragma once

// The marketplace.json catalogue: each skill's path in it, and the document itself, one plugin
// listing every skill.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/core/sources/catalogue_scan.hpp"

namespace plumewise::core::sources {

/// What the document says besides its skills.
struct MarketplaceFields {
    std::string name;
    std::string owner_name;
    std::optional<std::string> owner_email;
    std::optional<std::string> description;
    std::optional<std::string> repo_version;
};

/// The catalogue order: the id, then the version, byte by byte (a prefix first), then the folder
/// compared component by component.
bool catalogue_before(const CatalogueSkill& a, const CatalogueSkill& b);

/// The skills' catalogue paths ("./" and the folder below `root`, joined with "/"), taken in the
/// catalogue order. Throws RequestError Validation for the first skill in that order that is not
/// below the root, or is the root itself.
std::vector<std::string> catalog_skill_paths(std::vector<CatalogueSkill> skills, const std::filesystem::path& root);

/// The file's text: the document pretty-printed with two-space indentation, its skills sorted,
/// and one line feed. Throws RequestError Validation when it cannot be rendered.
std::string render_marketplace_json(const MarketplaceFields& fields, std::vector<std::string> skill_paths);

}  // namespace plumewise::core::sources
