/*
 * Puts the locked commit back on freshly resolved skills whose commit is the only thing that
 * differs from the lock. The locked_contents overloads bring a project or global lock into one map
 * keyed by skill id, and keep_locked_commits_of_unmoved_content edits the selection in place
 * against it.
 */
#include "project_apply/unmoved_content.hpp"

#include "plumewise/core/model/origin_equivalence.hpp"
#include "plumewise/foundation/containers/sort_unique.hpp"

namespace plumewise::core::project_apply {

namespace {

using foundation::containers::sorted_unique;

// An entry locked without a commit takes the one now known, which can restore it from a clean cache.
bool same_bytes_elsewhere(const lock::Resolved& locked, const lock::Resolved& resolved) {
    // The checksum must be present, since two absent ones would compare equal and prove nothing.
    // Same checksum and version with commits a and b gives true; with a on both sides it gives
    // false, as nothing needs changing.
    return locked.checksum && locked.checksum == resolved.checksum && locked.version == resolved.version &&
           locked.commit_hash && resolved.commit_hash && locked.commit_hash != resolved.commit_hash;
}

}  // namespace

LockedContents locked_contents(const lock::ProjectLock& lock, const std::filesystem::path& project_root) {
    LockedContents contents;
    for (const lock::ProjectLockedSkillEntry& entry : lock.skills) {
        // Should an id appear twice in the lock, the later entry wins.
        contents.insert_or_assign(entry.id, LockedContent{.origin = model::normalize_local_origin_path(entry.origin, project_root),
                                                          .resolved = entry.resolved,
                                                          .dependencies = entry.dependencies});
    }
    return contents;
}

LockedContents locked_contents(const lock::GlobalLock& lock) {
    LockedContents contents;
    for (const lock::GlobalLockedSkillEntry& entry : lock.skills) {
        contents.insert_or_assign(
            entry.id, LockedContent{.origin = entry.origin, .resolved = entry.resolved, .dependencies = entry.dependencies});
    }
    return contents;
}

void keep_locked_commits_of_unmoved_content(std::vector<resolution::SelectedSkill>& selected, const LockedContents& locked) {
    for (resolution::SelectedSkill& skill : selected) {
        const auto entry = locked.find(skill.skill_id());
        // A skill the lock does not know keeps its resolved commit.
        if (entry == locked.end()) continue;
        const LockedContent& content = entry->second;
        lock::Resolved& resolved = skill.installed.fetched.resolved;
        // Dependencies are compared as sets: [b, a, a] equals [a, b].
        if (content.origin == skill.origin && same_bytes_elsewhere(content.resolved, resolved) &&
            sorted_unique(content.dependencies) == sorted_unique(skill.dependencies)) {
            resolved.commit_hash = content.resolved.commit_hash;
        }
    }
}

}  // namespace plumewise::core::project_apply
