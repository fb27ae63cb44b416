#include "plumewise/core/skill_listing/skill_list.hpp"

#include <array>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/lock/existing_lock.hpp"
#include "plumewise/core/managed/change_refusal.hpp"
#include "plumewise/core/manifest/manifest_discovery.hpp"
#include "plumewise/core/manifest/project_location.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/runtime/aside_task.hpp"
#include "plumewise/core/service/plumewise_service.hpp"
#include "plumewise/foundation/text/join.hpp"
#include "skill_listing/list_row_parts.hpp"
#include "skill_listing/list_rows.hpp"

namespace plumewise::core::skill_listing {

namespace {

namespace fs = std::filesystem;
using lock::GlobalLock;
using lock::ProjectLock;

constexpr std::array<std::string_view, 13> kStateWords = {
    "managed-blocked",  "managed-not-allowed", "ok",
    "excluded",         "missing-lock",        "missing-content",
    "intent-mismatch",  "revision-mismatch",   "content-mismatch",
    "integrity-error",  "insufficient-integrity", "ownership-conflict",
    "extraneous",
};

// The project's inputs with the manifest they were read from.
struct ReadInputs {
    std::shared_ptr<const core::manifest::ProjectManifest> manifest;
    ProjectListInputs inputs;
};

ReadInputs read_project_inputs(const fs::path& current_directory) {
    const core::manifest::ProjectLocation project = core::manifest::locate_project(current_directory);
    ReadInputs read;
    ProjectListInputs& inputs = read.inputs;
    inputs.project_root = project.root;
    const fs::path& lock_path = project.lock_path;
    read.manifest = core::with_context(
        "Failed to load skill-project.toml: ", [&] { return core::manifest::load_shared_project_manifest(project.manifest.path); });
    const std::shared_ptr<const core::manifest::ProjectManifest>& manifest = read.manifest;
    if (manifest->dependencies) {
        for (const auto& entry : manifest->dependencies->entries) inputs.manifest_ids.push_back(entry.first);
    }
    try {
        inputs.lock = core::lock::load_shared_project_lock_if_exists(lock_path);
    } catch (const core::ServiceError& error) {
        throw ServiceError::config("Failed to load skills.lock: " + error.detail());
    }
    try {
        inputs.dependencies = core::resolution::load_project_dependencies(*manifest, inputs.project_root);
    } catch (const core::ServiceError& error) {
        throw ServiceError::config("Failed to parse dependencies: " + error.detail());
    }
    return read;
}

// Run aside while the service starts and scans the skills folder, the lock first: its parse is the
// longest. Failures are left for the listing's own reading to report.
std::optional<ReadInputs> read_project_inputs_ahead(const fs::path& current_directory) {
    try {
        if (const auto project = core::manifest::find_project(current_directory)) {
            ProjectLock::load_shared(project->lock_path);
        }
        return read_project_inputs(current_directory);
    } catch (...) {
        return std::nullopt;
    }
}

// The inputs read ahead while the service's start (whose recovery of an interrupted change may
// rewrite the manifest or the lock) left both files' texts as they were; else read now.
ProjectListInputs current_project_inputs(std::optional<ReadInputs> ahead, const fs::path& current_directory) {
    if (ahead) {
        try {
            const core::manifest::ProjectLocation project = core::manifest::locate_project(current_directory);
            if (project.root == ahead->inputs.project_root &&
                core::manifest::load_shared_project_manifest(project.manifest.path) == ahead->manifest &&
                core::lock::load_shared_project_lock_if_exists(project.lock_path) == ahead->inputs.lock) {
                return std::move(ahead->inputs);
            }
        } catch (...) {
            // The reading below meets the failure again and reports it.
        }
    }
    return read_project_inputs(current_directory).inputs;
}

GlobalLock load_global_lock() {
    fs::path path;
    try {
        path = core::lock::global_lock_path();
    } catch (const core::ServiceError& error) {
        throw ServiceError::config("Failed to resolve global lock: " + error.detail());
    }
    try {
        return core::lock::load_global_lock_if_exists(path);
    } catch (const core::ServiceError& error) {
        throw ServiceError::config("Failed to load global lock: " + error.detail());
    }
}

// Listing the registry cannot fail today; a failure would reach the user with the scope's wording.
ListContext list_context(const core::service::PlumewiseService& service, bool check, std::string_view failure_prefix) {
    ListContext context{.installed = {},
                        .registry = {},
                        .skills_dir = service.config().storage_path,
                        .managed = core::managed::managed_context_get_or_load(nullptr),
                        .check = check};
    try {
        // The registry's shared snapshot: the rows only read the records, so none is copied again.
        context.registry = service.skill_manager()->snapshot();
        for (const core::model::SkillDefinition& skill : context.registry->records) {
            context.installed.emplace(skill.id.str(), &skill);
        }
    } catch (const core::ServiceError& error) {
        if (failure_prefix.empty()) throw;
        throw core::ServiceError::custom(std::string(failure_prefix) + error.what());
    }
    return context;
}

// The installed skills, with every installed folder's digest computed while `read` loads the
// scope's lock (and manifest) aside: both cost about as much for a large skills folder. Only the
// rows decide which digests they compare. The failures come in the order of a plain run: the
// reading's first, then the selection's, then the listing's.
template <class Inputs>
struct ReadBesideDigests {
    Inputs inputs;
    std::set<std::string, std::less<>> selected;
    ListContext context;
};

template <class Inputs, class Select>
ReadBesideDigests<Inputs> read_beside_digests(std::function<Inputs()> read, const Select& select,
                                              const core::service::PlumewiseService& service, bool check,
                                              std::string_view failure_prefix, core::model::FolderDigests& digests) {
    core::runtime::AsideTask<Inputs> reading(std::move(read));
    std::optional<ListContext> context;
    std::exception_ptr listing_failed;
    try {
        context.emplace(list_context(service, check, failure_prefix));
        std::vector<std::string> folders;
        folders.reserve(context->installed.size());
        for (const auto& [id, skill] : context->installed) folders.push_back(installed_folder(*context, id));
        digests.compute_current_ahead({folders.begin(), folders.end()});
    } catch (...) {
        listing_failed = std::current_exception();
    }
    Inputs inputs = reading.take();
    std::set<std::string, std::less<>> selected = select(inputs);
    if (listing_failed) std::rethrow_exception(listing_failed);
    return {std::move(inputs), std::move(selected), std::move(*context)};
}

// The digests list no folder that the service's scan has just listed.
ListOutcome list_project(service::PlumewiseService& service, const SkillListRequest& request,
                         runtime::AsideTask<std::optional<ReadInputs>>& inputs_ahead) {
    model::FolderDigests digests(service.take_scan_listings(), &service.installed_signatures());
    const auto read = read_beside_digests<ProjectListInputs>(
        [&] { return current_project_inputs(inputs_ahead.take(), request.current_directory); },
        [&](const ProjectListInputs& inputs) {
            return select_project_roots(inputs.dependencies, {.only = request.only, .without = request.without});
        },
        service, request.check, "Failed to list installed skills: ", digests);
    ListOutcome outcome = build_project_list_rows(read.inputs, read.selected, read.context, digests);
    service.installed_signatures().save_if_changed();
    return outcome;
}

ListOutcome list_global(service::PlumewiseService& service, const SkillListRequest& request) {
    model::FolderDigests digests(service.take_scan_listings(), &service.installed_signatures());
    const auto read = read_beside_digests<GlobalLock>(
        load_global_lock,
        [&](const GlobalLock& lock) { return select_global_skills(lock, {.only = request.only, .without = request.without}); },
        service, request.check, "", digests);
    ListOutcome outcome = build_global_list_rows(read.inputs, read.selected, read.context, digests);
    service.installed_signatures().save_if_changed();
    return outcome;
}

// Outside managed mode a project's differences are the user's to mend with one install.
std::string check_failure(bool global, const std::vector<std::string>& problems) {
    if (global) return "Global state needs reconciliation: " + foundation::text::join(problems, "; ");
    const managed::SharedManagedLoad managed = managed::managed_context_get_or_load(nullptr);
    if (managed && !std::holds_alternative<managed::NotManaged>(*managed)) {
        return "Managed state needs reconciliation: " + foundation::text::join(problems, "; ");
    }
    return "Installed skills differ from skills.lock: " + foundation::text::join(problems, "; ") + "; run `plumewise project install`";
}

}  // namespace

std::string_view reconciliation_name(ReconciliationState state) { return kStateWords.at(static_cast<std::size_t>(state)); }

SkillListOutcome list_installed_skills(const SkillListRequest& request) {
    // A project's inputs are read aside from the start, beside the whole service start.
    std::optional<runtime::AsideTask<std::optional<ReadInputs>>> inputs_ahead;
    if (!request.global) inputs_ahead.emplace([&] { return read_project_inputs_ahead(request.current_directory); });
    const std::shared_ptr<service::PlumewiseService> service = request.open_service();
    ListOutcome listed = request.global ? list_global(*service, request) : list_project(*service, request, *inputs_ahead);
    SkillListOutcome outcome{.rows = std::move(listed.rows), .check_failure = std::nullopt};
    if (!listed.problems.empty()) outcome.check_failure = check_failure(request.global, listed.problems);
    return outcome;
}

}  // namespace plumewise::core::skill_listing
