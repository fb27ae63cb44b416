/*
 * Builds the rows of the global skill listing by setting the lock's entries against the installed
 * skills. Each identifier found in either gets one row, in byte order, with its owners, its
 * presence flags and a reconciliation state. Owners and entry lookups are worked out once for the
 * whole lock, and the folders to hash are handed to the digests together before the row loop
 * starts. Within the loop a managed status, where there is one, takes the place of the state
 * worked out from the lock.
 */
#include <map>
#include <string_view>

#include "skill_listing/list_row_parts.hpp"
#include "plumewise/core/lock/root_closure.hpp"

namespace plumewise::core::skill_listing {

namespace {

namespace fs = std::filesystem;
using core::lock::GlobalLock;
using core::lock::GlobalLockedSkillEntry;
using State = ReconciliationState;

// The owners of every locked skill: the user's direct choice, the other covered roots that reach
// it, and the entries that list it as a dependency.
std::map<std::string, std::set<std::string>> global_owners(const GlobalLock& lock) {
    // If the covered root app needs lib, app gets "direct:global" and lib gets "global-root:app";
    // when app's own entry lists lib, lib also gets "required-by:app". The sets drop repeats and
    // keep the labels sorted.
    std::map<std::string, std::set<std::string>> owners;
    const core::lock::DependencyLists lists = core::lock::global_dependency_lists(lock);
    for (const std::string& root : lock.covered_roots) {
        owners[root].insert("direct:global");
        for (const std::string& id : core::lock::dependency_closure(lists, std::span(&root, 1))) {
            if (id != root) owners[id].insert("global-root:" + root);
        }
    }
    for (const GlobalLockedSkillEntry& entry : lock.skills) {
        for (const std::string& dependency : entry.dependencies) owners[dependency].insert("required-by:" + entry.id);
    }
    return owners;
}

// The first rule that applies decides, so a deselected skill is Excluded even when its content is
// missing, and a version difference is reported without hashing the folder. The checksum is
// compared only once the versions agree.
State global_state(const ListRow& row, const GlobalLockedSkillEntry* locked, const core::model::SkillDefinition* installed,
                   bool selected, const std::string& folder, core::model::FolderDigests& digests) {
    if (!locked) return row.installed ? State::Extraneous : State::Ok;
    if (!selected) return State::Excluded;
    if (!installed) return State::MissingContent;
    if (installed->version != locked->resolved.version) return State::RevisionMismatch;
    return integrity_check(row.mutable_content, locked->resolved.checksum, folder, digests);
}

// The lock's entries by identifier, the first of an identifier standing for it.
std::map<std::string_view, const GlobalLockedSkillEntry*> first_entries(const GlobalLock& lock) {
    std::map<std::string_view, const GlobalLockedSkillEntry*> entries;
    // emplace leaves an existing key alone, which is what lets the first entry stand. Keys and
    // pointers refer into the lock, so it must outlive the map.
    for (const GlobalLockedSkillEntry& entry : lock.skills) entries.emplace(entry.id, &entry);
    return entries;
}

// The installed folders whose lock entry records a current-form digest.
std::vector<std::string> folders_to_digest(const GlobalLock& lock, const ListContext& context) {
    std::vector<std::string> folders;
    for (const GlobalLockedSkillEntry& entry : lock.skills) {
        if (context.installed.contains(entry.id) &&
            checks_current_digest(entry.origin.is_editable_local(), entry.resolved.checksum)) {
            folders.push_back(installed_folder(context, entry.id));
        }
    }
    return folders;
}

}  // namespace

ListOutcome build_global_list_rows(const GlobalLock& lock, const std::set<std::string, std::less<>>& selected,
                                   const ListContext& context, core::model::FolderDigests& digests) {
    std::set<std::string> ids;
    // The set merges both sources, so a skill both locked and installed still gets one row.
    for (const GlobalLockedSkillEntry& entry : lock.skills) ids.insert(entry.id);
    for (const auto& [id, skill] : context.installed) ids.emplace(id);
    const std::map<std::string, std::set<std::string>> owners = global_owners(lock);
    const std::map<std::string_view, const GlobalLockedSkillEntry*> entries = first_entries(lock);
    const std::vector<std::string> ahead = folders_to_digest(lock, context);
    digests.compute_current_ahead({ahead.begin(), ahead.end()});

    ListOutcome outcome;
    for (const std::string& id : ids) {
        const auto entry = entries.find(id);
        const GlobalLockedSkillEntry* locked = entry == entries.end() ? nullptr : entry->second;
        const auto found = context.installed.find(id);
        const core::model::SkillDefinition* installed = found == context.installed.end() ? nullptr : found->second;

        std::optional<LockedFacts> facts;
        if (locked) facts.emplace(LockedFacts{locked->name, locked->origin, locked->resolved});
        ListRow row = base_row(id, installed, facts);
        // A dependency may be named by an entry without having one itself. Such a skill, when
        // installed, gets no owners here and counts as extraneous.
        if (const auto owned = owners.find(id); locked && owned != owners.end()) {
            row.owners.assign(owned->second.begin(), owned->second.end());
        }
        row.in_lock = locked != nullptr;
        row.missing_from_folder = locked && !installed;
        row.missing_from_lock = installed && !locked;
        row.extraneous = installed && !locked;
        if (locked) {
            row.desired_constraint = row.source_path;
            row.groups = locked->groups;
        }

        const std::string folder = installed_folder(context, id);
        // Asked only for installed skills; without a managed status the lock's rules decide.
        const std::optional<State> managed =
            installed ? managed_list_status(context.managed, folder, row.mutable_content, digests) : std::nullopt;
        row.reconciliation =
            managed ? *managed : global_state(row, locked, installed, selected.contains(id), folder, digests);
        // Passes true for every row, deselected ones included, where the project listing passes it
        // only for selected or managed rows.
        note_problem(context, row, true, folder, digests, outcome.problems);
        outcome.rows.push_back(std::move(row));
    }
    return outcome;
}

}  // namespace plumewise::core::skill_listing
