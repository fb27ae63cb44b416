#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "plumewise/foundation/platform/platform_dirs.hpp"
#include "plumewise/framework/self_install/install_context.hpp"

namespace plumewise::framework::self_install {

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
        SelfManaged,     ///< installed by the `self` commands; `channel` is its receipt's
        PackageManaged,  ///< a package manager's; `upgrade_command` when it has one
        Unknown,         ///< anything else: no notice
    };
    Outcome outcome = Outcome::Unknown;
    std::string channel = "stable";
    std::optional<std::string> upgrade_command;
    std::optional<std::filesystem::path> cache_base_dir;  ///< holds the application's folder of the update check
};

/// The outside world of the update notice: the running binary's context, its install state and
/// the release lookup. The notice treats every failure as "no notice"; tests replace single
/// operations.
class SelfInstallServices {
public:
    virtual ~SelfInstallServices() = default;

    /// The context of the running binary; none when the running executable cannot be located.
    virtual std::optional<self_install::SelfInstallContext> install_context(std::string_view app_name,
                                                                            std::string_view app_version) const;
    /// How the running binary was installed, from its receipt or its package manager's folders.
    virtual InstallStateLookup load_install_state(const self_install::SelfInstallContext& context) const;
    /// The version of the newest release on `channel` (a channel that does not read selects
    /// stable releases), or none when the lookup fails; connecting and the whole request each give
    /// up after `time_limit`.
    virtual std::optional<std::string> fetch_latest_version(const SelfInstallSettings& settings,
                                                            std::string_view channel,
                                                            const self_install::SelfInstallContext& context,
                                                            std::chrono::milliseconds time_limit) const;
};

}  // namespace plumewise::framework::self_install
