/*
 * Records dependencies in a project's skill-project.toml and, when a single skill is added, in the
 * lock beside it. The single add finds the project from a start folder, checks the manifest,
 * changes manifest and lock in memory, and only then writes the manifest followed by the lock. The
 * bulk write takes an exact project folder and touches the manifest alone. Both store local
 * origins in the form `relativize_local_origin` gives for the project folder, and both replace an
 * existing entry with the same id. Two small predicates at the end tell callers which lock entries
 * may be kept or changed.
 */
#include "plumewise/core/manifest/dependency_recording.hpp"

#include <algorithm>
#include <system_error>

#include "plumewise/core/lock/existing_lock.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/manifest/manifest_discovery.hpp"
#include "plumewise/core/manifest/project_location.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/manifest/portable_paths.hpp"
#include "plumewise/core/manifest/project_manifest.hpp"
#include "plumewise/core/model/core_file_write.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/model/read_text_file.hpp"
#include "plumewise/core/model/skill_md.hpp"

namespace plumewise::core::manifest {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kLogTarget = "plumewise_core::manifest";

// A given root is made absolute; without one the search starts in the current folder, and failing
// to read that is reported as an I/O `ServiceError`.
fs::path start_folder(const std::optional<fs::path>& project_root) {
    if (project_root) return fs::absolute(*project_root);
    std::error_code error;
    fs::path current = fs::current_path(error);
    if (error) throw ServiceError::io(IoError(error));
    return current;
}

// A bare "skill-project.toml" has an empty parent path, so "." stands in for it and later steps
// still get a usable folder.
fs::path project_root_of(const fs::path& manifest_path) {
    const fs::path folder = manifest_path.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

ProjectManifest load_for_recording(const fs::path& manifest_path) {
    ProjectManifest manifest =
        with_context("Failed to load skill-project.toml: ", [&] { return load_project_manifest(manifest_path); });
    // Checked before the context validation, so that a folder holding SKILL.md gets the advice to
    // run from the project root instead of a general validation message.
    if (model::is_skill_folder(project_root_of(manifest_path))) {
        throw ServiceError::config(
            "Cannot add dependencies to a skill-level skill-project.toml (this directory contains SKILL.md); run the "
            "add from the project root instead.");
    }
    if (const auto problem = describe_manifest_context_problem(manifest, ManifestContext::Project)) {
        throw ServiceError::config("skill-project.toml validation failed: " + *problem);
    }
    return manifest;
}

// Groups passed by the caller win. With none passed, a skill added again keeps the groups of its
// inline entry: an entry with ["dev"] and an empty argument gives ["dev"]. An unknown id or a
// plain version entry gives none.
std::optional<std::vector<std::string>> chosen_groups(const std::vector<std::string>& groups,
                                                      const DependenciesSection& dependencies, const std::string& id) {
    if (!groups.empty()) return groups;
    const auto existing = dependencies.entries.find(id);
    if (existing == dependencies.entries.end()) return std::nullopt;
    const auto* inline_entry = std::get_if<DependencySpec::Inline>(&existing->second.value);
    return inline_entry ? inline_entry->groups : std::nullopt;
}

// The skill becomes a root of the project, whatever the lock held for it before.
void record_root_entry(lock::ProjectLock& lock, const model::SkillDefinition& skill, const model::Origin& origin,
                       const std::vector<std::string>& groups) {
    const std::string& id = skill.id.str();
    // Every entry with this id goes before the new one is appended, which leaves exactly one.
    // `covered_roots` gets the id only when it is not listed yet, so repeated adds do not pile up.
    std::erase_if(lock.skills, [&](const lock::ProjectLockedSkillEntry& entry) { return entry.id == id; });
    if (std::find(lock.covered_roots.begin(), lock.covered_roots.end(), id) == lock.covered_roots.end()) {
        lock.covered_roots.push_back(id);
    }
    // Depth 0, no parent and an empty `required_by` describe a skill that is wanted directly
    // rather than through another one.
    lock.skills.push_back(lock::ProjectLockedSkillEntry{
        .id = id,
        .name = skill.name,
        .origin = origin,
        .resolved = lock::Resolved{skill.version, skill.commit_hash, std::nullopt},
        .dependencies = skill.dependencies.value_or(std::vector<std::string>{}),
        .groups = groups,
        .depth = 0,
        .parent_skill = std::nullopt,
        .required_by = {},
    });
}

// A read failure here is worded as a save failure because the read is the first step of saving;
// nothing has been written at that point.
std::string manifest_bytes(const fs::path& manifest_path) {
    try {
        return model::read_text_file(manifest_path);
    } catch (const ServiceError& failure) {
        throw ServiceError::config(std::string("Failed to save skill-project.toml: ") + failure.what());
    }
}

void save_manifest(const ProjectManifest& manifest, const fs::path& manifest_path) {
    with_context("Failed to save skill-project.toml: ", [&] { manifest.save(manifest_path); });
}

// Saves the lock; when that fails the manifest gets its former bytes back, so that the two files
// never disagree about what is installed.
void save_lock_or_restore_manifest(const lock::ProjectLock& lock, const fs::path& lock_path, const fs::path& manifest_path,
                                   const std::string& former_manifest) {
    try {
        lock.save(lock_path);
    } catch (ServiceError& error) {
        try {
            model::write_file_atomic_keeping_link(manifest_path, former_manifest);
        } catch (const std::system_error& restore) {
            // A failed restore is only logged, so that the caller still receives the lock error
            // that started it.
            logging::error(kLogTarget, "Could not restore {} after a failed lock save: {}", manifest_path.string(),
                           restore.code().message());
        }
        // The exception is caught by reference, so the added context is part of what the bare
        // `throw` sends on.
        error.add_context("Failed to save skills.lock: ");
        throw;
    }
}

// The returned reference points into `manifest` and lasts only as long as its section does.
DependenciesSection& dependencies_of(ProjectManifest& manifest) {
    if (!manifest.dependencies) manifest.dependencies.emplace();
    return *manifest.dependencies;
}

// Unlike `chosen_groups`, this does not look at an earlier entry: an empty list means the new
// entry has no groups.
std::optional<std::vector<std::string>> groups_or_none(const std::vector<std::string>& groups) {
    if (groups.empty()) return std::nullopt;
    return groups;
}

}  // namespace

std::vector<std::string> add_dependencies_to_manifest(const std::optional<fs::path>& project_root, const model::SkillDefinition& skill,
                                                      const std::vector<std::string>& groups) {
    const ProjectLocation location = locate_project(
        start_folder(project_root),
        "skill-project.toml not found in this directory or any parent. Run `plumewise project init` at the project "
        "root before adding skills.");
    const fs::path& manifest_path = location.manifest.path;
    ProjectManifest manifest = load_for_recording(manifest_path);
    DependenciesSection& dependencies = dependencies_of(manifest);
    const std::string& id = skill.id.str();

    // Must run before `insert_or_assign` below, which overwrites the entry the old groups are read
    // from.
    const std::optional<std::vector<std::string>> entry_groups = chosen_groups(groups, dependencies, id);
    const PortableOrigin portable = relativize_local_origin(skill.origin, project_root_of(manifest_path));
    std::vector<std::string> warnings;
    // A local origin outside the project is still recorded; the caller gets a warning to show, not
    // a failure.
    if (portable.outside) warnings.push_back(outside_project_path_warning(*portable.outside, id));
    dependencies.entries.insert_or_assign(id, DependencySpec{DependencySpec::Inline{portable.origin, entry_groups}});

    // The lock is read before anything is written, so that an unreadable lock changes nothing.
    const fs::path lock_path = skills_lock_path(manifest_path);
    lock::ProjectLock lock = lock::load_lock_or_create(lock_path);
    record_root_entry(lock, skill, portable.origin, entry_groups.value_or(std::vector<std::string>{}));

    // The bytes come from disk and not from `manifest`, which already holds the new entry, so a
    // restore brings back the user's exact text.
    const std::string former_manifest = manifest_bytes(manifest_path);
    save_manifest(manifest, manifest_path);
    save_lock_or_restore_manifest(lock, lock_path, manifest_path, former_manifest);
    return warnings;
}

// Looks only in `project_root`, not in its parents. Entries not named in `planned` stay, and when
// an id occurs twice in it the later one wins. Failures to load or save are reported with the
// Validation kind.
void write_manifest_dependencies(const fs::path& project_root, const std::vector<PlannedDependency>& planned) {
    const fs::path manifest_path = project_root / model::kProjectManifestFileName;
    ProjectManifest manifest = config_as(ServiceError::Kind::Validation, [&] { return load_project_manifest(manifest_path); });
    DependenciesSection& dependencies = dependencies_of(manifest);
    for (const PlannedDependency& dependency : planned) {
        model::Origin origin = relativize_local_origin(dependency.origin, project_root).origin;
        dependencies.entries.insert_or_assign(
            dependency.id, DependencySpec{DependencySpec::Inline{std::move(origin), groups_or_none(dependency.groups)}});
    }
    config_as(ServiceError::Kind::Validation, [&] { manifest.save(manifest_path); });
}

fs::path skills_lock_path(const fs::path& manifest_path) { return manifest_path.parent_path() / model::kLockFileName; }

// Without a lock there is no bundle membership on record, so the answer is true.
bool not_owned_by_bundle(const std::optional<lock::ProjectLock>& lock, std::string_view skill_id) {
    return !lock || !lock->is_bundle_member(skill_id);
}

// With superseded ids ["a", "b"] and replaced id "c", only entries other than a, b and c are kept.
bool keeps_lock_entry(const lock::ProjectLockedSkillEntry& entry, const std::vector<std::string>& superseded_ids,
                      std::string_view replaced_id) {
    return entry.id != replaced_id &&
           std::find(superseded_ids.begin(), superseded_ids.end(), entry.id) == superseded_ids.end();
}

}  // namespace plumewise::core::manifest
