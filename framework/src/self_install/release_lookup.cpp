/*
 * Finds the release that matches a selection and works out the tag, version and download URLs of
 * its files. A GitHub source is asked for its releases as JSON, while a plain HTTP source needs at
 * most one manifest, with the rest built from a fixed folder layout. Both ways end in the same
 * ReleaseInfo, so a caller need not know which source was used. No archive is downloaded here; the
 * requests made are for JSON alone.
 */
#include "plumewise/framework/self_install/release_lookup.hpp"

#include "plumewise/foundation/json/json_record.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"
#include "plumewise/foundation/text/debug_text.hpp"

namespace plumewise::framework::self_install {

namespace ji = foundation::json;
using Json = nlohmann::json;

namespace {

// The reader is first told which fields to fill and fills them in read(), so the values in asset
// may be used only after that call.
GithubAsset read_asset(const Json& value) {
    GithubAsset asset;
    ji::RecordReader record(value, "struct GithubAsset");
    record.required("name", asset.name);
    record.required("url", asset.url);
    record.required("browser_download_url", asset.browser_download_url);
    record.read();
    return asset;
}

GithubRelease read_release(const Json& value) {
    GithubRelease release;
    ji::RecordReader record(value, "struct GithubRelease");
    record.required("tag_name", release.tag_name);
    // A field left out of the JSON keeps the default that GithubRelease gives it; only the tag
    // name must be present.
    record.optional("draft", release.draft);
    record.optional("prerelease", release.prerelease);
    record.optional("assets", release.assets, ji::list_of(read_asset));
    record.read();
    return release;
}

// The answer's body read as one JSON document; any failure is the server's, not the user's.
template <class Read>
auto decoded(std::string_view url, const foundation::http::Response& response, Read read) {
    try {
        // read is applied to the parsed document and its result becomes the result of decoded, so
        // one function serves single releases, lists and the manifest.
        return ji::read_located(response.body, read);
    } catch (const ji::JsonReadError& error) {
        throw SelfInstallError::release_request(url, std::string("unexpected response: ") + error.what());
    }
}

// Callers append paths that begin with "/", so "base//" must become "base" to avoid doubled
// slashes. Text made only of slashes ends up empty.
std::string without_trailing_slashes(std::string text) {
    while (text.ends_with('/')) text.pop_back();
    return text;
}

void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
    // The search resumes behind the inserted value, so a value that contains its own placeholder
    // is not expanded again and the loop ends. The placeholder must not be empty.
    for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

bool accepts(const ReleaseSelection& selection, const GithubRelease& release, const foundation::semver::Version& version) {
    switch (selection.kind) {
        // Both signs must agree: a release flagged as a prerelease is refused even when its
        // version is plain 1.3.0, and 1.3.0-rc.1 is refused even when the flag is not set.
        case ReleaseSelection::Kind::Stable: return !release.prerelease && version.pre.empty();
        case ReleaseSelection::Kind::Latest: return true;
        case ReleaseSelection::Kind::Exact: return version == selection.version;
    }
    return false;
}

GithubRelease github_release(const ReleaseClient& client, const GithubReleaseSource& source,
                             std::string_view tag_prefix, const ReleaseSelection& selection) {
    const std::string api = without_trailing_slashes(source.api_base.value_or(std::string(kGithubApi)));
    // An exact version is asked for by its tag, so its age does not matter and no list is fetched.
    // With prefix "v" and version 1.4.0 the path ends in "/releases/tags/v1.4.0". The draft and
    // prerelease flags are not looked at on this path.
    if (selection.kind == ReleaseSelection::Kind::Exact) {
        const std::string url = api + "/repos/" + source.repo + "/releases/tags/" + std::string(tag_prefix) +
                                selection.version.to_string();
        try {
            return decoded(url, send_release_request(client, url, kGithubJson, true), read_release);
        } catch (const SelfInstallError& error) {
            // For this URL a 404 means the tag was not found, so the user is told that no release
            // matches. Other statuses, request failures and unreadable answers are rethrown
            // unchanged.
            if (error.kind() == SelfInstallError::Kind::ReleaseHttpStatus && error.status() == 404) {
                throw SelfInstallError::no_release_match(selection.version.to_string(), tag_prefix);
            }
            throw;
        }
    }
    // One page of up to 100 releases is fetched, and the choice is made among those.
    const std::vector<GithubRelease> releases =
        fetch_github_release(client, api + "/repos/" + source.repo + "/releases?per_page=100");
    std::optional<SelectedRelease> selected = select_release(releases, tag_prefix, selection);
    if (!selected) throw SelfInstallError::no_release_match(selection.text(), tag_prefix);
    return std::move(selected->release);
}

// The pointer refers into release.assets, so it is valid only while that release lives and its
// list is unchanged. The match is exact, including case, and the first of equal names wins.
const GithubAsset* asset_named(const GithubRelease& release, std::string_view name) {
    for (const GithubAsset& asset : release.assets) {
        if (asset.name == name) return &asset;
    }
    return nullptr;
}

ReleaseInfo github_release_info(const ReleaseClient& client, const GithubReleaseSource& source,
                                std::string_view tag_prefix, const AssetNameOf& asset_name_of,
                                const ReleaseSelection& selection) {
    const GithubRelease release = github_release(client, source, tag_prefix, selection);
    // The version is read back from the tag even for an exact selection, so the asset name follows
    // what the release really carries.
    std::optional<foundation::semver::Version> version = parse_release_tag(release.tag_name, tag_prefix);
    if (!version) {
        throw SelfInstallError::release_message("tag " + release.tag_name + " does not carry a version after " +
                                    foundation::text::debug_quoted(tag_prefix));
    }
    // This must be computed before version is moved into the result below.
    const std::string archive_name = asset_name_of(*version);
    const GithubAsset* archive = asset_named(release, archive_name);
    if (archive == nullptr) throw SelfInstallError::no_release_asset(release.tag_name, archive_name);
    const GithubAsset* sums = asset_named(release, "SHA256SUMS");
    if (sums == nullptr) throw SelfInstallError::no_release_asset(release.tag_name, "SHA256SUMS");
    // A missing signature is not an error here, unlike a missing archive or checksum list; it
    // becomes an empty signature_url, and the caller decides whether that is acceptable.
    const GithubAsset* signature = asset_named(release, "SHA256SUMS.minisig");

    // With a token the files are fetched from the API URLs, which accept it; without one the
    // public browser URLs are used. The flag travels in the result so that download_asset can be
    // called with the matching via_api.
    const bool via_api = client.token.has_value();
    const auto url_of = [via_api](const GithubAsset& asset) { return via_api ? asset.url : asset.browser_download_url; };
    return {.tag = release.tag_name,
            .asset_name = archive_name,
            .archive_url = url_of(*archive),
            .sums_url = url_of(*sums),
            .signature_url = signature ? std::optional<std::string>(url_of(*signature)) : std::nullopt,
            .version = std::move(*version),
            .via_api = via_api};
}

foundation::semver::Version manifest_version(const ReleaseClient& client, const std::string& manifest_url,
                                 const ReleaseSelection& selection) {
    // The token is never sent for a manifest, even when the client holds one.
    const foundation::http::Response response = send_release_request(client, manifest_url, kGithubJson, false);
    const auto [version, latest] = decoded(manifest_url, response, [](const Json& value) {
        std::pair<std::string, std::optional<std::string>> texts;
        ji::RecordReader record(value, "struct LatestJson");
        record.required("version", texts.first);
        record.optional("latest", texts.second);
        record.read();
        return texts;
    });
    // Given version "1.4.0" and latest "1.5.0-rc.1", the Latest selection takes 1.5.0-rc.1 and
    // Stable takes 1.4.0. A manifest without latest serves both from version.
    const std::string& named = selection.kind == ReleaseSelection::Kind::Latest && latest ? *latest : version;
    try {
        return foundation::semver::Version::parse(without_leading_vs(named));
    } catch (const foundation::semver::SemverError& error) {
        throw SelfInstallError::release_message(manifest_url + " names " + foundation::text::debug_quoted(named) +
                                    ", which is not a version: " + error.what());
    }
}

ReleaseInfo http_release_info(const ReleaseClient& client, const HttpReleaseSource& source,
                              std::string_view tag_prefix, const AssetNameOf& asset_name_of,
                              const ReleaseSelection& selection) {
    const std::string base = without_trailing_slashes(source.base_url);
    // For an exact selection this copy is already the answer, and no request is made at all.
    foundation::semver::Version version = selection.version;
    if (selection.kind != ReleaseSelection::Kind::Exact) {
        version = manifest_version(client, source.latest_url.value_or(base + "/latest.json"), selection);
    }
    const std::string tag = std::string(tag_prefix) + version.to_string();
    const std::string archive_name = asset_name_of(version);
    // Each release has a folder named after its tag, so prefix "v" and version 1.4.0 give base +
    // "/v1.4.0/". Nothing here checks that the files exist; a wrong version shows up only when
    // they are fetched.
    const std::string folder = base + "/" + tag + "/";
    return {.tag = tag,
            .asset_name = archive_name,
            .archive_url = folder + archive_name,
            .sums_url = folder + "SHA256SUMS",
            .signature_url = folder + "SHA256SUMS.minisig",
            .version = std::move(version),
            .via_api = false};
}

}  // namespace

std::vector<GithubRelease> fetch_github_release(const ReleaseClient& client, std::string_view url) {
    const foundation::http::Response response = send_release_request(client, url, kGithubJson, true);
    return decoded(url, response, ji::list_of(read_release));
}

// A tag with another prefix and a tag without a valid version both give nullopt instead of an
// error, because one repository may hold tags of several kinds. With prefix "cli-v", "cli-v1.2.0"
// gives 1.2.0, while "lib-v1.2.0" and "cli-vnext" give nothing.
std::optional<foundation::semver::Version> parse_release_tag(std::string_view tag, std::string_view tag_prefix) {
    if (!tag.starts_with(tag_prefix)) return std::nullopt;
    try {
        return foundation::semver::Version::parse(tag.substr(tag_prefix.size()));
    } catch (const foundation::semver::SemverError&) {
        return std::nullopt;
    }
}

// Scans the whole list and keeps the highest accepted version, so the order of the list matters
// only for ties. From v1.2.0, v1.3.0-rc.1 and v1.1.9, Stable picks 1.2.0 and Latest picks
// 1.3.0-rc.1. Nullopt means that nothing was accepted, which includes an empty list.
std::optional<SelectedRelease> select_release(const std::vector<GithubRelease>& releases, std::string_view tag_prefix,
                                              const ReleaseSelection& selection) {
    std::optional<SelectedRelease> best;
    for (const GithubRelease& release : releases) {
        // Drafts are skipped before the selection is consulted, so not even Latest can pick one.
        if (release.draft) continue;
        std::optional<foundation::semver::Version> version = parse_release_tag(release.tag_name, tag_prefix);
        if (!version || !accepts(selection, release, *version)) continue;
        // Build metadata takes part, and of equal versions the later one wins.
        if (!best || foundation::semver::compare_including_build(*version, best->version) >= 0) {
            best = SelectedRelease{std::move(*version), release};
        }
    }
    return best;
}

// With "{app}-{version}-{target}.{ext}", app "demo", version 1.2.0 and target
// "x86_64-pc-windows-msvc", the result is "demo-1.2.0-x86_64-pc-windows-msvc.zip". Unknown
// placeholders stay as they are. The passes run in turn, so text put in by an earlier one is still
// searched by the later ones.
std::string render_asset_name(std::string_view asset_template, std::string_view app_name, std::string_view target,
                              const foundation::semver::Version& version) {
    std::string name(asset_template);
    replace_all(name, "{app}", app_name);
    replace_all(name, "{target}", target);
    replace_all(name, "{version}", version.to_string());
    replace_all(name, "{ext}", target.find("windows") != std::string_view::npos ? "zip" : "tar.gz");
    return name;
}

ReleaseInfo fetch_release_info(const ReleaseClient& client, const ReleaseSource& source, std::string_view tag_prefix,
                               const AssetNameOf& asset_name_of, const ReleaseSelection& selection) {
    if (const auto* github = std::get_if<GithubReleaseSource>(&source)) {
        return github_release_info(client, *github, tag_prefix, asset_name_of, selection);
    }
    return http_release_info(client, std::get<HttpReleaseSource>(source), tag_prefix, asset_name_of, selection);
}

}  // namespace plumewise::framework::self_install
