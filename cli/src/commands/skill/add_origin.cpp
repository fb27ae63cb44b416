/*
 * Turns the SOURCE of `skill add` into an Origin along one of two roads. infer_add_origin chooses:
 * the explicit road switches on the source kind and reads the repository configuration only for a
 * registry id, while the inference road opens the service, lets the core decide and then lays the
 * flags over its result. Git refs and local paths go through the same helpers on both roads, so
 * the flags mean the same on each. Failures that the helpers catch are rethrown as CliError with
 * the offending text in the message.
 */
#include "commands/skill/add_origin.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "plumewise/cli/config/service_configuration.hpp"
#include "plumewise/cli/context/cli_context.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/core/cache/content_cache.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/github_tree_url.hpp"
#include "plumewise/core/model/path_safety.hpp"
#include "plumewise/core/model/version_requirement.hpp"
#include "plumewise/core/model/zip_url_origin.hpp"
#include "plumewise/core/origin_infer/infer_origin.hpp"
#include "plumewise/core/origin_infer/source_text.hpp"
#include "plumewise/core/repository/repository_manager.hpp"

namespace plumewise::cli::skill {

namespace {

namespace fs = std::filesystem;
using core::origin_infer::AddSourceKind;
using core::repository::RepositoryManager;

// --branch always wins; --tag only fills in a default ref, so a ref the URL names is kept.
void apply_ref_flags(core::model::GitOrigin& git, const SkillAddOptions& options) {
    // With `--branch dev --tag v1` the ref becomes branch dev and the tag is dropped without an
    // error. With `--tag v1` alone, a URL that already names a ref keeps that ref.
    if (options.branch) {
        git.ref = core::model::GitRef::branch(*options.branch);
    } else if (options.tag && git.ref.is_default()) {
        git.ref = core::model::GitRef::tag(*options.tag);
    }
}

// The entry must exist; links are resolved so that the origin names the real folder.
fs::path resolved_local_path(const fs::path& path) {
    std::error_code error;
    // The error_code overload keeps canonical from throwing its own filesystem_error, so a missing
    // entry ends in a CliError that quotes the path as it was given. A relative path is taken from
    // the current directory.
    fs::path resolved = fs::canonical(path, error);
    if (error) {
        throw CliError::invalid_source("Failed to resolve absolute path for '" + path.string() + "': " + error.message());
    }
    return resolved;
}

core::model::Origin explicit_git_origin(const std::string& source, const SkillAddOptions& options) {
    // Declared before the try block because the parts are needed after it.
    core::model::GitHubTreeParts parts;
    try {
        parts = core::model::parse_github_tree_url(source);
    } catch (const core::ServiceError& error) {
        throw CliError::invalid_source(error.what());
    }
    // clone_url is moved out and must not be read again; ref and subdir are separate members and
    // stay usable. The ref from the URL has to be in place before apply_ref_flags runs, since
    // --tag depends on whether that ref is still the default.
    core::model::GitOrigin git{.url = std::move(parts.clone_url),
                        .ref = core::model::git_ref_from_text(parts.ref, source),
                        .subdir = std::nullopt};
    if (parts.subdir) git.subdir = fs::path(*parts.subdir);
    apply_ref_flags(git, options);
    return git;
}

// `what` is "scope" or "skill id".
void check_registry_component(const std::string& component, const std::string& what) {
    try {
        core::model::validate_path_component(component);
    } catch (const core::model::PathSecurityError& error) {
        throw CliError::config("Invalid registry " + what + " '" + component + "': " + error.what());
    }
}

void check_registry_id(const std::string& id) {
    // The id is split at the first slash only: `acme/pptx` gives scope `acme` and id `pptx`, while
    // `a/b/c` gives scope `a` and passes `b/c` whole to the component check.
    const std::string::size_type slash = id.find('/');
    if (slash == std::string::npos) {
        check_registry_component(id, "skill id");
        return;
    }
    check_registry_component(id.substr(0, slash), "scope");
    check_registry_component(id.substr(slash + 1), "skill id");
}

std::optional<foundation::semver::VersionReq> registry_version(const std::optional<std::string>& text) {
    // No text means no constraint and is not an error; text that is present but does not parse is
    // one.
    if (!text) return std::nullopt;
    try {
        return core::model::parse_version_requirement(*text);
    } catch (const core::ServiceError& error) {
        throw CliError::config("Invalid version constraint: " + error.detail());
    }
}

// Read from the configuration files afresh: this road does not need the service.
std::string configured_repository(const std::optional<std::string>& requested) {
    // A requested name has to be among the configured ones: an unknown name is refused instead of
    // falling back to the default repository. The default is looked up only when no name was
    // requested.
    const RepositoryManager manager(load_repository_definitions());
    if (requested) {
        if (!manager.get_repository(*requested)) {
            throw CliError::config("Repository '" + *requested + "' is not configured");
        }
        return *requested;
    }
    const std::optional<core::repository::RepositoryDefinition> chosen = core::repository::default_repository(manager);
    if (!chosen) {
        throw CliError::config("No default repository configured. Use 'plumewise repo add' to add a repository.");
    }
    return chosen->name;
}

core::model::Origin explicit_repository_origin(const std::string& source, const SkillAddOptions& options) {
    auto [id, version_text] = core::origin_infer::split_skill_reference(source);
    check_registry_id(id);
    std::optional<foundation::semver::VersionReq> version = registry_version(version_text);
    return core::model::RepositoryOrigin{
        .repo = configured_repository(options.repository), .skill = std::move(id), .version = std::move(version)};
}

core::model::Origin inferred_origin(const SkillAddOptions& options, const RepositoryManager* repositories) {
    // `repositories` is only borrowed here; the caller keeps the service it came from open during
    // the call.
    return core::origin_infer::infer_origin(options.source, std::nullopt, repositories,
                                            core::cache::ContentCache::root_dir(), options.offline);
}

void apply_repository_flag(core::model::Origin& origin, const std::string& name, const RepositoryManager* repositories) {
    // get_if points into the caller's origin, so the assignment at the end changes that origin in
    // place and leaves its skill and version as inferred. The checks run from the kind of origin
    // to the presence of repositories to the name, which decides the message when several would
    // fail.
    auto* repository = std::get_if<core::model::RepositoryOrigin>(&origin.value());
    if (repository == nullptr) throw CliError::validation("--repository is only valid when SOURCE is a skill ID");
    if (repositories == nullptr || repositories->definitions().empty()) {
        throw CliError::config("No repositories are configured for this project");
    }
    if (!repositories->get_repository(name)) throw CliError::config("Repository '" + name + "' is not configured");
    repository->repo = name;
}

}  // namespace

core::model::Origin infer_add_origin(const SkillAddOptions& options, const AddSourceKind& kind, CliContext& context) {
    // --repository alone takes the explicit road only for a registry kind. With another kind it
    // goes on to the inference, where apply_repository_flag refuses it unless a repository origin
    // came out.
    if (options.source_type || (options.repository && kind.kind == AddSourceKind::Kind::Registry)) {
        return resolve_origin_repository(kind, options);
    }
    // Held in a local until the return because `repositories` is a raw pointer obtained through
    // this service and is used by both the inference and the --repository check.
    const std::shared_ptr<core::service::PlumewiseService> service = context.service(options.scope.skills_dir, options.scope.global);
    const RepositoryManager* repositories = service->repository_manager().get();
    core::model::Origin origin = inferred_origin(options, repositories);
    if (options.repository) apply_repository_flag(origin, *options.repository, repositories);
    // The origin holds one alternative at a time, so at most one of these two blocks acts; a
    // repository origin passes through both untouched.
    if (auto* git = std::get_if<core::model::GitOrigin>(&origin.value())) apply_ref_flags(*git, options);
    if (auto* local = std::get_if<core::model::LocalOrigin>(&origin.value())) {
        local->path = resolved_local_path(local->path);
        local->editable = options.editable;
    }
    return origin;
}

core::model::Origin resolve_origin_repository(const AddSourceKind& kind, const SkillAddOptions& options) {
    // Each listed kind returns from its own case, so the throw after the switch is reached only by
    // a value outside them. A new kind needs a case here.
    switch (kind.kind) {
        case AddSourceKind::Kind::Git:
            return explicit_git_origin(kind.source, options);
        case AddSourceKind::Kind::ZipUrl:
            return core::model::make_zip_url_origin(kind.source);
        case AddSourceKind::Kind::LocalZip:
            // A local zip is marked not editable whatever --editable says; on this road only a
            // folder takes the flag.
            return core::model::LocalOrigin{resolved_local_path(kind.source), false};
        case AddSourceKind::Kind::LocalFolder:
            return core::model::LocalOrigin{resolved_local_path(kind.source), options.editable};
        case AddSourceKind::Kind::Registry:
            return explicit_repository_origin(kind.source, options);
    }
    throw std::logic_error("unknown source kind");
}

}  // namespace plumewise::cli::skill
