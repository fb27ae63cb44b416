/*
 * Checks self-install settings and returns a message for the first problem it meets, or no value
 * when they pass. The release source is examined first, then the asset template, then the public
 * key if one is set, so a later fault stays unreported until the earlier one is cured.
 */
#include <string>

#include "plumewise/framework/self_install/release_archive.hpp"
#include "plumewise/framework/self_install/release_source.hpp"
#include "plumewise/framework/self_install/self_install.hpp"
#include "plumewise/foundation/text/debug_text.hpp"

namespace plumewise::framework::self_install {

namespace {

// Exactly one slash with text on both sides passes: "a/b" does, "a/" fails because the slash
// position 1 plus 1 equals the size 2, and "a/b/c" fails on the second find.
bool is_owner_and_name(std::string_view repo) {
    const std::size_t slash = repo.find('/');
    return slash != std::string_view::npos && slash != 0 && slash + 1 != repo.size() &&
           repo.find('/', slash + 1) == std::string_view::npos;
}

// A missing URL is no refusal. The called check returns refusal text despite its name, so a value
// here means the URL is rejected.
std::optional<std::string> refused_url(const std::optional<std::string>& url) {
    return url ? self_install::is_https_or_loopback_url(*url) : std::nullopt;
}

std::optional<std::string> source_rejection(const std::variant<GithubReleaseSource, HttpReleaseSource>& source) {
    if (const auto* github = std::get_if<GithubReleaseSource>(&source)) {
        if (!is_owner_and_name(github->repo)) {
            return "self-install GitHub repo " + foundation::text::debug_quoted(github->repo) + " must be \"owner/name\"";
        }
        return refused_url(github->api_base);
    }
    const auto& http = std::get<HttpReleaseSource>(source);
    if (auto refusal = refused_url(http.base_url)) return refusal;
    return refused_url(http.latest_url);
}

}  // namespace

std::optional<std::string> validate_self_install_options(const SelfInstallSettings& settings) {
    if (auto rejection = source_rejection(settings.source)) return rejection;
    if (settings.asset_template.find("{target}") == std::string::npos) {
        return "self-install asset template " + foundation::text::debug_quoted(settings.asset_template) + " must contain {target}";
    }
    if (settings.public_key) {
        if (auto error = self_install::minisign_public_key_error(*settings.public_key)) {
            return "self-install public key is not a minisign public key: " + *error;
        }
    }
    return std::nullopt;
}

}  // namespace plumewise::framework::self_install
