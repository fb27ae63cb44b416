#pragma once

// Every request of a release lookup or download: one client, one URL rule, one wording of failures.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "plumewise/foundation/http/client.hpp"
#include "plumewise/foundation/http/http_error.hpp"

namespace plumewise::framework::self_install {

inline constexpr std::string_view kSelfInstallUserAgent = "hearthdeck-self-install/0.6.0";
inline constexpr std::string_view kGithubJson = "application/vnd.github+json";
/// No redirect chain of a request is followed further than this.
inline constexpr std::size_t kMaxReleaseRedirects = 9;
/// Well above any release archive, so that an endless body cannot fill the disk.
inline constexpr std::size_t kMaxDownloadBytes = std::size_t{1} << 30;
/// A release list or manifest.
inline constexpr std::size_t kMaxAnswerBytes = 16 * 1024 * 1024;

/// The HTTP client of self-install traffic: its user agent, https (or loopback) redirects only,
/// at most nine of them, and the caller's limits for connecting and for a whole request (30 s
/// and 600 s for an update). Throws SelfInstallError ReleaseMessage "cannot build the HTTP client: <error>".
foundation::http::Client self_install_http_client(std::chrono::milliseconds connect_timeout,
                                      std::chrono::milliseconds request_timeout);

/// What every request of a lookup or download goes through.
struct ReleaseClient {
    foundation::http::Client http;
    std::optional<std::string> token;  ///< for GitHub; sent as a bearer token where asked
};

/// The failure of a call that got no answer: "timed out", "cannot connect", "redirect refused"
/// or "request failed", then ": " and the client's own cause.
std::string describe_http_error(const foundation::http::HttpError& error);

/// One GET of `url` with `accept`, the token with `send_token`; the answer held in memory.
/// The URL must pass is_https_or_loopback_url before anything connects. Throws SelfInstallError:
/// ReleaseMessage (URL refused), ReleaseRequest (no answer), ReleaseHttpStatus (a status
/// outside 200-299).
foundation::http::Response send_release_request(const ReleaseClient& client, std::string_view url, std::string_view accept,
                                    bool send_token);

/// Downloads `url` into `destination` (in an existing folder), streamed; the file appears only
/// once the whole body arrived after a 2xx status, so a cut-off download leaves none. Through
/// the API (`via_api`) with the token and Accept "application/octet-stream", else "*/*" and no
/// token. Throws SelfInstallError: as send_release_request, and ReleaseWrite when the file cannot
/// be written.
void download_asset(const ReleaseClient& client, std::string_view url, const std::filesystem::path& destination,
                    bool via_api);

}  // namespace plumewise::framework::self_install
