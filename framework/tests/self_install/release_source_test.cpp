/*
 * Pins the decisions taken around a download without making one: which URLs are acceptable, where
 * releases come from, which token goes along, how channel text is read, which release wins and
 * what its asset is called. Environment variables arrive as a map inside the context and releases
 * are built in memory, so the results depend on neither the process environment nor a network. A
 * choice that finds nothing yields an empty optional, while a malformed setting throws.
 */
#include "plumewise/framework/self_install/release_source.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plumewise/framework/self_install/release_lookup.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"

namespace plumewise::framework::self_install {
namespace {

using foundation::semver::Version;

// The map stands in for the process environment, so a test controls exactly which variables are
// set, and an absent key means unset.
SelfInstallContext context_with(std::map<std::string, std::string> variables) {
    SelfInstallContext context;
    context.app_name = "plumewise";
    context.environment.variables = std::move(variables);
    return context;
}

// Carries a latest_url as well, so comparing a result with it shows that the whole source came
// back unchanged.
const ReleaseSource kConfigured =
    HttpReleaseSource{.base_url = "https://dl.example/v", .latest_url = "https://dl.example/latest/latest.json"};
const ReleaseSource kGithub = GithubReleaseSource{.repo = "o/n", .api_base = std::nullopt};

// The check returns nothing for an accepted URL and the complete error text for a refused one, so
// nullopt means success here.
TEST(HttpsOrLoopbackUrl, AllowsHttpsAndPlainHttpOnlyToTheLoopbackHost) {
    for (const char* allowed : {"https://x/y", "http://127.0.0.1:8080/x", "http://localhost", "http://[::1]:1/"}) {
        EXPECT_EQ(is_https_or_loopback_url(allowed), std::nullopt) << allowed;
    }
    for (const char* refused : {"HTTPS://x", "http://example.invalid", "http://localhost.example:1", "http://127.0.0.10/",
                                "ftp://x", ""}) {
        EXPECT_EQ(is_https_or_loopback_url(refused),
                  "self-install URL \"" + std::string(refused) + "\" must use https://");
    }
}

TEST(InstallerBaseUrl, TheEnvironmentNamesALoopbackOrHttpsHost) {
    EXPECT_EQ(installer_base_url(context_with({}), kConfigured), kConfigured);
    // An empty variable counts as unset, so the configured source stays in force.
    EXPECT_EQ(installer_base_url(context_with({{"PLUMEWISE_INSTALLER_BASE_URL", ""}}), kConfigured), kConfigured);
    // The override replaces the source outright: a GitHub source becomes an HTTP one, the trailing
    // slash is kept and no latest_url is filled in.
    EXPECT_EQ(installer_base_url(context_with({{"PLUMEWISE_INSTALLER_BASE_URL", "http://127.0.0.1:9/rel/"}}), kGithub),
              (ReleaseSource{HttpReleaseSource{.base_url = "http://127.0.0.1:9/rel/", .latest_url = std::nullopt}}));
    // The text under test belongs to the converted CLI error, which puts the code in front, so the
    // exception is caught and converted rather than matched by type alone.
    try {
        installer_base_url(context_with({{"PLUMEWISE_INSTALLER_BASE_URL", "http://example.invalid"}}), kConfigured);
        FAIL() << "accepted";
    } catch (const SelfInstallError& error) {
        EXPECT_EQ(std::string(error.to_cli_error().what()),
                  "SI010: PLUMEWISE_INSTALLER_BASE_URL: self-install URL \"http://example.invalid\" must use https://");
    }
}

TEST(GithubToken, ComesFromTheAppsVariableThenGithubsForGithubSourcesOnly) {
    EXPECT_EQ(github_token_from_env(context_with({{"PLUMEWISE_GITHUB_TOKEN", "a"}, {"GITHUB_TOKEN", "b"}}), kGithub), "a");
    // An empty app variable does not block the fallback to GITHUB_TOKEN.
    EXPECT_EQ(github_token_from_env(context_with({{"PLUMEWISE_GITHUB_TOKEN", ""}, {"GITHUB_TOKEN", "b"}}), kGithub), "b");
    // The token is set but the source is plain HTTP, so none is returned; a GitHub credential must
    // not travel to another host.
    EXPECT_EQ(github_token_from_env(context_with({{"GITHUB_TOKEN", "b"}}), kConfigured), std::nullopt);
    EXPECT_EQ(github_token_from_env(context_with({}), kGithub), std::nullopt);
}

TEST(UpdateChannel, IsStableLatestOrAVersion) {
    // Surrounding whitespace, including a trailing newline, is trimmed before the text is matched.
    EXPECT_EQ(parse_update_channel(" stable\n").kind, ReleaseSelection::Kind::Stable);
    EXPECT_EQ(parse_update_channel("latest").kind, ReleaseSelection::Kind::Latest);
    // The leading "v" is accepted but not kept, so text() gives "1.2.3".
    const ReleaseSelection exact = parse_update_channel("v1.2.3");
    EXPECT_EQ(exact.kind, ReleaseSelection::Kind::Exact);
    EXPECT_EQ(exact.version, Version::parse("1.2.3"));
    EXPECT_EQ(exact.text(), "1.2.3");
    // Channel words are case-sensitive. The message quotes the trimmed text, "Latest", not the
    // input with its spaces.
    EXPECT_THAT([] { parse_update_channel(" Latest "); },
                ::testing::ThrowsMessage<std::invalid_argument>(
                    ::testing::StartsWith("\"Latest\" is not stable, latest or a version: ")));
}

// The defaults describe a published, stable release; the assets stay empty because selection by
// version does not need them.
GithubRelease release(std::string tag, bool prerelease = false, bool draft = false) {
    return {.tag_name = std::move(tag), .draft = draft, .prerelease = prerelease, .assets = {}};
}

TEST(SelectRelease, PicksTheGreatestAcceptedVersion) {
    const std::vector<GithubRelease> releases = {release("v1.2.0"), release("v1.3.0-rc.1", true),
                                                 release("v1.4.0", false, true), release("1.5.0"),
                                                 release("v2.0.0-beta.1")};
    // One reason rules out each of the others: 1.3.0-rc.1 is a prerelease, v1.4.0 a draft, "1.5.0"
    // lacks the prefix, and v2.0.0-beta.1 has a prerelease version although its flag is false.
    EXPECT_EQ(select_release(releases, "v", ReleaseSelection::stable())->version, Version::parse("1.2.0"));
    EXPECT_EQ(select_release(releases, "v", ReleaseSelection::latest())->version, Version::parse("2.0.0-beta.1"));
    EXPECT_EQ(select_release(releases, "v", ReleaseSelection::exact(Version::parse("1.3.0-rc.1")))->release.tag_name,
              "v1.3.0-rc.1");
    // Latest also admits a release flagged as a prerelease; in the list above the winner had the
    // flag unset.
    EXPECT_EQ(select_release({release("v1.2.0"), release("v1.3.0-rc.1", true)}, "v", ReleaseSelection::latest())->version,
              Version::parse("1.3.0-rc.1"));
    // With an empty prefix the "v" tags no longer parse as versions, which leaves "1.5.0" alone.
    EXPECT_EQ(select_release(releases, "", ReleaseSelection::stable())->version, Version::parse("1.5.0"));
    // Tags that are not versions are skipped rather than reported, so a list of nothing else gives
    // an empty result.
    EXPECT_EQ(select_release({release("nightly"), release("v1.x")}, "v", ReleaseSelection::stable()), std::nullopt);
}

TEST(SelectRelease, OfEqualVersionsTheLaterWinsAndBuildMetadataCounts) {
    GithubRelease first = release("v1.0.0");
    // Both releases have the same tag, so the asset name is the only way to tell which one was
    // returned.
    first.assets = {{"first", "", ""}};
    GithubRelease second = release("v1.0.0");
    second.assets = {{"second", "", ""}};
    EXPECT_EQ(select_release({first, second}, "v", ReleaseSelection::stable())->release.assets[0].name, "second");
    // The greater build metadata comes first in the list and still wins, so list position decides
    // only between fully equal versions.
    EXPECT_EQ(select_release({release("v1.0.0+b.2"), release("v1.0.0+b.1")}, "v", ReleaseSelection::stable())->version,
              Version::parse("1.0.0+b.2"));
    // An exact selection compares build metadata too: 1.0.0 does not match 1.0.0+b.1.
    EXPECT_EQ(select_release({release("v1.0.0+b.1")}, "v", ReleaseSelection::exact(Version::parse("1.0.0"))), std::nullopt);
}

TEST(ReleaseTags, AndAssetNames) {
    EXPECT_EQ(parse_release_tag("v1.2.3", "v"), Version::parse("1.2.3"));
    // Unlike channel text, a tag is not trimmed.
    EXPECT_EQ(parse_release_tag(" v1.2.3", "v"), std::nullopt);
    // The prefix is removed once, leaving "v1.2.3", which is not accepted as a version.
    EXPECT_EQ(parse_release_tag("vv1.2.3", "v"), std::nullopt);
    EXPECT_EQ(parse_release_tag("1.2.3", ""), Version::parse("1.2.3"));
    const Version version = Version::parse("1.4.0");
    // The extension follows from the target: this Linux one gives tar.gz, the Windows one below
    // gives zip.
    EXPECT_EQ(render_asset_name("{app}-{target}.{ext}", "plumewise", "x86_64-unknown-linux-gnu", version),
              "plumewise-x86_64-unknown-linux-gnu.tar.gz");
    EXPECT_EQ(render_asset_name("{app}-{version}-{target}.{ext}", "plumewise", "x86_64-pc-windows-msvc", version),
              "plumewise-1.4.0-x86_64-pc-windows-msvc.zip");
    // A placeholder is replaced wherever it occurs, not just the first time.
    EXPECT_EQ(render_asset_name("{target}{target}", "a", "t", version), "tt");
}

}  // namespace
}  // namespace plumewise::framework::self_install
