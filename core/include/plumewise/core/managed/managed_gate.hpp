#pragma once

// The managed gate that runs before every command that reads or changes skills: it records the
// command, loads the user's managed context for the current instant and allows, warns or refuses.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "plumewise/core/managed/managed_settings.hpp"
#include "plumewise/core/managed/managed_state.hpp"
#include "plumewise/core/time/utc_time.hpp"
#include "plumewise/foundation/platform/platform_dirs.hpp"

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
    bool expired = false;  ///< the load's time is at or after expires_at
    time::UtcTime expires_at;
    ManagedState state;
    ManagedSource source;
};
using ManagedLoad = std::variant<NotManaged, SettingsUnusable, NoValidState, LoadedState>;
/// A loaded context shared by everything one command changes, never copied: a state may be 8 MiB.
using SharedManagedLoad = std::shared_ptr<const ManagedLoad>;

class ManagedContext {
public:
    /// The user's managed settings, enrolment and accepted state at `now`. Never throws: every
    /// problem is one of the load kinds.
    static ManagedLoad load(time::UtcTime now);
    /// The same for the folders and settings of `environment`.
    static ManagedLoad load(const foundation::platform::EnvironmentSnapshot& environment, time::UtcTime now);
};

/// The state in `state.dsse` below `data_dir`, verified with `settings`, the enrolment's
/// acceptance record and `now`; else the problem: "no state has been accepted yet" when the file
/// can't be read, the verification error's display otherwise.
std::variant<ManagedState, std::string> load_accepted_state(const std::filesystem::path& data_dir,
                                                            const ManagedSettings& settings,
                                                            const AcceptanceRecord& acceptance, time::UtcTime now);

/// The verdict for a load result.
GateOutcome managed_gate_cli_error(const ManagedLoad& load);

/// One change of an installed skill as the gate sees it.
struct SkillChange {
    std::string skill_id;
    std::optional<std::string> content_digest;  ///< none: digested from `skill_dir`
    std::filesystem::path skill_dir;            ///< empty when the change has no folder
    bool editable = false;                      ///< a local folder installed as a live link
};

/// Returns when managed mode allows the change; otherwise throws ServiceError Validation with the
/// refusal. `context` is the caller's loaded context, and then nothing is recorded; without one
/// the user's context is loaded now and a refusal is kept for the next managed report.
void managed_gate_check_change(const SharedManagedLoad& context, const SkillChange& change);

/// Remembers the name of the command being gated, for the records of refusals.
void set_gate_command_name(std::string_view name);
/// The last name stored; empty before the first gated command.
std::string gate_command_name();

}  // namespace plumewise::core::managed
