#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace plumewise::foundation::platform {

/// The folder conventions a program follows; Linux stands for every system that follows the
/// XDG base directories.
enum class Platform { Linux, MacOs, Windows };

/// The environment variables and platform that the folder lookups read, taken once, so that
/// tests can hand in an environment of their own.
struct EnvironmentSnapshot {
    Platform platform = Platform::Linux;
    std::map<std::string, std::string> variables;

    /// This process's environment on the platform it was built for.
    static EnvironmentSnapshot current();

    /// The variable's value when it is set and not empty.
    std::optional<std::string> get(std::string_view name) const;
};

/// The per-user folders of the platform. Each lookup is a pure function of the snapshot and
/// gives none when the environment names no such folder.
class PlatformDirs {
public:
    explicit PlatformDirs(EnvironmentSnapshot environment) : environment_(std::move(environment)) {}
    static PlatformDirs current() { return PlatformDirs(EnvironmentSnapshot::current()); }

    /// Where applications keep per-user configuration: the roaming application-data folder on
    /// Windows, ~/Library/Application Support on macOS, the XDG configuration folder elsewhere.
    std::optional<std::filesystem::path> config_dir() const;

    /// Where applications keep per-user caches: the local application-data folder on Windows,
    /// ~/Library/Caches on macOS, the XDG cache folder elsewhere.
    std::optional<std::filesystem::path> cache_dir() const;

    /// Where applications keep per-user local data: the local application-data folder on Windows,
    /// ~/Library/Application Support on macOS, the XDG data folder (~/.local/share) elsewhere.
    std::optional<std::filesystem::path> data_dir() const;

private:
    /// Where one kind of per-user folder sits on each platform.
    struct FolderConvention {
        std::string_view windows_variable;
        std::string_view macos_library_folder;  ///< below ~/Library
        std::string_view xdg_variable;
        std::string_view xdg_home_folder;  ///< below the home folder when the XDG variable is unset
    };
    std::optional<std::filesystem::path> per_user_dir(const FolderConvention& convention) const;

    /// An absolute path from the variable `name`, in the path style of the platform.
    std::optional<std::filesystem::path> absolute_variable(std::string_view name) const;

    EnvironmentSnapshot environment_;
};

}  // namespace plumewise::foundation::platform
