/*
 * Takes one add request from its source to finished project or global changes. The source is
 * classified by the request's kind, turned into one or more origins, and passed with the request's
 * options to add_project_skills or add_global_skills. A recursive add walks a folder and yields
 * one origin per skill folder, while any other add yields exactly one through source_origin. The
 * order in add_source matters: bundle archives are refused first, then the service is opened, the
 * add runs, and a reindex follows unless it was a dry run. Refusals leave as RequestError, and the
 * caller's hooks supply the folder checks, paths and progress reports.
 */
#include "plumewise/core/project_apply/source_add.hpp"

#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "plumewise/core/bundles/bundle_artifact_probe.hpp"
#include "plumewise/core/cache/content_cache.hpp"
#include "plumewise/core/cache/fetched_tree.hpp"
#include "plumewise/core/manifest/project_location.hpp"
#include "plumewise/core/origin_infer/source_text.hpp"
#include "plumewise/core/service/plumewise_service.hpp"
#include "plumewise/core/storage/skill_dir_walk.hpp"

namespace plumewise::core::project_apply {

namespace {

namespace fs = std::filesystem;
using origin_infer::AddSourceKind;

// The path must exist, since fs::canonical fails on a missing one. That failure leaves as a
// RequestError like the other refusals here, not as a filesystem_error.
fs::path canonical_or_io(const fs::path& path) {
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    if (error) throw RequestError::io(IoError(error));
    return canonical;
}

// Anything named SKILL.md counts, a dangling link too, where a fetched tree's walk
// (cache::list_skill_folders) follows links: the skill folder check then says what is wrong.
bool holds_skill_md(const fs::path& folder) {
    std::error_code ignored;
    // Only not_found means absent. A status that could not be read for another reason also counts
    // as holding the file, so the folder check gets to report it.
    return fs::symlink_status(folder / "SKILL.md", ignored).type() != fs::file_type::not_found;
}

// Serves only the hint in check_local_folder. A walk that fails with a RequestError counts as 0,
// so the user still gets the plain "No SKILL.md" message instead of an error from a search they
// did not ask for.
std::size_t count_skill_dirs(const fs::path& folder) {
    try {
        return find_skill_dirs_recursive(folder).size();
    } catch (const RequestError&) {
        return 0;
    }
}

/// The existence and shape checks of a one-source local folder.
void check_local_folder(const std::string& source, const SourceAddHooks& hooks) {
    std::error_code error;
    const fs::file_status status = fs::status(source, error);
    // fs::status follows links, so a dangling link is reported as missing too.
    if (!fs::exists(status)) {
        // "name@^0.1" is a skill id with a requirement, not a path the user meant.
        const auto [id, requirement] = origin_infer::split_skill_reference(source);
        if (requirement && origin_infer::looks_like_skill_id(id)) {
            throw RequestError::invalid_source("'" + source + "' reads as skill '" + id + "' with the version '" +
                                                 *requirement + "', which is no exact version; add `" + id +
                                                 "` for its newest version or `" + id +
                                                 "@1.2.3` for an exact one (a local folder, a git URL or a ZIP URL "
                                                 "are taken as they are)");
        }
        throw RequestError::invalid_source("Local source does not exist: " + source);
    }
    if (!fs::is_directory(status)) {
        throw RequestError::invalid_source("Local source is not a directory or ZIP archive: " + source);
    }
    // A SKILL.md at the root settles it: skills nested below are neither counted nor mentioned.
    if (holds_skill_md(source)) {
        hooks.check_skill_folder(source);
        return;
    }
    if (const std::size_t found = count_skill_dirs(source); found > 0) {
        throw RequestError::validation("This directory has no SKILL.md at the root but contains " +
                                         std::to_string(found) +
                                         " skill(s) in subdirectories. Add them all with: plumewise skill add " +
                                         source + " --recursive");
    }
    throw RequestError::validation("No SKILL.md found in " + source +
                                     ". A skill directory must contain a SKILL.md file. If this folder has multiple "
                                     "skills in subdirectories, use --recursive.");
}

/// The skill folders of a recursive add, each checked, as local origins.
std::vector<model::Origin> recursive_origins(const SourceAddRequest& request, const SourceAddHooks& hooks) {
    const std::string& source = request.kind.source;
    std::vector<fs::path> folders = find_skill_dirs_recursive(source);
    std::error_code ignored;
    // The walk may return nothing although the root itself is a skill; the source then becomes the
    // single folder. is_regular_file follows links, so a dangling SKILL.md link does not count
    // here, unlike in holds_skill_md.
    if (folders.empty() && fs::is_regular_file(fs::path(source) / "SKILL.md", ignored)) folders.push_back(source);
    if (folders.empty()) throw RequestError::validation("No skill directories found under " + source);
    // Reported before the checks, so the count is known even when one of the folders is then
    // refused.
    hooks.found_skill_folders(folders.size());
    std::vector<model::Origin> origins;
    for (const fs::path& folder : folders) {
        // If this throws, the whole add ends: with three folders and the second refused, the third
        // is not checked and no origin is returned.
        hooks.check_skill_folder(folder);
        // The walk's folders are canonical already, but the fallback above pushes the source as
        // the user typed it, so a relative path is made absolute here.
        origins.push_back(model::LocalOrigin{canonical_or_io(folder), request.flags.editable});
    }
    return origins;
}

fs::path project_root(const fs::path& start_dir) { return manifest::locate_project(start_dir).root; }

void refuse_bundle_archive(const fs::path& archive) {
    if (bundles::detect_bundle_artifact(archive)) {
        throw RequestError::validation("Bundle artifacts must be added with 'plumewise bundle add <ARTIFACT>'");
    }
}

}  // namespace

// Returns canonical paths. An empty result is not an error here: recursive_origins refuses it,
// while count_skill_dirs just reports 0.
std::vector<fs::path> find_skill_dirs_recursive(const fs::path& root) {
    std::error_code error;
    const fs::file_status status = fs::status(root, error);
    if (!fs::exists(status)) throw RequestError::invalid_source("Directory does not exist: " + root.string());
    if (!fs::is_directory(status)) throw RequestError::invalid_source("Path is not a directory: " + root.string());
    const fs::path canonical_root = canonical_or_io(root);

    std::vector<fs::path> found;
    for (const fs::path& folder :
         storage::find_skill_folders(canonical_root, storage::SearchStart::MayBeSkill, storage::is_named_skill_file, error)) {
        found.push_back(canonical_or_io(folder));
    }
    // The walk reports its failure through `error`, so it is read once the loop is over; throwing
    // then keeps a partial list from passing for a full one.
    if (error) throw RequestError::io(IoError(error));
    return found;
}

model::Origin source_origin(const SourceAddRequest& request, service::PlumewiseService& service,
                            const SourceAddHooks& hooks) {
    origin_infer::AddOriginFlags flags = request.flags;
    // request.global overrides whatever the copied flags held, so origin inference and the choice
    // made in add_source cannot disagree.
    flags.global = request.global;
    return origin_infer::add_origin(request.kind, flags,
                                    {.service_repositories = service.repository_manager().get(),
                                     .cache_root = cache::ContentCache::root_dir(),
                                     .configured = hooks.configured_repositories});
}

// Looks only into local archives and, when online, https ZIP URLs; other sources pass through
// without a probe. A recursive add is about a folder, so it returns at once.
void refuse_bundle_source(const SourceAddRequest& request) {
    if (request.recursive) return;
    const AddSourceKind& kind = request.kind;
    if (kind.kind == AddSourceKind::Kind::LocalZip) {
        std::error_code ignored;
        // The error code is dropped because a path that cannot be examined reads as not existing,
        // which is refused as well.
        if (!fs::exists(kind.source, ignored)) {
            throw RequestError::invalid_source("ZIP source does not exist: " + kind.source);
        }
        if (fs::is_directory(kind.source, ignored)) {
            // Its name alone made it an archive; the trailing slash makes it a folder's path.
            throw RequestError::invalid_source("'" + kind.source + "' is a folder, not a ZIP archive; to add the "
                                                 "folder, give it with a trailing slash: `plumewise skill add " +
                                                 kind.source + "/`");
        }
        refuse_bundle_archive(kind.source);
    } else if (kind.kind == AddSourceKind::Kind::ZipUrl && !request.flags.offline &&
               bundles::has_https_prefix(kind.source)) {
        // Declared outside the try so that the downloaded folder is still held when the probe
        // below opens the archive, while the catch covers the download alone.
        std::optional<storage::TempCheckout> folder;
        try {
            folder.emplace(bundles::download_bundle_artifact(kind.source));
        } catch (const bundles::ArtifactDownloadError& error) {
            throw RequestError::invalid_source(error.what());
        }
        refuse_bundle_archive(folder->path() / bundles::kDownloadedArtifactName);
    }
}

std::vector<ProjectAddTarget> add_source_to_project(const SourceAddRequest& request, const fs::path& start_dir,
                                                    service::PlumewiseService& service, const SourceAddHooks& hooks,
                                                    const AddSeams& seams) {
    // The root and the origins stay empty until the source has passed its checks, so a bad source
    // is reported before a project that cannot be located.
    ProjectAddRequest add{.project_root = {},
                          .origins = {},
                          .groups = request.groups,
                          .force = request.force,
                          .offline = request.flags.offline,
                          .dry_run = request.dry_run};
    if (request.recursive) {
        add.origins = recursive_origins(request, hooks);
        add.project_root = project_root(start_dir);
        return add_project_skills(add, service, seams);
    }
    if (request.kind.kind == AddSourceKind::Kind::LocalFolder) check_local_folder(request.kind.source, hooks);
    // Only the id is compared with the declarations: "name@^0.1" is looked up as "name". With
    // force the check is skipped and the flag travels on in the add request.
    if (request.kind.kind == AddSourceKind::Kind::Registry && !request.force) {
        // Refused before the repositories are searched: the declaration alone decides it.
        refuse_declared_repository_skill(project_root(start_dir),
                                         origin_infer::split_skill_reference(request.kind.source).first);
    }
    add.origins = {source_origin(request, service, hooks)};
    add.project_root = project_root(start_dir);
    std::vector<ProjectAddTarget> targets = add_project_skills(add, service, seams);
    // A single source must select something, so an empty plan is an error here, whereas the
    // recursive path above returns its result as it is.
    if (targets.empty()) throw RequestError::config("Add planning produced no selected skill");
    return targets;
}

GlobalAddResult add_source_globally(const SourceAddRequest& request, service::PlumewiseService& service,
                                    const SourceAddHooks& hooks, const GlobalAddSeams& seams) {
    GlobalAddRequest add{.origins = {},
                         .groups = request.groups,
                         .force = request.force,
                         .offline = request.flags.offline,
                         .dry_run = request.dry_run};
    // The second arm spells out the vector type because a braced list cannot stand in a
    // conditional expression.
    add.origins = request.recursive ? recursive_origins(request, hooks)
                                    : std::vector<model::Origin>{source_origin(request, service, hooks)};
    return add_global_skills(add, service, hooks.global_lock_path(), seams);
}

SourceAddReport add_source(const SourceAddRequest& request, const ServiceHook& open_service, const SourceAddHooks& hooks,
                           const SourceAddSeams& seams) {
    // A bundle is refused before the service starts: it reads no project or global state.
    refuse_bundle_source(request);
    service::PlumewiseService& service = open_service();
    // The two adds return different types, so each arm is wrapped in SourceAddOutcome to give the
    // conditional one type. hooks.start_dir() is asked only for a project add.
    SourceAddReport report{.added = request.global
                                        ? SourceAddOutcome(add_source_globally(request, service, hooks, seams.global))
                                        : SourceAddOutcome(add_source_to_project(request, hooks.start_dir(), service,
                                                                                 hooks, seams.project))};
    // Reached only when the add did not throw. A dry run leaves report.reindex at its default.
    if (!request.dry_run) report.reindex = reindex_after_change(service, request.reindex);
    return report;
}

}  // namespace plumewise::core::project_apply
