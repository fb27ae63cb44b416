/*
 * Turns the source and flags of an add request into the origin to record. An explicit source type,
 * or --repository beside a registry id, goes straight to the builder for the kind already decided.
 * Otherwise the origin is inferred from the text, and the flags are then laid over the result.
 * Both roads refuse git URL parts that would go unread, apply the ref flags and resolve local
 * paths. Several helpers catch a ServiceError from the model code and rethrow it as a RequestError
 * with the request's own wording.
 */
#include "plumewise/core/origin_infer/add_origin.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "plumewise/core/model/github_tree_url.hpp"
#include "plumewise/core/model/path_safety.hpp"
#include "plumewise/core/model/version_requirement.hpp"
#include "plumewise/core/model/zip_url_origin.hpp"
#include "plumewise/core/origin_infer/infer_origin.hpp"
#include "plumewise/core/origin_infer/source_text.hpp"
#include "plumewise/core/repository/repository_manager.hpp"

namespace plumewise::core::origin_infer {

namespace {

namespace fs = std::filesystem;
using repository::RepositoryManager;

// --branch always wins; --tag only fills in a default ref, so a ref the URL names is kept.
void apply_ref_flags(model::GitOrigin& git, const AddOriginFlags& flags) {
    if (flags.branch) {
        git.ref = model::GitRef::branch(*flags.branch);
    } else if (flags.tag && git.ref.is_default()) {
        git.ref = model::GitRef::tag(*flags.tag);
    }
}

// The entry must exist; links are resolved so that the origin names the real folder.
fs::path resolved_local_path(const fs::path& path) {
    std::error_code error;
    // canonical also makes a relative path absolute, against the current directory. The error_code
    // overload is used so that a failure ends in the RequestError below, not in a filesystem
    // exception.
    fs::path resolved = fs::canonical(path, error);
    if (error) {
        throw RequestError::invalid_source("Failed to resolve absolute path for '" + path.string() +
                                             "': " + error.message());
    }
    return resolved;
}

void refuse_unread_url_parts(const std::string& source, const AddOriginFlags& flags) {
    try {
        // A global add has no manifest entry in which to write a subdir, so the advice in the
        // message depends on where the skill is going.
        refuse_unread_git_url_parts(source, flags.global ? FolderAdvice::GlobalCheckout : FolderAdvice::ManifestEntry);
    } catch (const ServiceError& error) {
        throw RequestError::invalid_source(error.detail());
    }
}

model::Origin explicit_git_origin(const std::string& source, const AddOriginFlags& flags) {
    // This runs before the tree URL is parsed, so an unread fragment or query parameter is
    // reported instead of being dropped. Text that is no URI reference passes through here and is
    // left to the parser below.
    refuse_unread_url_parts(source, flags);
    model::GitHubTreeParts parts;
    try {
        parts = model::parse_github_tree_url(source);
    } catch (const ServiceError& error) {
        // git takes an scp-like address, but an origin is recorded as a URL.
        if (looks_like_scp_address(source)) {
            throw RequestError::invalid_source("'" + source +
                                                 "' is an scp-like ssh address, which is not read as a git URL; give "
                                                 "its ssh:// form, as in `plumewise skill add " +
                                                 ssh_url_of_scp_address(source) + " --source-type git`");
        }
        throw RequestError::invalid_source(error.what());
    }
    model::GitOrigin git{
        .url = std::move(parts.clone_url), .ref = model::git_ref_from_text(parts.ref, source), .subdir = std::nullopt};
    // The flags come last because --tag has to see whether the URL already gave a ref.
    if (parts.subdir) git.subdir = fs::path(*parts.subdir);
    apply_ref_flags(git, flags);
    return git;
}

// `what` is "scope" or "skill id".
void check_registry_component(const std::string& component, const std::string& what) {
    try {
        model::validate_path_component(component);
    } catch (const model::PathSecurityError& error) {
        throw RequestError::config("Invalid registry " + what + " '" + component + "': " + error.what());
    }
}

void check_registry_id(const std::string& id) {
    // Only the first slash splits: "team/pdf" is checked as scope "team" and skill id "pdf", and
    // "pdf" as a skill id alone. Everything after that slash is checked as one component.
    const std::string::size_type slash = id.find('/');
    if (slash == std::string::npos) {
        check_registry_component(id, "skill id");
        return;
    }
    check_registry_component(id.substr(0, slash), "scope");
    check_registry_component(id.substr(slash + 1), "skill id");
}

std::optional<foundation::semver::VersionReq> registry_version(const std::optional<std::string>& text) {
    // No version text stays an empty optional, which is distinct from a requirement that accepts
    // any version.
    if (!text) return std::nullopt;
    try {
        return model::parse_version_requirement(*text);
    } catch (const ServiceError& error) {
        throw RequestError::config("Invalid version constraint: " + error.detail());
    }
}

// Read from the configuration files afresh: this road does not need the service.
std::string configured_repository(const std::optional<std::string>& requested,
                                  const AddOriginRepositories& repositories) {
    const RepositoryManager manager(repositories.configured());
    if (requested) {
        // A requested name must be among the configured repositories; it never falls back to the
        // default one. The default is looked up only when no name was given.
        if (!manager.get_repository(*requested)) {
            throw RequestError::config("Repository '" + *requested + "' is not configured");
        }
        return *requested;
    }
    const std::optional<repository::RepositoryDefinition> chosen = repository::default_repository(manager);
    if (!chosen) {
        throw RequestError::config("No default repository configured. Use 'plumewise repo add' to add a repository.");
    }
    return chosen->name;
}

model::Origin explicit_repository_origin(const std::string& source, const AddOriginFlags& flags,
                                         const AddOriginRepositories& repositories) {
    auto [id, version_text] = split_skill_reference(source);
    // The id and version are checked before the configuration is read, so a malformed reference is
    // reported ahead of a missing repository.
    check_registry_id(id);
    std::optional<foundation::semver::VersionReq> version = registry_version(version_text);
    return model::RepositoryOrigin{.repo = configured_repository(flags.repository, repositories),
                                   .skill = std::move(id),
                                   .version = std::move(version)};
}

// Replaces the repository that inference chose. The origin must already be a skill id and the name
// must be configured; both are checked before the origin is changed.
void apply_repository_flag(model::Origin& origin, const std::string& name, const RepositoryManager* repositories) {
    auto* repository = std::get_if<model::RepositoryOrigin>(&origin.value());
    if (repository == nullptr) throw RequestError::validation("--repository is only valid when SOURCE is a skill ID");
    if (repositories == nullptr || repositories->definitions().empty()) {
        throw RequestError::config("No repositories are configured for this project");
    }
    if (!repositories->get_repository(name)) throw RequestError::config("Repository '" + name + "' is not configured");
    repository->repo = name;
}

}  // namespace

model::Origin add_origin(const AddSourceKind& kind, const AddOriginFlags& flags,
                         const AddOriginRepositories& repositories) {
    // With --repository and a registry id there is no need to search the cached indexes for a
    // repository, which inference might otherwise do and fail at.
    if (flags.explicit_type || (flags.repository && kind.kind == AddSourceKind::Kind::Registry)) {
        return origin_of_kind(kind, flags, repositories);
    }
    const RepositoryManager* known = repositories.service_repositories;
    // No explicit repository is passed, so inference picks one by itself for a skill id. `known`
    // may be null, and a skill id then ends in a configuration error.
    model::Origin origin = infer_origin(kind.source, std::nullopt, known, repositories.cache_root, flags.offline);
    // Checked before the git and local steps, so --repository beside a folder or a git URL fails
    // here and no path is resolved first.
    if (flags.repository) apply_repository_flag(origin, *flags.repository, known);
    if (auto* git = std::get_if<model::GitOrigin>(&origin.value())) {
        refuse_unread_url_parts(kind.source, flags);
        apply_ref_flags(*git, flags);
    }
    if (auto* local = std::get_if<model::LocalOrigin>(&origin.value())) {
        // Inference keeps the path as typed, whether or not it exists, so this is where a mistyped
        // path is caught.
        local->path = resolved_local_path(local->path);
        local->editable = flags.editable;
    }
    return origin;
}

model::Origin origin_of_kind(const AddSourceKind& kind, const AddOriginFlags& flags,
                             const AddOriginRepositories& repositories) {
    switch (kind.kind) {
        case AddSourceKind::Kind::Git:
            return explicit_git_origin(kind.source, flags);
        case AddSourceKind::Kind::ZipUrl:
            return model::make_zip_url_origin(kind.source);
        case AddSourceKind::Kind::LocalZip:
            return model::LocalOrigin{resolved_local_path(kind.source), false};
        case AddSourceKind::Kind::LocalFolder:
            return model::LocalOrigin{resolved_local_path(kind.source), flags.editable};
        case AddSourceKind::Kind::Registry:
            return explicit_repository_origin(kind.source, flags, repositories);
    }
    // Reached only if the value matches no enumerator handled above. The switch has no default,
    // which lets a compiler warn when a new kind is left out.
    throw std::logic_error("unknown source kind");
}

}  // namespace plumewise::core::origin_infer
