#pragma once

// What a writer may leave in a project, read back the way a later run reads it: the manifest and
// the lock as texts and as parsed records, the skills folder, recovery markers and leftovers.

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/model/recorded_digest.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/testing/tree_snapshot.hpp"

namespace plumewise::e2e {

namespace fs = std::filesystem;

/// The managed state of a project whose skills folder is "skills".
struct ProjectFiles {
    std::optional<std::string> manifest;
    std::optional<std::string> lock;
    std::map<std::string, std::string> skills;  ///< the skills folder without lease and temporary files

    friend bool operator==(const ProjectFiles&, const ProjectFiles&) = default;
};

inline fs::path skills_folder(const fs::path& project) { return project / "skills"; }

inline ProjectFiles read_project_files(const fs::path& project) {
    ProjectFiles files{.manifest = foundation::files::read_file_if_exists(project / "skill-project.toml"),
                       .lock = foundation::files::read_file_if_exists(project / "skills.lock")};
    if (fs::is_directory(skills_folder(project))) files.skills = testing::tree_snapshot(skills_folder(project));
    // The lease's own files, and the atomic writer's temporary files (which `leftovers` reports).
    std::erase_if(files.skills, [](const auto& item) {
        const std::string name = fs::path(item.first).filename().string();
        return name == ".plumewise-state.lock" || name == ".plumewise-recovery-required" ||
               name.starts_with(".plumewise-tmp-");
    });
    return files;
}

/// The writer lease's recovery markers that stand in the project.
inline std::vector<fs::path> recovery_markers(const fs::path& project) {
    std::vector<fs::path> markers;
    for (const fs::path& marker :
         {project / ".plumewise" / "recovery-required", skills_folder(project) / ".plumewise-recovery-required"}) {
        if (fs::exists(fs::symlink_status(marker))) markers.push_back(marker);
    }
    return markers;
}

/// Temporary files of the atomic writer and staging folders of an install, anywhere in the project.
inline std::vector<std::string> leftovers(const fs::path& project) {
    std::vector<std::string> found;
    for (const auto& [path, content] : testing::tree_snapshot(project)) {
        const std::string name = fs::path(path).filename().string();
        if (name.starts_with(".plumewise-tmp-") || name.starts_with(".plumewise-install-")) found.push_back(path);
    }
    return found;
}

/// Why the manifest or the lock does not read; empty when both do (or are absent).
inline std::string unreadable_files(const fs::path& project) {
    try {
        if (fs::exists(project / "skill-project.toml")) core::manifest::load_project_manifest(project / "skill-project.toml");
        if (fs::exists(project / "skills.lock")) core::lock::ProjectLock::load(project / "skills.lock");
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

/// The first reason why a later run could not trust the state: the manifest or the lock does not
/// read, or a locked skill's folder is there but does not match its recorded digest (a missing
/// one is only not installed yet). Empty when none.
inline std::string unreadable_state(const fs::path& project) {
    if (std::string reason = unreadable_files(project); !reason.empty()) return reason;
    if (!fs::exists(project / "skills.lock")) return "";
    try {
        for (const core::lock::ProjectLockedSkillEntry& entry : core::lock::ProjectLock::load(project / "skills.lock").skills) {
            const fs::path folder = skills_folder(project) / entry.id;
            if (!entry.resolved.checksum) return "no digest recorded for " + entry.id;
            if (!fs::exists(fs::symlink_status(folder))) continue;
            if (!fs::is_directory(folder) || !core::model::content_digest_matches(folder, *entry.resolved.checksum)) {
                return "the folder of " + entry.id + " does not match its locked digest";
            }
        }
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

/// Where `id` is recorded: in the manifest, in the lock, in the skills folder.
struct SkillRecords {
    bool declared = false;
    bool locked = false;
    bool placed = false;

    bool all() const { return declared && locked && placed; }
    bool none() const { return !declared && !locked && !placed; }
};

inline SkillRecords skill_records(const fs::path& project, const std::string& id) {
    const core::manifest::ProjectManifest manifest = core::manifest::load_project_manifest(project / "skill-project.toml");
    std::vector<core::lock::ProjectLockedSkillEntry> entries;
    if (fs::exists(project / "skills.lock")) entries = core::lock::ProjectLock::load(project / "skills.lock").skills;
    return {.declared = manifest.dependencies && manifest.dependencies->entries.contains(id),
            .locked = std::any_of(entries.begin(), entries.end(), [&](const auto& entry) { return entry.id == id; }),
            .placed = fs::exists(skills_folder(project) / id)};
}

}  // namespace plumewise::e2e
