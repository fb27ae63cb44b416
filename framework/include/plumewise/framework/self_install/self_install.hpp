#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "plumewise/framework/platform/platform_dirs.hpp"

namespace plumewise::framework {

/// Releases published as GitHub releases of `repo` ("owner/name").
struct GithubReleaseSource {
    std::string repo;
    std::optional<std::string> api_base;

    bool operator==(const GithubReleaseSource&) const = default;
};

/// Releases served by a plain HTTP host.
struct HttpReleaseSource {
    std::string base_url;
    std::optional<std::string> latest_url;

    bool operator==(const HttpReleaseSource&) const = default;
};

/// How an application installs and updates itself. Handing it to the application builder adds
/// the `self` commands and the install doctor checks.
struct SelfInstallSettings {
    std::variant<GithubReleaseSource, HttpReleaseSource> source;
    std::string tag_prefix;
    std::string asset_template;  ///< must contain "{target}"
    std::optional<std::string> public_key;  ///< minisign key of the release checksums
    std::optional<std::string> publisher;
    bool shell_completions = false;
    bool apps_and_features = false;
    bool root_install_command = false;  ///< also register `install` at the top level
    bool update_notice = false;         ///< tell an interactive user about newer releases
};

/// The prefix of an application's own environment variables: its name upper-cased, with "-"
/// and "." made "_" ("PLUMEWISE" for plumewise).
std::string app_env_prefix(std::string_view app_name);

/// The rejection of a self-install setting, or none when the settings are usable.
std::optional<std::string> validate_self_install_options(const SelfInstallSettings& settings);

/// What the install state says about the running binary, for the update notice.
struct InstallStateLookup {
    enum class Outcome {
        Receipt,    ///< a self-managed install with its receipt
        NoReceipt,  ///< nothing recorded: the install method of the binary decides
        Failed,
    };
    Outcome outcome = Outcome::NoReceipt;
    std::optional<std::filesystem::path> cache_base_dir;  ///< holds the application's update-check folder
    std::string channel = "stable";                        ///< the release channel to look at
};

/// The outside world of the update notice: the environment, the install state of the running
/// binary, its package manager and the release lookup. The notice treats every failure as "no
/// notice". This base finds nothing: no install state and no package manager, so the notice
/// never looks releases up and touches no network.
class SelfInstallServices {
public:
    virtual ~SelfInstallServices() = default;

    /// The environment to consult, a variable set to an empty value counting as unset; none
    /// when it cannot be read.
    virtual std::optional<EnvironmentSnapshot> read_environment_strings() const;
    /// The install receipt and the state of the running binary.
    virtual InstallStateLookup load_install_state(const EnvironmentSnapshot& environment,
                                                  std::string_view app_name) const;
    /// The upgrade command of the package manager that installed the running binary, when one
    /// did and it has such a command.
    virtual std::optional<std::string> package_manager_upgrade_command(const EnvironmentSnapshot& environment,
                                                                       std::string_view app_name) const;
    /// The version of the newest release on `channel`, or none when the lookup fails; each
    /// connection and request gives up after `time_limit`.
    virtual std::optional<std::string> fetch_latest_version(const SelfInstallSettings& settings,
                                                            std::string_view channel,
                                                            const EnvironmentSnapshot& environment,
                                                            std::chrono::milliseconds time_limit) const;
};

}  // namespace plumewise::framework
