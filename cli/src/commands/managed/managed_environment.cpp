/*
 * Collects what the managed commands need to know about the process and shapes it into the input
 * of an apply. ManagedPlatform::current reads the real system, and from_process derives the
 * settings, paths, timer and callbacks from such a platform, so a caller can pass a different one.
 * require_managed_source then copies the environment into an ApplyInput, and fails if no source is
 * set. start_background_apply reaches the environment as a callback and starts a separate process
 * that does the apply.
 */
#include "commands/managed/managed_environment.hpp"

#include <unistd.h>

#include <system_error>
#include <vector>

#include "plumewise/agents/sdk/hooks/admin_hooks.hpp"
#include "plumewise/agents/sdk/hooks/managed_hooks.hpp"
#include "plumewise/agents/sdk/catalog/managed_agent_folders.hpp"
#include "plumewise/cli/config/service_configuration.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/core/managed/managed_store.hpp"
#include "plumewise/core/managed/timer_runner.hpp"
#include "plumewise/foundation/files/random_name.hpp"
#include "plumewise/foundation/files/temp_folder.hpp"
#include "plumewise/foundation/platform/account_home.hpp"
#include "plumewise/foundation/process/detached_start.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::cli::managed {

namespace fs = std::filesystem;
namespace mm = core::managed;

namespace {

// A CliError, such as the one for a folder outside a project, becomes "no project folder", so
// managed commands also work there. Other exceptions pass through.
std::optional<fs::path> project_skills_dir_here() {
    try {
        return config::resolve_scope_skills_directory(false);
    } catch (const json_boundary::CliError&) {
        return std::nullopt;
    }
}

// Turns the system error into a Config error that carries just the system's message.
fs::path program_path(const foundation::platform::CurrentExe& exe) {
    try {
        return exe.path();
    } catch (const std::system_error& error) {
        throw json_boundary::CliError::config("can't find this executable: " + error.code().message());
    }
}

// None when PLUMEWISE_MANAGED_TIMER says "off" in any case or the platform has no scheduler.
std::optional<mm::ManagedTimer> timer_part(const ManagedPlatform& platform, const fs::path& home, const fs::path& program) {
    const foundation::platform::EnvironmentSnapshot& environment = platform.environment;
    const std::optional<std::string> setting = environment.get("PLUMEWISE_MANAGED_TIMER");
    // "off", "Off" and "OFF" all disable the timer; any other value leaves the decision to the
    // platform.
    if (setting && foundation::text::equals_ascii_lower(*setting, "off")) return std::nullopt;
    if (!platform.timer_kind) return std::nullopt;
    // USERNAME is asked before USER, and the literal "user" stands in when neither is set.
    const std::string user = environment.get("USERNAME").value_or(environment.get("USER").value_or("user"));
    // The system command and the machine timer check are passed as callables, so the timer code
    // can be given others in their place.
    return mm::ManagedTimer{.home = home,
                            .program = foundation::text::to_utf8_lossy(program.string()),
                            .user = user,
                            .kind = *platform.timer_kind,
                            .run_command = [](const std::vector<std::string>& args) { return mm::run_system_command(args); },
                            .machine_timer_present = [](mm::TimerKind kind) { return mm::machine_timer_present(kind); }};
}

}  // namespace

ManagedPlatform ManagedPlatform::current() {
    ManagedPlatform platform{.environment = foundation::platform::EnvironmentSnapshot::current()};
    const std::optional<std::string> home = platform.environment.get("HOME");
    // HOME wins over the account database, so a process started with another HOME works on that
    // folder. The result can still be empty; from_process refuses that case.
    platform.home = home ? std::optional<fs::path>(*home) : foundation::platform::account_home(::getuid());
    platform.current_exe = &foundation::platform::system_current_exe();
    std::error_code error;
    platform.temp_dir = foundation::files::system_temp_folder(error);
    // The error code form doesn't throw, so a temporary folder that can't be found falls back to a
    // fixed path instead of ending the command.
    if (error) platform.temp_dir = "/tmp";
    platform.stdout_is_terminal = ::isatty(STDOUT_FILENO) == 1;
    platform.timer_kind = mm::platform_timer_kind();
    // Stored as a function and not called yet: the project is looked up when from_process runs.
    platform.project_skills_dir = project_skills_dir_here;
    // The namespace is needed, since inside this member function the plain name would find the
    // data member of ManagedPlatform.
    platform.start_background_apply = managed::start_background_apply;
    return platform;
}

