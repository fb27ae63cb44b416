/*
 * Builds the HTTP clients for managed requests and turns the outcome of a fetch into a response or
 * a FetchError with a readable message. Both send functions go through checked, which tests the
 * address before the call and the status after it, and differ only in the client call they hand
 * over. The limit they are given is both the cap on the body and the figure quoted when it is
 * exceeded.
 */
#include "plumewise/core/managed/managed_client.hpp"

#include <plumewise/version.hpp>

#include "plumewise/core/managed/managed_redirect_policy.hpp"
#include "plumewise/core/managed/managed_run_utils.hpp"
#include "plumewise/foundation/http/status_text.hpp"

namespace plumewise::core::managed {

namespace http = foundation::http;

namespace {

http::ClientOptions managed_client_options() {
    return http::ClientOptions{.user_agent = "plumewise/" + std::string(kVersion),
                               .connect_timeout = kManagedRequestLimit,
                               .idle_timeout = std::nullopt,
                               .total_timeout = kManagedRequestLimit,
                               .redirects = managed_redirect_policy()};
}

// Only 401 asks for a sign-in; a 403, for example, is a plain failure.
FetchError status_failure(std::string_view label, int status) {
    return {.message = "fetching " + std::string(label) + " failed with HTTP " + http::status_text(status),
            .sign_in = status == 401};
}

// The status is looked at first, so a 404 whose page is also too large is reported as a 404. Of
// what remains, an error with a 2xx status means the answer began but couldn't be read, and one
// without a status means no answer came.
FetchError fetch_error_of(const http::HttpError& error, std::string_view label, std::size_t limit) {
    const std::string what(label);
    if (error.answer_status() && (*error.answer_status() < 200 || *error.answer_status() > 299)) {
        return status_failure(label, *error.answer_status());
    }
    switch (error.kind()) {
        case http::HttpError::Kind::TooLarge: return {.message = too_large_message(label, limit)};
        case http::HttpError::Kind::WriteFailed: return {.message = "can't write " + what + ": " + error.detail()};
        default: break;
    }
    if (error.answer_status()) return {.message = "can't read " + what + ": " + error.detail()};
    return {.message = "can't fetch " + what + ": " + error.what()};
}

// Calls `send` at most once, and not at all for a refused address. Only HttpError is translated;
// other exceptions pass through.
template <class Send>
Fetched<http::Response> checked(const http::Request& request, Send send, std::string_view label, std::size_t limit) {
    // The client speaks https alone; redirects are held to it by the policy.
    if (!request.url.starts_with("https://")) {
        return FetchError{.message = "can't fetch " + std::string(label) + ": only https:// addresses are fetched"};
    }
    http::Response response;
    try {
        response = send();
    } catch (const http::HttpError& error) {
        return fetch_error_of(error, label, limit);
    }
    if (!response.ok()) return status_failure(label, response.status);
    return response;
}

}  // namespace

// Artifacts get a longer overall limit, with the ordinary request limit reused as the idle limit:
// a large download may take its time but may not stall.
ManagedClients build_managed_clients() {
    http::ClientOptions artifacts = managed_client_options();
    artifacts.idle_timeout = kManagedRequestLimit;
    artifacts.total_timeout = kManagedArtifactLimit;
    artifacts.max_body_bytes = kMaxArtifactBytes;
    return ManagedClients{.requests = http::Client(managed_client_options()), .artifacts = http::Client(artifacts)};
}

// The port appears only when it isn't the scheme's own: https on 443 gives "example.com", on 8443
// "example.com:8443".
std::string shown_host(const http::WebUrl& url) {
    const int own_port = url.scheme == "https" ? 443 : 80;
    return url.port == own_port ? url.host : url.host + ":" + std::to_string(url.port);
}

Fetched<http::Response> send_managed_request(const http::Client& client, http::Request request, std::string_view label,
                                             std::size_t limit) {
    // Overrides any cap the caller had set, in this function's own copy of the request.
    request.max_body_bytes = limit;
    return checked(request, [&] { return client.send(request); }, label, limit);
}

Fetched<http::Response> download_managed_file(const http::Client& client, http::Request request,
                                              std::string_view label, std::size_t limit,
                                              const std::filesystem::path& destination) {
    request.max_body_bytes = limit;
    return checked(request, [&] { return client.download(request, destination); }, label, limit);
}

}  // namespace plumewise::core::managed
