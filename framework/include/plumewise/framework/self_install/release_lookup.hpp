#pragma once

// Finding one release: GitHub's release list or tag route, or a plain host's latest.json.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/framework/self_install/release_client.hpp"
#include "plumewise/framework/self_install/release_source.hpp"
#include "plumewise/foundation/semver/semver.hpp"

namespace plumewise::framework::self_install {

/// The public GitHub REST API, for a github source without its own `api_base`.
inline constexpr std::string_view kGithubApi = "https://api.github.com";

struct GithubAsset {
    std::string name;
    std::string url;  ///< the API URL, fetched with the token
    std::string browser_download_url;
};

struct GithubRelease {
    std::string tag_name;
    bool draft = false;
    bool prerelease = false;
    std::vector<GithubAsset> assets;
};

/// What a lookup found.
struct ReleaseInfo {
    std::string tag;
    std::string asset_name;
    std::string archive_url;
    std::string sums_url;
    std::optional<std::string> signature_url;
    foundation::semver::Version version;
    bool via_api = false;  ///< the URLs are API asset URLs, fetched with the token
};

/// The releases of one list request (the first page of 100). Throws SelfInstallError of a release
/// kind; a body that does not decode is ReleaseRequest "unexpected response: <error>".
std::vector<GithubRelease> fetch_github_release(const ReleaseClient& client, std::string_view url);

/// The version after `tag_prefix` (matched exactly, nothing trimmed); none without the prefix or
/// a version after it.
std::optional<foundation::semver::Version> parse_release_tag(std::string_view tag, std::string_view tag_prefix);

struct SelectedRelease {
    foundation::semver::Version version;
    GithubRelease release;
};

/// The greatest release the selection accepts, drafts and tags without a version skipped; of
/// equal versions the later in the list.
std::optional<SelectedRelease> select_release(const std::vector<GithubRelease>& releases, std::string_view tag_prefix,
                                              const ReleaseSelection& selection);

/// The template with {app}, {target}, {version} and {ext} filled in, in this order ({ext} is
/// "zip" for Windows targets, "tar.gz" elsewhere).
std::string render_asset_name(std::string_view asset_template, std::string_view app_name, std::string_view target,
                              const foundation::semver::Version& version);

using AssetNameOf = std::function<std::string(const foundation::semver::Version&)>;

/// Looks up the selected release of `source`. Every URL it derives or reads passes the https
/// rule when it is requested. Throws SelfInstallError (a release kind).
ReleaseInfo fetch_release_info(const ReleaseClient& client, const ReleaseSource& source, std::string_view tag_prefix,
                               const AssetNameOf& asset_name_of, const ReleaseSelection& selection);

}  // namespace plumewise::framework::self_install
