/*
 * Gives the kind label and the location text of an origin, the latter by visiting the variant it
 * holds.
 */
#include "plumewise/core/manifest/origin_labels.hpp"

namespace plumewise::core::manifest {

namespace {

// std::visit needs a matching overload for every alternative, so a new origin type must get one
// here.
struct LocationText {
    std::string operator()(const model::GitOrigin& git) const { return git.url; }
    std::string operator()(const model::LocalOrigin& local) const { return local.path.string(); }
    std::string operator()(const model::ZipUrlOrigin& zip) const { return zip.url; }
    // Repo "main" with skill "lint" gives "main/lint".
    std::string operator()(const model::RepositoryOrigin& repository) const {
        return repository.repo + "/" + repository.skill;
    }
};

}  // namespace

std::string_view origin_kind_label(const model::Origin& origin) { return model::origin_tag(origin.kind()); }

std::string origin_location_text(const model::Origin& origin) { return std::visit(LocationText{}, origin.value()); }

}  // namespace plumewise::core::manifest
