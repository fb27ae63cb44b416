/*
 * Builds the SelfInstallContext that describes the running program, its user and the folders it
 * may use. read_environment_strings collects the facts of this process, and context_from_facts
 * turns them into the context, so given facts can also describe a platform other than the build's.
 * locate_running_exe sits on top: it puts in the command words from the settings and reports an
 * executable that cannot be found as a self-install error.
 */
#include "plumewise/framework/self_install/install_context.hpp"

#include <unistd.h>

#include <system_error>

#include "plumewise/foundation/platform/account_home.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"
#include "plumewise/foundation/text/join.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::framework::self_install {

namespace fs = std::filesystem;

namespace {

// Names and values of any encoding are kept, made readable; none stops the program.
foundation::platform::EnvironmentSnapshot utf8_snapshot(const foundation::platform::EnvironmentSnapshot& raw) {
    foundation::platform::EnvironmentSnapshot snapshot{.platform = raw.platform, .variables = {}};
    for (const auto& [name, value] : raw.variables) {
        // Two names that become equal once their invalid bytes are replaced share one slot, and
        // the one visited last wins.
        snapshot.variables.insert_or_assign(foundation::text::to_utf8_lossy(name), foundation::text::to_utf8_lossy(value));
    }
    return snapshot;
}

// The environment variable takes precedence over the account's home folder, which may itself be
// missing.
std::optional<fs::path> home_of(const foundation::platform::EnvironmentSnapshot& environment, const std::optional<fs::path>& account) {
    const std::string_view variable = environment.platform == foundation::platform::Platform::Windows ? "USERPROFILE" : "HOME";
    if (auto home = environment.get(variable)) return fs::path(*home);
    return account;
}

}  // namespace

fs::path running_executable_path() {
    std::error_code error;
    // The kernel keeps this link to the program file itself, so it does not matter whether the
    // program was started through PATH or a symbolic link.
    fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error) throw std::system_error(error, "/proc/self/exe");
    return exe;
}

SelfInstallContext context_from_facts(std::string_view app_name, std::string_view app_version, ProcessFacts facts) {
    SelfInstallContext context;
    context.app_name = std::string(app_name);
    context.app_version = std::string(app_version);
    context.current_exe = std::move(facts.current_exe);
    // Must be set before home_dir, which home_of reads from the cleaned variables.
    context.environment = utf8_snapshot(facts.environment);
    context.home_dir = home_of(context.environment, facts.account_home);
    // A default without namespace words; locate_running_exe replaces it.
    context.self_command = context.app_name + " self";
    context.stdout_is_terminal = facts.stdout_is_terminal;
    context.running_as_superuser = facts.running_as_superuser && !context.is_windows();

    // The folder conventions fall back on the home folder, also when only the account names it.
    foundation::platform::EnvironmentSnapshot with_home = context.environment;
    // Only the copy is changed, so context.environment keeps showing what the process was given.
    // If HOME is unset and the account names /srv/app, the folder rules see HOME=/srv/app.
    if (context.home_dir && !context.is_windows()) with_home.variables.insert_or_assign("HOME", context.home_dir->native());
    const foundation::platform::PlatformDirs dirs(std::move(with_home));
    context.local_data_dir = dirs.data_dir();
    context.config_dir = dirs.config_dir();
    context.data_dir = context.is_windows() ? context.config_dir : context.local_data_dir;
    // Windows paths are joined as text: this build may not be the platform it describes.
    const std::string program_files = context.env("ProgramFiles").value_or("C:\\Program Files");
    // With ProgramFiles unset and the app name "tool", this gives C:\Program Files\tool\bin.
    context.system_bin_dir = context.is_windows() ? fs::path(program_files + "\\" + context.app_name + "\\bin")
                                                  : fs::path("/usr/local/bin");
    return context;
}

SelfInstallContext read_environment_strings(std::string_view app_name, std::string_view app_version) {
    // The superuser flag and the account home both go by the effective user, so they describe the
    // same account.
    ProcessFacts facts{.current_exe = running_executable_path(),
                       .environment = foundation::platform::EnvironmentSnapshot::current(),
                       .stdout_is_terminal = ::isatty(STDOUT_FILENO) == 1,
                       .running_as_superuser = ::geteuid() == 0,
                       .account_home = foundation::platform::account_home(::geteuid())};
    return context_from_facts(app_name, app_version, std::move(facts));
}

// The app name "tool" with the namespace "admin" gives "tool admin self".
std::string self_command_path(const SelfCommandSettings& settings) {
    std::vector<std::string> words{settings.app_name};
    words.insert(words.end(), settings.builtin_namespace.begin(), settings.builtin_namespace.end());
    words.emplace_back("self");
    return foundation::text::join(words, " ");
}

SelfInstallContext locate_running_exe(const SelfCommandSettings& settings) {
    SelfInstallContext context;
    try {
        context = read_environment_strings(settings.app_name, settings.app_version);
    } catch (const std::system_error& error) {
        throw running_exe_unknown(system_text(error.code()));
    }
    context.self_command = self_command_path(settings);
    if (settings.completion_command) {
        // The app name is left out here, unlike in self_command_path: the namespace "admin" gives
        // "admin completion".
        std::vector<std::string> completion = settings.builtin_namespace;
        completion.emplace_back("completion");
        context.completion_command = foundation::text::join(completion, " ");
    }
    return context;
}

}  // namespace plumewise::framework::self_install
