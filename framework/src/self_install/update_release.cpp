/*
 * Finds a release for the running target and turns it into a checked executable in a staging
 * folder. A caller builds the client, passes it to find_update_release, then hands the resulting
 * ReleaseInfo to fetch_verified_release. The checks there run in a fixed order: checksum list, its
 * signature when a public key is set, archive digest, and last the version the extracted binary
 * reports. The kind of a SelfInstallError decides whether a fallback is tried and which error
 * reaches the user.
 */
#include "update_release.hpp"

#include <optional>
#include <stdexcept>
#include <variant>

#include "plumewise/framework/self_install/install_probes.hpp"
#include "plumewise/framework/self_install/release_archive.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"

namespace plumewise::framework::self_install {

namespace fs = std::filesystem;

namespace {

// Swapped when a glibc asset is missing, so x86_64-unknown-linux-gnu is tried again as
// x86_64-unknown-linux-musl.
constexpr std::string_view kGnuEnding = "-unknown-linux-gnu";
constexpr std::string_view kMuslEnding = "-unknown-linux-musl";

ReleaseInfo look_up(const SelfInstallSettings& settings, std::string_view app_name, const ReleaseClient& client,
                    const ReleaseSource& source, const std::string& target, const ReleaseSelection& selection) {
    // The version is known only once the lookup has picked a release, so the name is passed as a
    // callback. It captures by reference and must not outlive this call.
    const AssetNameOf asset_name_of = [&](const foundation::semver::Version& version) {
        return render_asset_name(settings.asset_template, app_name, target, version);
    };
    return fetch_release_info(client, source, settings.tag_prefix, asset_name_of, selection);
}

// GitHub answers a private repository's release routes as if they did not exist.
bool may_be_hidden(const SelfInstallError& error, const ReleaseClient& client, const ReleaseSource& source) {
    // With a token, or with a source other than GitHub, the error is taken as it stands.
    if (client.token || !std::holds_alternative<GithubReleaseSource>(source)) return false;
    if (error.kind() == SelfInstallError::Kind::ReleaseNoMatch) return true;
    if (error.kind() != SelfInstallError::Kind::ReleaseHttpStatus) return false;
    // Other statuses, such as 500, say nothing about a hidden repository and get no hint.
    return error.status() == 401 || error.status() == 403 || error.status() == 404;
}

FoundRelease look_up_with_musl_fallback(const SelfInstallContext& context, const SelfInstallSettings& settings,
                                        const ReleaseClient& client, const ReleaseSource& source,
                                        const ReleaseSelection& selection) {
    const std::string target(target_triple());
    try {
        return {look_up(settings, context.app_name, client, source, target, selection), target};
    } catch (const SelfInstallError& error) {
        // Only a missing asset on a glibc target earns a second lookup. A network failure or a
        // release that does not match would not be cured by another asset name.
        if (error.kind() != SelfInstallError::Kind::ReleaseNoAsset || !target.ends_with(kGnuEnding)) throw;
        // The ending is 18 characters long, so the 24 of x86_64-unknown-linux-gnu leave x86_64 for
        // the musl ending to follow.
        const std::string musl = target.substr(0, target.size() - kGnuEnding.size()) + std::string(kMuslEnding);
        try {
            return {look_up(settings, context.app_name, client, source, musl, selection), musl};
        } catch (const SelfInstallError& second) {
            // When neither asset exists, the first error is thrown, so the report is about the
            // machine's own target. A bare throw here would pass on the musl one.
            if (second.kind() == SelfInstallError::Kind::ReleaseNoAsset) throw error;
            throw;
        }
    }
}

// Without a key the signature is never fetched: there is nothing to check it against.
void check_signature(const SelfInstallSettings& settings, const ReleaseClient& client, const ReleaseInfo& release,
                     std::string_view sums) {
    if (!settings.public_key) return;
    const std::string location = "release " + release.tag;
    // Once a key is set, a release without a signature is refused; matching checksums alone do not
    // pass.
    if (!release.signature_url) throw SelfInstallError::unsigned_release(location);
    std::string signature;
    try {
        // GitHub's API answers an asset route with a JSON description unless
        // application/octet-stream is asked for.
        signature = send_release_request(client, *release.signature_url,
                                         release.via_api ? "application/octet-stream" : "*/*", release.via_api)
                        .body;
    } catch (const SelfInstallError& error) {
        // A signature that is listed but answers 404 counts as absent. Other failures keep their
        // own error.
        if (error.kind() == SelfInstallError::Kind::ReleaseHttpStatus && error.status() == 404) {
            throw SelfInstallError::unsigned_release(location);
        }
        throw;
    }
    // The signature covers the checksum list, not the archive; the archive is tied to it through
    // its digest in that list.
    verify_sums_signature(sums, signature, *settings.public_key);
}

}  // namespace

ReleaseClient update_release_client(const SelfInstallContext& context, const ReleaseSource& source) {
    return {self_install_http_client(std::chrono::seconds(30), std::chrono::seconds(600)),
            github_token_from_env(context, source)};
}

FoundRelease find_update_release(const SelfInstallContext& context, const SelfInstallSettings& settings,
                                 const ReleaseClient& client, const ReleaseSource& source,
                                 const ReleaseSelection& selection) {
    try {
        return look_up_with_musl_fallback(context, settings, client, source, selection);
    } catch (const SelfInstallError& error) {
        if (!may_be_hidden(error, client, source)) throw;
        const std::string prefix = app_env_prefix(context.app_name);
        throw SelfInstallError::private_repo_hint(error, prefix + "_GITHUB_TOKEN or GITHUB_TOKEN");
    }
}

fs::path fetch_verified_release(const SelfInstallContext& context, const SelfInstallSettings& settings,
                                const ReleaseClient& client, const ReleaseInfo& release, const fs::path& staging,
                                std::chrono::milliseconds probe_limit) {
    const fs::path sums_path = staging / "SHA256SUMS";
    download_asset(client, release.sums_url, sums_path, release.via_api);
    // The signature check and the digest check both use this one string, so they cannot see
    // different contents of the file.
    const std::string sums = read_release_file(sums_path);
    // Comes before the archive download, so a bad signature stops the run early and the digest is
    // compared only with a list that passed.
    check_signature(settings, client, release, sums);
    const fs::path archive = staging / release.asset_name;
    download_asset(client, release.archive_url, archive, release.via_api);
    // Has to pass before the archive is unpacked.
    verify_archive_digest(archive, release.asset_name, sums);
    const fs::path executable = extract_archive(archive, exe_file_name(context.app_name, context.platform()), staging);
    foundation::semver::Version probed;
    try {
        probed = probe_binary_version(executable, probe_limit);
    } catch (const std::runtime_error& failure) {
        // A probe failure is reported as a fault of the release, apart from download and checksum
        // errors.
        throw SelfInstallError::unusable_release(failure.what());
    }
    // A release found as 1.4.0 whose binary reports 1.3.9 is refused, and the caller never gets
    // its path.
    if (probed != release.version) {
        throw SelfInstallError::unusable_release("release " + release.tag + " holds a binary that reports version " +
                                                 probed.to_string());
    }
    return executable;
}

}  // namespace plumewise::framework::self_install
