#pragma once

// The client of an http-registry repository: one index file per skill under the index URL, one
// JSON line per published version, packages downloaded and checked against their checksums.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/registry/credential.hpp"
#include "plumewise/core/registry_index/index_entry.hpp"
#include "plumewise/core/registry/auth_header_provider.hpp"
#include "plumewise/foundation/http/client.hpp"
#include "plumewise/foundation/http/url.hpp"

namespace plumewise::core::registry {

/// What a repository's definition gives its client.
struct RegistryClientSettings {
    std::string repository_name;
    std::string index_url;  ///< trailing "/" allowed
    RegistryTokenSource token_source;
    /// Consulted only without a token source (personal access tokens).
    std::unique_ptr<registry::AuthHeaderProvider> header_provider;
    /// A project file named these credentials: they go only to an https or loopback index origin,
    /// so that a cloned project cannot have a secret sent in clear text.
    bool credentials_from_project = false;
};

/// Limits and trust of the client's requests; the defaults are the product's.
struct RegistryClientOptions {
    std::size_t max_index_bytes = 16 * 1024 * 1024;
    std::size_t max_package_bytes = 64 * 1024 * 1024;
    std::chrono::milliseconds connect_timeout{30'000};
    std::chrono::milliseconds idle_timeout{60'000};
    std::chrono::milliseconds total_timeout{300'000};
    std::optional<std::filesystem::path> ca_file;
    CredentialOptions credentials;
};

class HttpRegistryClient {
public:
    explicit HttpRegistryClient(RegistryClientSettings settings, RegistryClientOptions options = {});

    const std::string& repository_name() const { return settings_.repository_name; }
    const std::string& index_url() const { return settings_.index_url; }
    const RegistryClientOptions& options() const { return options_; }

    /// The index URL without its trailing "/", then "/" and the id unchanged.
    std::string index_file_url(std::string_view skill_id) const;

    /// A GET of `url` with the registry's credentials on its own origin only. Without a token
    /// source the HTTP client follows up to 10 redirects; with one this call follows them under
    /// `registry_redirect_policy`, resolving the token once for the first request to the index
    /// origin. Answers any status. Throws ServiceError: Custom for transport failures, bad URLs
    /// and refused redirects, or the credential error with its own kind.
    foundation::http::Response send_registry_get(const std::string& url, std::size_t max_body_bytes) const;

    /// The skill's index lines in file order; an empty list when the registry answers 404.
    std::vector<registry_index::IndexEntry> fetch_index_entries(std::string_view skill_id) const;

    /// The versions that may be installed, highest semantic version first (texts that are not
    /// versions last, in index order). Yanked versions are left out, so that choosing the newest
    /// never picks one.
    std::vector<std::string> list_index_versions(std::string_view skill_id) const;

    /// The package of the first index line whose `vers` is `version`, after its SHA-256 matched
    /// the line's `cksum`. Throws ServiceError Custom: not found, yanked, download failures,
    /// "Checksum mismatch: expected {cksum}, got {computed}".
    std::string download_package(std::string_view skill_id, std::string_view version) const;

private:
    bool may_send_credentials() const;
    foundation::http::Response send(const foundation::http::Client& client,
                                   const foundation::http::Request& request) const;
    foundation::http::Response send_with_provider(const std::string& url, std::size_t max_body_bytes) const;
    foundation::http::Response send_with_token(const std::string& url, std::size_t max_body_bytes) const;

    RegistryClientSettings settings_;
    RegistryClientOptions options_;
    foundation::http::Client following_;  ///< follows redirects itself
    foundation::http::Client single_;     ///< answers every redirect
};

/// Whether both texts are URLs of the same scheme, host and port.
bool urls_share_origin(std::string_view a, std::string_view b);

/// Whether credentials that a project file declares may go to this index URL's origin: only
/// https, or a loopback address (localhost, 127.0.0.0/8, [::1]).
bool may_carry_project_credentials(std::string_view index_url);

/// The verdict on one redirect of a token-source call.
struct RegistryRedirectVerdict {
    std::optional<std::string> refusal;  ///< set when the redirect may not be followed
    bool registry_origin = false;        ///< the next URL is on the registry's origin
};

/// Refuses https to http ("refusing a redirect from https to http ({from} to {to}) on an
/// authenticated request") and schemes other than http and https ("refusing a redirect to the
/// unsupported scheme '{scheme}'"); otherwise says whether `next` is on `registry_origin`.
RegistryRedirectVerdict registry_redirect_policy(std::string_view current, std::string_view next,
                                                 const foundation::http::Origin& registry_origin);

/// ServiceError Custom "Invalid {kind} URL: {error}"; kind is "registry", "request" or "redirect".
ServiceError invalid_url_error(std::string_view kind, std::string_view error);

/// The display text of an HTTP client failure.
std::string http_error_text(const foundation::http::HttpError& error);

}  // namespace plumewise::core::registry
