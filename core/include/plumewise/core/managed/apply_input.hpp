#pragma once

// What one managed apply run works from, gathered by the managed commands before the run. The
// clock, randomness and the credential deadline come in here, so tests can fix them.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "plumewise/core/managed/agent_folder_table.hpp"
#include "plumewise/core/managed/managed_client.hpp"
#include "plumewise/core/managed/managed_run_utils.hpp"
#include "plumewise/core/managed/managed_settings.hpp"
#include "plumewise/core/managed/session_hook_services.hpp"
#include "plumewise/core/managed/managed_timer.hpp"
#include "plumewise/core/managed/timer_runner.hpp"
#include "plumewise/core/time/utc_time.hpp"
#include "plumewise/foundation/platform/random_uuid.hpp"

namespace plumewise::core::managed {

/// What installing the per-user timer needs; absent when the user switched the timer off.
struct ManagedTimer {
    std::filesystem::path home;
    std::string program;  ///< the running program's path as text, invalid characters replaced
    std::string user;
    TimerKind kind = TimerKind::Systemd;
    TimerCommandRunner run_command;
    std::function<bool(TimerKind)> machine_timer_present;
};

/// How long the credential command may run.
inline constexpr std::chrono::milliseconds kCredentialDeadline{30'000};

struct ApplyInput {
    std::filesystem::path data_dir;
    ManagedSource source;
    std::vector<PinnedKey> keys;
    std::optional<std::vector<std::string>> credential_command;
    bool required = false;
    bool required_by_system = false;
    bool source_from_system = false;
    std::optional<std::vector<std::string>> targets;
    std::vector<std::filesystem::path> settings_files;
    std::filesystem::path home;
    std::optional<std::filesystem::path> project_skills_dir;
    time::UtcTime now;  ///< taken once, when the input is built
    bool interactive = false;
    std::filesystem::path user_settings_dir;  ///< the credential command's working folder
    SessionHookProbe session_hook_probe;
    AgentFolderTable agent_folders;
    SessionHookServices session_hooks;
    std::optional<ManagedTimer> timer;
    bool enroll = false;

    /// `count` random letters and digits, for temporary names and identifiers.
    std::function<std::string(std::size_t count)> random_letters_and_digits;
    std::chrono::milliseconds credential_deadline = kCredentialDeadline;
    /// Sets up https for the run; a builder that throws leaves the run without it.
    ManagedClientBuilder build_clients = build_managed_clients;
    /// Fresh UUIDs, for identifiers and temporary names.
    std::function<foundation::platform::Uuid()> new_uuid = foundation::platform::random_uuid;
    /// Makes a directory link at `link` to `target`; none makes a symbolic link. A maker that
    /// refuses (gives an error) makes the placement copy instead.
    std::function<std::error_code(const std::filesystem::path& target, const std::filesystem::path& link)> make_dir_link;
    /// The renames of a placement; none renames. Tests fail one here.
    std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
};

}  // namespace plumewise::core::managed
