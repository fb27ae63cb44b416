/*
 * Merges skill entries from three sources into one lock value: the current lock, the retained
 * version of it and the skills being placed. placed_lock_entry turns a selected item into the kind
 * of entry that applied_lock takes as `placed`. applied_lock first filters and updates the current
 * entries, then appends the placed ones, so an id placed again moves behind those that stay. The
 * result is returned to the caller; no lock file is written here.
 */
#include "project_apply/applied_lock.hpp"

#include <algorithm>

#include "plumewise/core/manifest/portable_paths.hpp"
#include "plumewise/foundation/containers/id_index.hpp"
#include "plumewise/foundation/containers/sort_unique.hpp"

namespace plumewise::core::project_apply {

namespace fs = std::filesystem;

namespace {

using EntryIndex = foundation::containers::IdIndex<lock::ProjectLockedSkillEntry>;

/// The first parent in byte order stands for all of them.
std::optional<std::string> parent_of(const std::vector<std::string>& required_by) {
    // Both callers pass a sorted list, which makes the front the smallest: {"b", "a"} arrives as
    // {"a", "b"} and gives "a".
    if (required_by.empty()) return std::nullopt;
    return required_by.front();
}

// The parent is taken after the union, as a retained parent may sort first. Placed {"c"} at depth
// 2 with retained {"a", "c"} at depth 1 gives {"a", "c"}, parent "a", depth 1; the other fields
// stay as placed.
void merge_retained(lock::ProjectLockedSkillEntry& placed, const lock::ProjectLockedSkillEntry& retained) {
    std::vector<std::string> parents = placed.required_by;
    parents.insert(parents.end(), retained.required_by.begin(), retained.required_by.end());
    placed.required_by = foundation::containers::sorted_unique(std::move(parents));
    placed.parent_skill = parent_of(placed.required_by);
    placed.depth = std::min(placed.depth, retained.depth);
}

/// Everything of `current` but its skill entries: only the entries that stay are copied, and a
/// warm install places every one of them again.
lock::ProjectLock without_skills(const lock::ProjectLock& current) {
    return {.metadata = current.metadata,
            .skills = {},
            .bundles = current.bundles,
            .overrides = current.overrides,
            .covered_roots = current.covered_roots};
}

}  // namespace

lock::ProjectLockedSkillEntry placed_lock_entry(const resolution::SelectedSkill& item, const fs::path& canonical_root,
                                                manifest::LenientCanonicalizer& canonicalize) {
    std::vector<std::string> required_by = foundation::containers::sorted_unique(item.required_by);
    // Copied out before the list is moved into the entry below.
    std::optional<std::string> parent = parent_of(required_by);
    return {
        .id = item.skill_id(),
        .name = item.skill_id(),
        .origin = manifest::relativize_local_origin_to_canonical_root(item.origin, canonical_root, canonicalize).origin,
        .resolved = item.resolved(),
        .dependencies = item.dependencies,
        .groups = item.groups,
        .depth = item.depth,
        .parent_skill = std::move(parent),
        .required_by = std::move(required_by),
    };
}

lock::ProjectLock applied_lock(const lock::ProjectLock* current, const std::optional<lock::ProjectLock>& retained,
                         std::vector<lock::ProjectLockedSkillEntry> placed, std::span<const std::string> removals,
                         std::span<const std::string> covered_roots) {
    // Without a retained lock the index is empty and each lookup below misses.
    const EntryIndex kept_ids(retained ? std::span<const lock::ProjectLockedSkillEntry>(retained->skills)
                                       : std::span<const lock::ProjectLockedSkillEntry>());
    lock::ProjectLock lock = current != nullptr ? without_skills(*current) : lock::ProjectLock::create();
    if (current != nullptr) {
        // Used only in this block, before the last loop moves the entries out of `placed`.
        const EntryIndex placed_ids(placed);
        const auto superseded = [&](const lock::ProjectLockedSkillEntry& entry) {
            return std::find(removals.begin(), removals.end(), entry.id) != removals.end() ||
                   placed_ids.find(entry.id) != nullptr;
        };
        lock.skills.reserve(current->skills.size() + placed.size());
        for (const lock::ProjectLockedSkillEntry& entry : current->skills) {
            // Tested before the retained lookup: a placed id is merged with its retained entry
            // further down, and pushing it here too would list it twice.
            if (superseded(entry)) continue;
            const lock::ProjectLockedSkillEntry* update = kept_ids.find(entry.id);
            lock.skills.push_back(update != nullptr ? *update : entry);
        }
    }

    for (lock::ProjectLockedSkillEntry& entry : placed) {
        if (const lock::ProjectLockedSkillEntry* update = kept_ids.find(entry.id)) merge_retained(entry, *update);
        lock.skills.push_back(std::move(entry));
    }
    // These follow the roots that without_skills carried over from the current lock.
    lock.covered_roots.insert(lock.covered_roots.end(), covered_roots.begin(), covered_roots.end());
    return lock;
}

}  // namespace plumewise::core::project_apply
