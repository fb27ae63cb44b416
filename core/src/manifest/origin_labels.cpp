#include "plumewise/core/manifest/origin_labels.hpp"

namespace plumewise::core::manifest {

namespace {

struct LocationText {
    std::string operator()(const GitOrigin& git) const { return git.url; }
    std::string operator()(const LocalOrigin& local) const { return local.path.string(); }
    std::string operator()(const ZipUrlOrigin& zip) const { return zip.url; }
    std::string operator()(const RepositoryOrigin& repository) const {
        return repository.repo + "/" + repository.skill;
    }
};

}  // namespace

std::string_view origin_kind_label(const Origin& origin) { return origin_tag(origin.kind()); }

std::string origin_location_text(const Origin& origin) { return std::visit(LocationText{}, origin.value()); }

}  // namespace plumewise::core::manifest
