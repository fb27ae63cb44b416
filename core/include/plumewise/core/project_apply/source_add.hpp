#pragma once

// `skill add` from one SOURCE: bundle archives refused, then the origins it names (one, or every
// skill folder below a folder for a recursive add), checked and handed to the project add or the
// global one.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "plumewise/core/origin_infer/add_origin.hpp"
#include "plumewise/core/project_apply/global_add.hpp"
#include "plumewise/core/project_apply/post_change_reindex.hpp"
#include "plumewise/core/project_apply/project_add.hpp"

namespace plumewise::core::service {
class PlumewiseService;
}

namespace plumewise::core::project_apply {

struct SourceAddRequest {
    origin_infer::AddSourceKind kind;
    origin_infer::AddOriginFlags flags;
    bool recursive = false;
    std::vector<std::string> groups;
    bool force = false;
    bool dry_run = false;
    /// Into the user's global skills rather than the project's.
    bool global = false;
    /// The reindex after an applied add.
    ReindexRequest reindex;
};

/// What the command supplies to an add: its checks and words, and the files it reads.
struct SourceAddHooks {
    /// Checks one local skill folder before it is added; throws to refuse it.
    std::function<void(const std::filesystem::path&)> check_skill_folder;
    /// Told how many skill folders a recursive add found, before any of them is checked.
    std::function<void(std::size_t)> found_skill_folders;
    /// The repositories of the configuration files, read afresh.
    std::function<std::vector<repository::RepositoryDefinition>()> configured_repositories;
    /// Where the global lock lives; asked once the origins are known.
    std::function<std::filesystem::path()> global_lock_path;
    /// The folder a project add looks for its project from; asked by add_source only for that.
    std::function<std::filesystem::path()> start_dir;
};

/// The service an add works with, started on the first call.
using ServiceHook = std::function<service::PlumewiseService&()>;

/// The seams of whichever add runs.
struct SourceAddSeams {
    AddSeams project;
    GlobalAddSeams global;
};

/// The project's targets, or the global add's result.
using SourceAddOutcome = std::variant<std::vector<ProjectAddTarget>, GlobalAddResult>;

/// What add_source did, and the reindex after an applied add (none after a preview).
struct SourceAddReport {
    SourceAddOutcome added;
    std::optional<PostChangeReindex> reindex;
};

/// The canonical folders below `root` (the root included) that hold a SKILL.md, none below a
/// skill's own folder (storage::find_skill_folders), depth first with each folder's entries in
/// byte order of their names; skipped names (storage::is_skipped_dir_name) and everything below
/// them are left out, links are not followed. Throws RequestError: InvalidSource "Directory does not
/// exist: {root}" and "Path is not a directory: {root}", Io for walk failures.
std::vector<std::filesystem::path> find_skill_dirs_recursive(const std::filesystem::path& root);

/// The one origin SOURCE names (origin_infer::add_origin), inferred against the service's
/// repositories and the content cache. Throws as add_origin does.
model::Origin source_origin(const SourceAddRequest& request, service::PlumewiseService& service,
                            const SourceAddHooks& hooks);

/// Refuses a bundle archive named as a skill's source, unless the add is recursive: a local ZIP
/// is looked into, an https ZIP URL fetched to look unless offline; nothing else is fetched.
/// Throws RequestError: InvalidSource "ZIP source does not exist: {source}" and the download's
/// error, Validation "Bundle artifacts must be added with 'plumewise bundle add <ARTIFACT>'".
void refuse_bundle_source(const SourceAddRequest& request);

/// Adds SOURCE to the project around `start_dir`; one target per planned root. A local folder is
/// checked first (its SKILL.md, or a hint to --recursive), a declared repository skill refused
/// before any search unless forced. Throws RequestError (Config "Add planning produced no
/// selected skill" among them), RequestRefusal, the hooks' errors and those of add_project_skills.
std::vector<ProjectAddTarget> add_source_to_project(const SourceAddRequest& request,
                                                    const std::filesystem::path& start_dir,
                                                    service::PlumewiseService& service, const SourceAddHooks& hooks,
                                                    const AddSeams& seams = {});

/// Adds SOURCE to the global scope: one source goes straight to inference, with no folder checks.
/// Throws RequestError, RequestRefusal, the hooks' errors and those of add_global_skills.
GlobalAddResult add_source_globally(const SourceAddRequest& request, service::PlumewiseService& service,
                                    const SourceAddHooks& hooks, const GlobalAddSeams& seams = {});

/// `skill add` from SOURCE: refuse_bundle_source, and only then the service from `open_service`
/// and add_source_globally when `request.global`, else add_source_to_project from the hooks'
/// `start_dir`; unless previewed, then reindex_after_change. Throws what those and the hooks
/// throw.
SourceAddReport add_source(const SourceAddRequest& request, const ServiceHook& open_service,
                            const SourceAddHooks& hooks, const SourceAddSeams& seams = {});

}  // namespace plumewise::core::project_apply
