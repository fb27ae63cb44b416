/*
 * Decides where releases come from, which one is wanted and which token goes with the source,
 * using the environment and the text the user gives. An environment variable can replace the
 * configured source, so the source should be settled before the token is looked up, as the token
 * depends on its type.
 */
#include "plumewise/framework/self_install/release_source.hpp"

#include <stdexcept>

#include "plumewise/foundation/http/redirect_policy.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"
#include "plumewise/foundation/text/debug_text.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::framework::self_install {

// Strips each leading lower-case "v", so "vv1.2.0" gives "1.2.0". The view still points into the
// caller's text.
std::string_view without_leading_vs(std::string_view text) {
    while (text.starts_with('v')) text.remove_prefix(1);
    return text;
}

std::string ReleaseSelection::text() const {
    switch (kind) {
        case Kind::Stable: return "Stable";
        case Kind::Latest: return "Latest";
        case Kind::Exact: return version.to_string();
    }
    return {};
}

// Despite its name, the result is the reason for refusal: nullopt means the URL is accepted. Plain
// http passes for loopback hosts only.
std::optional<std::string> is_https_or_loopback_url(std::string_view url) {
    if (foundation::http::is_https_or_plain_loopback(url)) return std::nullopt;
    return "self-install URL " + foundation::text::debug_quoted(url) + " must use https://";
}

ReleaseSource installer_base_url(const SelfInstallContext& context, const ReleaseSource& configured) {
    const std::string variable = app_env_prefix(context.app_name) + "_INSTALLER_BASE_URL";
    const std::optional<std::string> value = context.env(variable);
    if (!value) return configured;
    if (const auto refusal = is_https_or_loopback_url(*value)) throw SelfInstallError::refused(variable + ": " + *refusal);
    // Without a latest_url the manifest is looked up as latest.json under this base, whatever the
    // configured source used.
    return HttpReleaseSource{.base_url = *value, .latest_url = std::nullopt};
}

std::optional<std::string> github_token_from_env(const SelfInstallContext& context, const ReleaseSource& source) {
    if (!std::holds_alternative<GithubReleaseSource>(source)) return std::nullopt;
    // The application's own variable comes before the general GITHUB_TOKEN, so a user can give
    // this program a different token.
    if (auto own = context.env(app_env_prefix(context.app_name) + "_GITHUB_TOKEN")) return own;
    return context.env("GITHUB_TOKEN");
}

// The channel names are matched exactly, so "Stable" is not a channel and goes on to the version
// parser. " v1.2.0 " is trimmed and gives exactly 1.2.0. Failure is a std::invalid_argument, not a
// SelfInstallError, so callers must catch it separately.
ReleaseSelection parse_update_channel(std::string_view text) {
    const std::string_view trimmed = foundation::text::trim_unicode_white_space(text);
    if (trimmed == "stable") return ReleaseSelection::stable();
    if (trimmed == "latest") return ReleaseSelection::latest();
    try {
        return ReleaseSelection::exact(foundation::semver::Version::parse(without_leading_vs(trimmed)));
    } catch (const foundation::semver::SemverError& error) {
        throw std::invalid_argument(foundation::text::debug_quoted(trimmed) + " is not stable, latest or a version: " + error.what());
    }
}

}  // namespace plumewise::framework::self_install
