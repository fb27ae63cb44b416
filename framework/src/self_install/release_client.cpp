/*
 * Sends release requests and downloads through one HTTP client, and reports what goes wrong as
 * SelfInstallError. A request is built first, which checks the URL and adds the token where asked;
 * then it is sent, and a response that is not ok is turned into an error. Messages made from HTTP
 * failures show the URL through redact_url. Answers held in memory and files written to disk take
 * separate paths, since their size limits and possible failures differ.
 */
#include "plumewise/framework/self_install/release_client.hpp"

#include "plumewise/foundation/http/redirect_policy.hpp"
#include "plumewise/foundation/http/url.hpp"
#include "plumewise/framework/self_install/release_source.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"

namespace plumewise::framework::self_install {

namespace {

using foundation::http::HttpError;

// The URL rule holds before any connection, whatever the URL came from.
foundation::http::Request release_request(const ReleaseClient& client, std::string_view url, std::string_view accept,
                              bool send_token) {
    // The checker returns the refusal text, so a value here means the URL is rejected. Throwing
    // now keeps the request, and with it the token, from ever being built.
    if (const auto refusal = is_https_or_loopback_url(url)) throw SelfInstallError::release_message(*refusal);
    foundation::http::Request request{.url = std::string(url), .headers = {{"Accept", std::string(accept)}}};
    // The client sends it to the origin of `url` alone: a redirect to a storage host gets none.
    if (send_token && client.token) request.headers.push_back({"Authorization", "Bearer " + *client.token, true});
    return request;
}

std::string shown(std::string_view url) { return foundation::http::redact_url(url); }

// Throws SelfInstallError rather than HttpError, so the catch blocks of the callers let it pass
// and the status number survives for callers such as github_release, which looks for 404.
foundation::http::Response checked_status(std::string_view url, foundation::http::Response response) {
    if (!response.ok()) throw SelfInstallError::release_http_status(shown(url), static_cast<std::uint16_t>(response.status));
    return response;
}

}  // namespace

foundation::http::Client self_install_http_client(std::chrono::milliseconds connect_timeout,
                                      std::chrono::milliseconds request_timeout) {
    try {
        // The body limit set here is the large one meant for archives; send_release_request lowers
        // it for each answer. With no idle timeout, a stalled transfer ends only when the total
        // timeout runs out.
        return foundation::http::Client(foundation::http::ClientOptions{.user_agent = std::string(kSelfInstallUserAgent),
                                                .connect_timeout = connect_timeout,
                                                .idle_timeout = std::nullopt,
                                                .total_timeout = request_timeout,
                                                .max_body_bytes = kMaxDownloadBytes,
                                                .redirects = foundation::http::https_or_loopback_redirects(kMaxReleaseRedirects),
                                                .ca_file = std::nullopt});
    } catch (const std::exception& error) {
        throw SelfInstallError::release_message(std::string("cannot build the HTTP client: ") + error.what());
    }
}

std::string describe_http_error(const HttpError& error) {
    std::string description;
    switch (error.kind()) {
        case HttpError::Kind::Timeout: description = "timed out"; break;
        case HttpError::Kind::Connect:
        case HttpError::Kind::Tls: description = "cannot connect"; break;
        case HttpError::Kind::RedirectRefused: description = "redirect refused"; break;
        default: description = "request failed"; break;
    }
    // The detail follows the general phrase after a colon; without one the phrase stands alone, as
    // in "timed out".
    if (!error.detail().empty()) description += ": " + error.detail();
    return description;
}

foundation::http::Response send_release_request(const ReleaseClient& client, std::string_view url, std::string_view accept,
                                    bool send_token) {
    foundation::http::Request request = release_request(client, url, accept, send_token);
    // The answer is held in memory and then parsed, so it gets its own limit in place of the
    // client's download limit.
    request.max_body_bytes = kMaxAnswerBytes;
    try {
        return checked_status(url, client.http.send(request));
    } catch (const HttpError& error) {
        throw SelfInstallError::release_request(shown(url), describe_http_error(error));
    }
}

void download_asset(const ReleaseClient& client, std::string_view url, const std::filesystem::path& destination,
                    bool via_api) {
    // One flag sets both the Accept header and the token. GitHub's API answers an asset URL with
    // JSON metadata unless octet-stream is asked for, so the two must change together.
    const foundation::http::Request request =
        release_request(client, url, via_api ? "application/octet-stream" : "*/*", via_api);
    try {
        checked_status(url, client.http.download(request, destination));
    } catch (const HttpError& error) {
        // A local write failure names the destination file instead of the URL, because the server
        // is not at fault. This test must come before the general one.
        if (error.kind() == HttpError::Kind::WriteFailed) throw SelfInstallError::release_write(destination, error.detail());
        throw SelfInstallError::release_request(shown(url), describe_http_error(error));
    }
}

}  // namespace plumewise::framework::self_install
