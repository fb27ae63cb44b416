/*
 * Decides from a ManagedLoad whether a command may go on, goes on with a warning or is refused,
 * and keeps one process-wide command name behind a mutex.
 */
#include "plumewise/core/managed/managed_gate.hpp"

#include <mutex>

namespace plumewise::core::managed {

namespace {

std::mutex g_command_name_mutex;
std::string g_command_name;

// One overload per kind of load; std::visit won't compile if a kind has none. `state_required`
// matters only when there is no valid state: an expired one warns either way.
struct Verdict {
    GateOutcome operator()(const NotManaged&) const { return GateOutcome::allow(); }
    GateOutcome operator()(const SettingsUnusable& load) const {
        return GateOutcome::refuse("the managed settings can't be used: " + load.reason);
    }
    GateOutcome operator()(const NoValidState& load) const {
        if (load.state_required) {
            return GateOutcome::refuse("a valid managed state is required to read or change skills: " + load.reason);
        }
        return GateOutcome::warn("no valid managed state: " + load.reason);
    }
    GateOutcome operator()(const LoadedState& load) const {
        if (!load.expired) return GateOutcome::allow();
        return GateOutcome::warn("the managed state expired at " + time::format_utc_display(load.expires_at) +
                                 "; skills can't be added or changed until `plumewise managed apply` gets a newer one");
    }
};

}  // namespace

GateOutcome managed_gate_cli_error(const ManagedLoad& load) { return std::visit(Verdict{}, load); }

void set_gate_command_name(std::string_view name) {
    const std::lock_guard lock(g_command_name_mutex);
    g_command_name.assign(name);
}

// Returns a copy made under the lock, so a later set_gate_command_name can't change the text in
// the caller's hands.
std::string gate_command_name() {
    const std::lock_guard lock(g_command_name_mutex);
    return g_command_name;
}

}  // namespace plumewise::core::managed