// The order of the checks decides which error the user sees: settings first, then the home folder,
// then the program path. `current_exe` must point to a live object, because it is dereferenced
// without a test.
ManagedEnvironment ManagedEnvironment::from_process(const ManagedPlatform& platform) {
    mm::ManagedResult<mm::ManagedSettings> settings = mm::ManagedSettings::load(platform.environment);
    if (!settings.ok()) throw mm::managed_error_to_service_error(settings.error());
    if (!platform.home) throw json_boundary::CliError::config("can't determine the home folder");
    // The value may be moved out here because the failed case has already thrown.
    ManagedEnvironment environment{.settings = std::move(settings).value(), .home = *platform.home};
    environment.program = program_path(*platform.current_exe);
    // Needs the home and program set above, as the timer keeps its own copies of both.
    environment.timer = timer_part(platform, environment.home, environment.program);
    environment.data_dir = mm::user_data_folder(platform.environment);

    environment.user_settings_path = mm::user_managed_toml_path(platform.environment);
    // A path such as "managed.toml" has an empty parent, which names no folder; it is treated like
    // a missing path, and the temporary folder is used.
    const bool has_folder = environment.user_settings_path && !environment.user_settings_path->parent_path().empty();
    environment.user_settings_dir = has_folder ? environment.user_settings_path->parent_path() : platform.temp_dir;
    // An empty function counts as no project folder, so a platform may leave it unset.
    environment.project_skills_dir = platform.project_skills_dir ? platform.project_skills_dir() : std::nullopt;

    environment.interactive = platform.stdout_is_terminal;
    environment.session_hook_probe = {.program = environment.program,
                                      .check = [](std::string_view agent, std::string_view id) {
                                          return agents::sdk::hooks::hook_present_at_admin_level(agent, id);
                                      }};
    // Captures copies of the function and the path, not the platform or the environment, so the
    // callback stays valid after both are gone. With no start function it does nothing.
    environment.background_apply = [start = platform.start_background_apply, program = environment.program] {
        if (start) start(program);
    };
    return environment;
}

// `enroll` goes into the input unchanged; the callers decide it, with true for an enrolment and
// the origin of the source for a plain apply.
mm::ApplyInput require_managed_source(const ManagedEnvironment& environment, bool enroll) {
    const mm::ManagedSettings& settings = environment.settings;
    // Has to come before the input is built, which dereferences the source.
    if (!settings.source) {
        throw json_boundary::CliError::config("no managed source is configured; set `source` and `[[keys]]` in the system or user managed.toml");
    }
    // The time is taken here, so one input carries a single moment for the whole run. The agent
    // folders and session hook services come from the agents library and are handed over as data,
    // along with the source of random names.
    return mm::ApplyInput{.data_dir = environment.data_dir,
                          .source = *settings.source,
                          .keys = settings.keys,
                          .credential_command = settings.credential_command,
                          .required = settings.required,
                          .required_by_system = settings.required_by_system,
                          .source_from_system = settings.source_from_system,
                          .targets = settings.targets,
                          .settings_files = settings.files,
                          .home = environment.home,
                          .project_skills_dir = environment.project_skills_dir,
                          .now = core::time::utc_now(),
                          .interactive = environment.interactive,
                          .user_settings_dir = environment.user_settings_dir,
                          .session_hook_probe = environment.session_hook_probe,
                          .agent_folders = agents::sdk::catalog::managed_agent_folder_table(),
                          .session_hooks = agents::sdk::hooks::managed_session_hook_services(),
                          .timer = environment.timer,
                          .enroll = enroll,
                          .random_letters_and_digits = foundation::files::random_letters_and_digits};
}

void start_background_apply(const fs::path& program) {
    try {
        // Starts plain `managed apply` without --hook, so the new process applies directly and
        // doesn't take the hook path again. The arguments are a list, so a program path with
        // spaces stays one argument.
        foundation::process::start_detached({program.string(), "managed", "apply"});
    } catch (const std::exception&) {
        // Not reported: the hook that starts it must never fail the agent's session start.
    }
}

}  // namespace plumewise::cli::managed
