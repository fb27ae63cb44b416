// The registry's authenticated GET and its redirect rules.

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <plumewise/version.hpp>

#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/registry/client.hpp"
#include "plumewise/foundation/http/loopback_host.hpp"
#include "plumewise/foundation/http/redirect_policy.hpp"
#include "plumewise/foundation/http/url.hpp"

namespace plumewise::core::registry {

namespace http = foundation::http;

namespace {

// Used by both clients' paths: as the limit of the redirect-following client and in the loop of
// send_with_token.
constexpr std::size_t kMaxRedirects = 10;

// Other 3xx codes, such as 304, are not followed by the token loop and go back to the caller as
// ordinary responses.
bool is_redirect_status(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

/// The absolute URL that `location` names from `current`; Invalid redirect URL when none.
std::string resolve_location(const std::string& current, const std::string& location) {
    // The base must be a full URI, while the reference may be relative: from the path /idx/a, a
    // Location of "b" leads to /idx/b on the same host.
    auto base = boost::urls::parse_uri(current);
    auto reference = boost::urls::parse_uri_reference(location);
    if (!base) throw invalid_url_error("redirect", base.error().message());
    if (!reference) throw invalid_url_error("redirect", reference.error().message());
    boost::urls::url resolved;
    if (auto result = boost::urls::resolve(*base, *reference, resolved); !result) {
        throw invalid_url_error("redirect", result.error().message());
    }
    return std::string(resolved.buffer());
}

/// The origin of a URL the call is about to use; `kind` names it in the error.
http::Origin checked_origin(std::string_view url, std::string_view kind) {
    // Parsing comes first so that a malformed URL is reported with the parser's reason; the host
    // check then catches URLs that parse but have no origin.
    auto parsed = boost::urls::parse_absolute_uri(url);
    if (!parsed) throw invalid_url_error(kind, parsed.error().message());
    std::optional<http::Origin> origin = http::origin_of(url);
    if (!origin) throw invalid_url_error(kind, "the URL has no host");
    return *origin;
}

}  // namespace

// Credentials declared by a project file need https, or a loopback host where the request does not
// leave the machine. A URL without an origin gets false.
bool may_carry_project_credentials(std::string_view index_url) {
    const std::optional<http::Origin> origin = http::origin_of(index_url);
    return origin && (origin->scheme == "https" || http::is_loopback_host(origin->host));
}

// Two URLs that both lack an origin do not match; otherwise two empty optionals would compare
// equal and pass as the same place.
bool urls_share_origin(std::string_view a, std::string_view b) {
    const std::optional<http::Origin> first = http::origin_of(a);
    const std::optional<http::Origin> second = http::origin_of(b);
    return first && second && *first == *second;
}

// Judges one hop of a token request. A refusal text means stop; otherwise registry_origin tells
// the caller whether the next request may carry the token.
RegistryRedirectVerdict registry_redirect_policy(std::string_view current, std::string_view next,
                                                 const http::Origin& registry_origin) {
    const std::optional<http::Origin> from = http::origin_of(current);
    const std::optional<http::Origin> to = http::origin_of(next);
    // Without an origin the scheme is the text before the first colon, so a target like "mailto:x"
    // is still refused by name.
    const std::string scheme = to ? to->scheme : std::string(next.substr(0, next.find(':')));
    if (scheme != "http" && scheme != "https") {
        return {.refusal = "refusing a redirect to the unsupported scheme '" + scheme + "'"};
    }
    if (from && from->scheme == "https" && scheme == "http") {
        return {.refusal = "refusing a redirect from https to http (" + from->text() + " to " + to->text() +
                           ") on an authenticated request"};
    }
    // The comparison is with the registry's origin, not the previous hop's, so a chain that leaves
    // the registry and comes back is recognised again.
    return {.registry_origin = to && *to == registry_origin};
}

ServiceError invalid_url_error(std::string_view kind, std::string_view error) {
    return ServiceError::custom("Invalid " + std::string(kind) + " URL: " + std::string(error));
}

std::string http_error_text(const http::HttpError& error) { return error.what(); }

// Two clients share the same timeouts and CA file and differ in redirects: following_ handles them
// itself, single_ returns them so that send_with_token can judge each hop. The initialisers read
// options_ because the parameter has been moved from, and single_ copies the user agent from
// following_, so those members must be initialised first.
HttpRegistryClient::HttpRegistryClient(RegistryClientSettings settings, RegistryClientOptions options)
    : settings_(std::move(settings)),
      options_(std::move(options)),
      following_(http::ClientOptions{.user_agent = "plumewise/" + std::string(kVersion),
                                     .connect_timeout = options_.connect_timeout,
                                     .idle_timeout = options_.idle_timeout,
                                     .total_timeout = options_.total_timeout,
                                     .redirects = http::follow_redirects(kMaxRedirects),
                                     .ca_file = options_.ca_file}),
      single_(http::ClientOptions{.user_agent = following_.options().user_agent,
                                  .connect_timeout = options_.connect_timeout,
                                  .idle_timeout = options_.idle_timeout,
                                  .total_timeout = options_.total_timeout,
                                  .redirects = http::no_redirects(),
                                  .ca_file = options_.ca_file}) {}

http::Response HttpRegistryClient::send_registry_get(const std::string& url, std::size_t max_body_bytes) const {
    // Kind None is sorted out here, so the token path does not run into the logic_error at the end
    // of resolve_registry_token.
    if (settings_.token_source.kind == RegistryTokenSource::Kind::None) return send_with_provider(url, max_body_bytes);
    return send_with_token(url, max_body_bytes);
}

// Settings that do not come from a project file may send credentials whatever the index URL is.
// The restriction covers project files, which could otherwise send a token over plain http.
bool HttpRegistryClient::may_send_credentials() const {
    if (!settings_.credentials_from_project || may_carry_project_credentials(settings_.index_url)) return true;
    // The warning key contains the repository name, so different repositories are told apart.
    logging::warn_once_owned("registry-plain-credentials:" + settings_.repository_name,
                             "Repository '" + settings_.repository_name +
                                 "' is declared by a project file with credentials, but its index URL is neither "
                                 "https nor a loopback address; requests go without them");
    return false;
}

// Converts transport errors to ServiceError, the type that the index and package fetches catch to
// add their own context.
http::Response HttpRegistryClient::send(const http::Client& client, const http::Request& request) const {
    try {
        return client.send(request);
    } catch (const http::HttpError& failure) {
        throw ServiceError::custom(http_error_text(failure));
    }
}

http::Response HttpRegistryClient::send_with_provider(const std::string& url, std::size_t max_body_bytes) const {
    // The client carries the header across redirects only while they stay on the index origin.
    http::Request request{.url = url, .credential_origin = settings_.index_url, .max_body_bytes = max_body_bytes};
    const auto& provider = settings_.header_provider;
    // The order matters: may_send_credentials can log a warning, so it is asked after it is known
    // that a provider exists and the URL is on the index origin.
    if (provider && urls_share_origin(settings_.index_url, url) && may_send_credentials() && provider->is_available()) {
        try {
            std::string value = provider->authorization_header();
            // A value that could end the header line is dropped like a missing token.
            if (is_valid_header_value(value)) request.headers.push_back({"Authorization", std::move(value), true});
        } catch (const ServiceError&) {
            // No token after all: the request goes without the header.
        }
    }
    return send(following_, request);
}

http::Response HttpRegistryClient::send_with_token(const std::string& url, std::size_t max_body_bytes) const {
    // Both URLs are checked before a token is resolved, so a bad URL fails without running a
    // credential command.
    const http::Origin registry_origin = checked_origin(settings_.index_url, "registry");
    std::string current = url;
    bool on_registry_origin = checked_origin(current, "request") == registry_origin;
    const bool credentials = may_send_credentials();
    // Filled on the first hop that needs it and kept for later ones, so a call resolves the token
    // at most once, and not at all if no hop is on the registry's origin.
    std::optional<http::Header> authorization;

    for (std::size_t redirects = 0;; ++redirects) {
        // The request is built anew for each hop, so a header from the previous hop cannot linger.
        http::Request request{.url = current, .max_body_bytes = max_body_bytes};
        // Decided per hop: in a chain registry, other host, registry, the first and third requests
        // carry the token and the second does not.
        if (on_registry_origin && credentials) {
            if (!authorization) {
                const std::string token = resolve_registry_token(settings_.repository_name, settings_.index_url,
                                                                 settings_.token_source, options_.credentials);
                authorization = bearer_header_value(token);
                if (!authorization) {
                    throw ServiceError::config("Repository '" + settings_.repository_name +
                                               "': the token is not a valid HTTP header value");
                }
            }
            // Copied, not moved, since a later hop may need the same header.
            request.headers.push_back(*authorization);
        }
        http::Response response = send(single_, request);

        const std::optional<std::string> location = response.header("Location");
        // A redirect whose Location is missing or holds control or non-ASCII characters is not
        // followed; the caller gets the response and judges its status.
        if (!is_redirect_status(response.status) || !location || !is_valid_header_value(*location)) return response;
        const std::string next = resolve_location(current, *location);
        // redirects counts the hops already followed. Ten are allowed, so the eleventh request may
        // still succeed, but a redirect in its response throws.
        if (redirects == kMaxRedirects) {
            throw ServiceError::custom("stopped after " + std::to_string(kMaxRedirects) + " redirects");
        }
        const RegistryRedirectVerdict verdict = registry_redirect_policy(current, next, registry_origin);
        if (verdict.refusal) throw ServiceError::custom(*verdict.refusal);
        // The URL and its origin flag must change together; a stale flag would attach the token to
        // the wrong host.
        current = next;
        on_registry_origin = verdict.registry_origin;
    }
}

}  // namespace plumewise::core::registry
