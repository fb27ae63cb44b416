#pragma once

// Hooks that an administrator configured for every user of the machine: managed mode installs
// no user-level hook for an agent whose administrator-level file already holds it.

#include <string>
#include <string_view>

#include "plumewise/agents/sdk/hooks/hook_identity.hpp"
#include "plumewise/agents/sdk/hooks/session_hook_table.hpp"

namespace plumewise::agents::sdk::hooks {

/// Whether the agent's administrator-level file on the chosen platform holds an own entry of
/// `id`. Read only; never fails: a missing, unreadable or malformed file, an invalid id or an
/// agent without such a file all answer false. TOML files are read into the same structure.
bool hook_present_at_admin_level(std::string_view agent, std::string_view id,
                                 const AdminFiles& admin = AdminFiles::current());

/// The entry an administrator adds to a grouped row's TOML file, the structure the query reads:
/// `[[hooks.<event>]]` with the matcher, then `[[hooks.<event>.hooks]]` with type, command and
/// the row's timeout.
std::string admin_toml_entry(const SessionHookSpec& row, const HookCommand& hook);

}  // namespace plumewise::agents::sdk::hooks
