/*
 * Updates or removes the program's own hooks in one event list and leaves foreign entries alone.
 * Grouped lists are walked group by group and flat ones directly, with the same per-array edit for
 * both. That edit reports whether it dropped something, and the walk uses this to remove only
 * groups the edit itself emptied.
 */
#include "hook_list_edit.hpp"

#include <nlohmann/json.hpp>

namespace plumewise::agents::sdk::hooks {

namespace {

// One instance serves the whole list, so an own entry found in one group makes those in later
// groups duplicates.
struct Settling {
    const SessionHookSpec& row;
    const HookCommand& hook;
    bool found = false;
    bool changed = false;

    // Settles the own entries of one array of hook objects; whether it dropped any.
    bool settle(PlainJson& entries) {
        bool dropped = false;
        for (auto entry = entries.begin(); entry != entries.end();) {
            if (!is_ours(*entry, row.hook_identity, hook.id)) {
                ++entry;
            } else if (!found) {
                found = true;
                // An entry recognised by name may lack `command`; `[]` then creates it as null,
                // which differs from the wanted text and gets filled in. Other members, such as a
                // timeout, stay as they are.
                PlainJson& command = (*entry)["command"];
                if (command != hook.command) {
                    command = hook.command;
                    changed = true;
                }
                ++entry;
            } else {
                // `erase` returns the following entry, so the iterator must not be advanced again.
                entry = entries.erase(entry);
                dropped = changed = true;
            }
        }
        return dropped;
    }
};

// Applies `edit` to each group's `hooks` array, dropping a group whose array the edit emptied;
// a group that was empty before, or has no array, stays.
template <class Edit>
void edit_groups(PlainJson& list, Edit edit) {
    for (auto group = list.begin(); group != list.end();) {
        const auto inner = group->find("hooks");
        // The order matters: the edit runs first, and only then does `empty` show what it left.
        if (inner != group->end() && edit(*inner) && inner->empty()) {
            group = list.erase(group);
        } else {
            ++group;
        }
    }
}

bool remove_from(PlainJson& entries, const SessionHookSpec& row, std::string_view id) {
    bool removed = false;
    for (auto entry = entries.begin(); entry != entries.end();) {
        if (is_ours(*entry, row.hook_identity, id)) {
            entry = entries.erase(entry);
            removed = true;
        } else {
            ++entry;
        }
    }
    return removed;
}

}  // namespace

ListEdit settle_own_entries(PlainJson& list, const SessionHookSpec& row, const HookCommand& hook) {
    Settling settling{.row = row, .hook = hook};
    if (row.shape == HookShape::Grouped) {
        edit_groups(list, [&settling](PlainJson& entries) { return settling.settle(entries); });
    } else {
        settling.settle(list);
    }
    if (!settling.found) return ListEdit::NoneFound;
    return settling.changed ? ListEdit::Changed : ListEdit::Unchanged;
}

bool remove_own_entries(PlainJson& list, const SessionHookSpec& row, std::string_view id) {
    if (row.shape != HookShape::Grouped) return remove_from(list, row, id);
    bool removed = false;
    edit_groups(list, [&](PlainJson& entries) {
        // Stored before it is combined, so that an earlier success cannot short-circuit the
        // removal. Returning `removed` instead would also drop later groups that were empty from
        // the start.
        const bool here = remove_from(entries, row, id);
        removed = removed || here;
        return here;
    });
    return removed;
}

}  // namespace plumewise::agents::sdk::hooks
