#pragma once

// Edits of one event list that touch only the program's own entries.

#include <string_view>

#include "plumewise/agents/sdk/hooks/hook_identity.hpp"

namespace plumewise::agents::sdk::hooks {

enum class ListEdit { NoneFound, Unchanged, Changed };

/// Keeps the first own entry where it stands, its `command` brought up to date, and removes the
/// later ones with the groups they empty. Appends nothing.
ListEdit settle_own_entries(PlainJson& list, const SessionHookSpec& row, const HookCommand& hook);

/// Removes every own entry of `id`, and the groups that leaves empty; whether any was removed.
bool remove_own_entries(PlainJson& list, const SessionHookSpec& row, std::string_view id);

}  // namespace plumewise::agents::sdk::hooks
