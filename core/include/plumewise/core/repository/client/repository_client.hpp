#pragma once

// The one interface through which every configured repository is reached: a git marketplace, a
// ZIP-URL base, a local folder or an http registry.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/service/metadata_service.hpp"
#include "plumewise/core/sources/source_skills.hpp"

namespace plumewise::core::repository {

// A client operation fails with a ServiceError of kind Repository whose text carries the
// failure's label. Callers put their words in front of it with `context_as`, so that their label
// comes before the client's.

/// "Client error: {message}".
ServiceError client_failure(const std::string& message);
/// "Repository error: {the error's display text}": the repository's own failure, as the client
/// met it.
ServiceError repository_failure(const ServiceError& error);
/// "Not implemented for this repository type".
ServiceError not_implemented_failure();

/// A repository's skills with the skill folders its listing left out: only a listing that walks
/// a folder leaves any out.
struct RepositoryListing {
    std::vector<service::SkillMetadata> skills;
    std::vector<sources::LeftOutSkillFolder> left_out;
};

/// One repository's client. Operations may run from several threads at once; each throws the
/// client failures above.
class RepositoryClient {
public:
    virtual ~RepositoryClient() = default;

    virtual std::vector<service::SkillMetadata> list_skills() const = 0;
    virtual RepositoryListing list_catalogue() const { return {list_skills(), {}}; }
    /// The skill's record, of exactly that version when one is given; none when it is not listed.
    virtual std::optional<service::SkillMetadata> get_skill(std::string_view id,
                                                   const std::optional<std::string>& version) const = 0;
    virtual std::vector<service::SkillMetadata> search_skills(std::string_view query) const = 0;
    /// The bytes of a ZIP archive holding the skill's folder at that version.
    virtual std::string download_skill(std::string_view id, std::string_view version) const = 0;
    virtual std::vector<std::string> list_versions(std::string_view id) const = 0;
    /// Drops any listing the client keeps in memory, so that the next listing asks the
    /// repository itself. A client kept by a long-running server would otherwise go on listing
    /// what the repository held when it was first asked.
    virtual void forget_listing() const {}
};

/// Shared by the manager's cache and every caller; stays valid after the manager is gone.
using RepositoryClientHandle = std::shared_ptr<const RepositoryClient>;

}  // namespace plumewise::core::repository
