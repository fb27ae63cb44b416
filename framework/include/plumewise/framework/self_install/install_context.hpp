#pragma once

// The picture of the machine that every `self` command, doctor check and update notice starts
// from. Plain data: the probes read nothing live but the file system, so every rule of every
// platform runs against a hand-built context.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/foundation/platform/platform_dirs.hpp"

namespace plumewise::framework::self_install {

struct SelfInstallContext {
    std::string app_name;
    std::string app_version;
    std::filesystem::path current_exe;
    std::string user_environment_key = "Environment";
    std::string uninstall_key_root = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    /// The command words that hints tell the user to run ("plumewise cli self").
    std::string self_command;
    std::optional<std::filesystem::path> home_dir;
    std::optional<std::filesystem::path> local_data_dir;  ///< holds the receipt
    std::optional<std::filesystem::path> config_dir;
    std::optional<std::filesystem::path> data_dir;
    /// Where `--system` installs: /usr/local/bin, or <ProgramFiles>\<app>\bin on Windows.
    std::filesystem::path system_bin_dir;
    /// The command words of the shell-completion command, when the application keeps it.
    std::optional<std::string> completion_command;
    /// Every variable at construction, names and values made UTF-8; its platform is the
    /// context's platform.
    foundation::platform::EnvironmentSnapshot environment;
    bool stdout_is_terminal = false;
    bool running_as_superuser = false;

    foundation::platform::Platform platform() const { return environment.platform; }
    bool is_windows() const { return environment.platform == foundation::platform::Platform::Windows; }
    /// A variable of the snapshot; an empty value counts as unset.
    std::optional<std::string> env(std::string_view name) const { return environment.get(name); }
};

/// What the system says about this process, gathered before the context is made of it.
struct ProcessFacts {
    std::filesystem::path current_exe;
    foundation::platform::EnvironmentSnapshot environment;  ///< as read; values of any encoding
    bool stdout_is_terminal = false;
    bool running_as_superuser = false;
    std::optional<std::filesystem::path> account_home;  ///< the user database's home folder
};

/// The context of `facts`: home from HOME, else the account's home; the data folders and the
/// configuration folder by the platform's folder conventions.
SelfInstallContext context_from_facts(std::string_view app_name, std::string_view app_version, ProcessFacts facts);

/// The path of the running executable as the system reports it. Throws std::system_error.
std::filesystem::path running_executable_path();

/// The context of this process. Throws std::system_error when the running executable's path
/// cannot be obtained.
SelfInstallContext read_environment_strings(std::string_view app_name, std::string_view app_version);

/// What the `self` commands know of their application.
struct SelfCommandSettings {
    std::string app_name;
    std::string app_version;
    std::vector<std::string> builtin_namespace;  ///< {"cli"} for plumewise
    bool completion_command = false;             ///< the application keeps its completion built-in
};

/// The words that name the `self` group ("plumewise cli self").
std::string self_command_path(const SelfCommandSettings& settings);

/// The context of one `self` command, with the command path of the `self` group and the
/// completion command's words. Throws AppError "SI006: cannot locate the running
/// executable: <error>".
SelfInstallContext locate_running_exe(const SelfCommandSettings& settings);

}  // namespace plumewise::framework::self_install
