#pragma once

// What every `managed` command collects from the process before it does anything: settings,
// folders, the program's own path and whether a timer is wanted; and the input of an apply run
// made of it.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "plumewise/core/managed/apply_input.hpp"
#include "plumewise/core/managed/managed_run_utils.hpp"
#include "plumewise/core/managed/managed_settings.hpp"
#include "plumewise/foundation/platform/current_exe.hpp"
#include "plumewise/foundation/platform/platform_dirs.hpp"

namespace plumewise::cli::managed {

/// Everything the environment reads of the process, in one record, so that tests can hand in
/// each failure without touching the process.
struct ManagedPlatform {
    foundation::platform::EnvironmentSnapshot environment;
    std::optional<std::filesystem::path> home;
    const foundation::platform::CurrentExe* current_exe = nullptr;
    std::filesystem::path temp_dir;
    bool stdout_is_terminal = false;
    std::optional<core::managed::TimerKind> timer_kind;
    /// The skills folder of the project around the current folder; none outside a project.
    std::function<std::optional<std::filesystem::path>()> project_skills_dir;
    /// Starts `managed apply` of the program in the background.
    std::function<void(const std::filesystem::path& program)> start_background_apply;

    static ManagedPlatform current();
};

struct ManagedEnvironment {
    std::filesystem::path data_dir;
    core::managed::ManagedSettings settings;
    std::filesystem::path home;
    std::filesystem::path program;
    std::optional<core::managed::ManagedTimer> timer;  ///< none when switched off
    std::filesystem::path user_settings_dir;
    std::optional<std::filesystem::path> user_settings_path;
    std::optional<std::filesystem::path> project_skills_dir;
    bool interactive = false;
    core::managed::SessionHookProbe session_hook_probe;
    std::function<void()> background_apply;

    /// Collects the environment in a fixed order, failing with the first CliError: the settings
    /// (Service), the home folder and the program's path (Config), the data folder (Service).
    static ManagedEnvironment from_process(const ManagedPlatform& platform = ManagedPlatform::current());
};

/// The input of an apply run, the time taken now; `enroll` says whether the run enrols the user.
/// CliError Config when no managed source is configured, before anything is touched.
core::managed::ApplyInput require_managed_source(const ManagedEnvironment& environment, bool enroll);

/// Starts `<program> managed apply` detached from this process and returns at once; a start
/// that fails goes unreported.
void start_background_apply(const std::filesystem::path& program);

}  // namespace plumewise::cli::managed
