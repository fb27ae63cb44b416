#pragma once

// Where a release comes from for one run, and what the user asks for.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "plumewise/framework/self_install/install_context.hpp"
#include "plumewise/framework/self_install/self_install.hpp"
#include "plumewise/foundation/semver/semver.hpp"

namespace plumewise::framework::self_install {

/// The source one lookup uses: the application's, or the one the environment names.
using ReleaseSource = std::variant<GithubReleaseSource, HttpReleaseSource>;

/// Which release a lookup asks for.
struct ReleaseSelection {
    enum class Kind { Stable, Latest, Exact };
    Kind kind = Kind::Stable;
    foundation::semver::Version version;  ///< the named version of Exact

    static ReleaseSelection stable() { return {Kind::Stable, {}}; }
    static ReleaseSelection latest() { return {Kind::Latest, {}}; }
    static ReleaseSelection exact(foundation::semver::Version version) { return {Kind::Exact, std::move(version)}; }

    /// "Stable", "Latest", or the named version's text, as messages name it.
    std::string text() const;
};

/// None when `url` may carry self-install traffic (https, or plain http to the loopback host),
/// else "self-install URL <quoted url> must use https://".
std::optional<std::string> is_https_or_loopback_url(std::string_view url);

/// The source of this run: an http one at <PREFIX>_INSTALLER_BASE_URL when that is set (with no
/// latest_url of its own), else `configured`. Throws SelfInstallError Refused "<variable>:
/// <message>" for a URL that fails is_https_or_loopback_url.
ReleaseSource installer_base_url(const SelfInstallContext& context, const ReleaseSource& configured);

/// The token for a GitHub source: <PREFIX>_GITHUB_TOKEN, else GITHUB_TOKEN; none for http.
std::optional<std::string> github_token_from_env(const SelfInstallContext& context, const ReleaseSource& source);

/// `text` without its leading "v" characters ("vv1.2.3" gives "1.2.3").
std::string_view without_leading_vs(std::string_view text);

/// "stable", "latest" or a version (leading "v"s dropped), around white space. Throws
/// std::invalid_argument "<quoted text> is not stable, latest or a version: <parser message>".
ReleaseSelection parse_update_channel(std::string_view text);

}  // namespace plumewise::framework::self_install
