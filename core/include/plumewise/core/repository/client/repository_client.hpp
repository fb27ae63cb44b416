#pragma once

// The one interface through which every configured repository is reached: a git marketplace, a
// ZIP-URL base, a local folder or an http registry.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/model/errors.hpp"
#include "plumewise/core/service/metadata_service.hpp"

namespace plumewise::core::repository {

/// The error of a client operation; `what()` is its display text.
class RepositoryClientError : public std::runtime_error {
public:
    enum class Kind {
        Repository,      ///< "Repository error: {error}", wrapping a ServiceError
        Client,          ///< "Client error: {message}"
        NotImplemented,  ///< "Not implemented for this repository type"
    };

    static RepositoryClientError repository(ServiceError error);
    static RepositoryClientError client(std::string message);
    static RepositoryClientError not_implemented();

    Kind kind() const noexcept { return kind_; }
    /// The message of Client; the wrapped error's display text of Repository; empty otherwise.
    const std::string& message() const noexcept { return message_; }
    /// The wrapped error of Repository, else none.
    const ServiceError* service_error() const noexcept { return service_ ? &*service_ : nullptr; }

private:
    RepositoryClientError(Kind kind, std::string message, std::optional<ServiceError> service);

    Kind kind_;
    std::string message_;
    std::optional<ServiceError> service_;
};

/// One repository's client. Operations may run from several threads at once; each throws
/// RepositoryClientError.
class RepositoryClient {
public:
    virtual ~RepositoryClient() = default;

    virtual std::vector<service::SkillMetadata> list_skills() const = 0;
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
