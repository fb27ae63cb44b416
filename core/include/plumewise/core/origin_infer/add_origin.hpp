#pragma once

// The origin `skill add` installs: SOURCE, its kind and the explicit flags (--source-type,
// --repository, --branch, --tag, --editable, --offline) become one Origin. Nothing is written.

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/errors/request_error.hpp"
#include "plumewise/core/model/origin.hpp"
#include "plumewise/core/origin_infer/add_source_kind.hpp"
#include "plumewise/core/repository_definition/repository_definition.hpp"

namespace plumewise::core::repository {
class RepositoryManager;
}

namespace plumewise::core::origin_infer {

struct AddOriginFlags {
    /// --source-type was given: the kind alone decides the origin, nothing is inferred.
    bool explicit_type = false;
    std::optional<std::string> repository;
    std::optional<std::string> branch;
    std::optional<std::string> tag;
    bool editable = false;
    bool offline = false;
    /// Into the global skills: refusals advise what works there.
    bool global = false;
};

/// Where the repositories of an add come from: the service's for the inference, and the
/// configuration files read afresh for a skill identifier taken without inference.
struct AddOriginRepositories {
    const repository::RepositoryManager* service_repositories = nullptr;
    std::filesystem::path cache_root;
    std::function<std::vector<repository::RepositoryDefinition>()> configured;
};

/// With an explicit type, or with --repository on a skill identifier, origin_of_kind. Otherwise
/// the inference on SOURCE, then: --repository names the repository of a repository origin;
/// --branch, or --tag on a default ref, sets a git origin's ref; a local path is resolved on the
/// file system (links included) and takes --editable. Throws the inference's ServiceError;
/// AddSourceError: Validation "--repository is only valid when SOURCE is a skill ID"; Config "No
/// repositories are configured for this project" and "Repository '{name}' is not configured";
/// InvalidSource "Failed to resolve absolute path for '{path}': {error}".
model::Origin add_origin(const AddSourceKind& kind, const AddOriginFlags& flags, const AddOriginRepositories& repositories);

/// The origin the source kind names, without consulting any cached index or refreshing anything.
/// A skill identifier is validated as scope and name and taken from --repository, else from the
/// default repository of the configured ones. Throws AddSourceError: InvalidSource for a git URL
/// that does not parse and a local path that cannot be resolved; Config "Invalid registry scope
/// '{scope}': {error}", "Invalid registry skill id '{name}': {error}", "Invalid version
/// constraint: {error}", "No default repository configured. Use 'plumewise repo add' to add a
/// repository.", "Repository '{name}' is not configured"; and the repository readers' errors.
model::Origin origin_of_kind(const AddSourceKind& kind, const AddOriginFlags& flags,
                             const AddOriginRepositories& repositories);

}  // namespace plumewise::core::origin_infer
