#pragma once

// The managed gate that runs before every command that reads or changes skills: it records the
// command, loads the user's managed context for the current instant and allows, warns or refuses.
//
// Managed enrolment is not part of this build yet, so loading always finds the user not managed
// and the gate always allows; the verdicts for the other load results are already fixed here.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "plumewise/core/managed/managed_state.hpp"
#include "plumewise/core/time/utc_time.hpp"

namespace plumewise::core::managed {

/// The gate's verdict.
struct GateOutcome {
    enum class Kind { Allow, Warn, Refuse };
    Kind kind = Kind::Allow;
    std::string text;  ///< the warning or refusal; empty for Allow

    static GateOutcome allow() { return {}; }
    static GateOutcome warn(std::string text) { return {Kind::Warn, std::move(text)}; }
    static GateOutcome refuse(std::string text) { return {Kind::Refuse, std::move(text)}; }

    bool operator==(const GateOutcome&) const = default;
};

/// What loading the managed context found.
struct NotManaged {};
struct SettingsUnusable {
    std::string reason;
};
struct NoValidState {
    std::string reason;
    bool state_required = false;
};
struct LoadedState {
    bool expired = false;
    UtcTime expires_at;
    ManagedState state;
};
using ManagedLoad = std::variant<NotManaged, SettingsUnusable, NoValidState, LoadedState>;

class ManagedContext {
public:
    /// The user's managed settings, enrolment and accepted state at `now`.
    static ManagedLoad load(UtcTime now);
};

/// The verdict for a load result.
GateOutcome managed_gate_cli_error(const ManagedLoad& load);

/// A change to one installed skill, as the gate judges it.
/// One change of an installed skill as the gate sees it.
struct SkillChange {
    std::string skill_id;
    std::optional<std::string> content_digest;  ///< none for content that may change (editable)
    std::filesystem::path skill_dir;
    bool editable = false;
};

/// Returns when managed mode allows the change; otherwise throws ServiceError Validation with the
/// refusal. `context` is the caller's loaded managed context; without one it is loaded now.
/// The accepted state's own per-skill rules are not judged yet: a loaded state allows the change.
void managed_gate_check_change(const std::optional<ManagedLoad>& context, const SkillChange& change);

/// Remembers the name of the command being gated, for the records of refusals.
void set_gate_command_name(std::string_view name);
/// The last name stored; empty before the first gated command.
std::string gate_command_name();

}  // namespace plumewise::core::managed
