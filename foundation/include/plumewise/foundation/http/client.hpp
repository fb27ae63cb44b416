#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plumewise/foundation/http/http_error.hpp"
#include "plumewise/foundation/http/redirect_policy.hpp"

namespace plumewise::foundation::http {

/// One request header. A secret one (and `Authorization`, always) is sent only to the request's
/// credential origin, and its value never appears in an error text.
struct Header {
    std::string name;
    std::string value;
    bool secret = false;
};

enum class Method { Get, Post };

struct Request {
    Method method = Method::Get;
    std::string url;  ///< http or https
    std::vector<Header> headers;
    std::string body;  ///< sent with Post
    /// Secret headers go only to URLs of this URL's origin, on the first request and after
    /// every redirect; none: the origin of `url`.
    std::optional<std::string> credential_origin;
    /// Overrides the client's `max_body_bytes` for this call.
    std::optional<std::size_t> max_body_bytes;
    /// The call fails as timed out (Limit::Total) at this moment, when that comes before the
    /// client's `total_timeout` runs out.
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

/// The final answer of a call, after the redirects its policy followed.
struct Response {
    int status = 0;
    /// The answer's header lines in order, names as the server wrote them.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  ///< empty for Client::download
    std::string url;   ///< the URL that gave this answer

    bool ok() const { return status >= 200 && status < 300; }
    /// The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

/// An answer that comes slower than `bytes_per_second`, averaged over each `period` from the
/// call's start, fails the call: a server that trickles a byte now and then, of its head or of its
/// body, never reaches the idle limit. The connection and the wait for the head count too.
struct LowSpeedLimit {
    std::size_t bytes_per_second = 0;
    std::chrono::milliseconds period{0};
};

struct ClientOptions {
    /// Sent with every request; the product passes "plumewise/" and its version.
    std::string user_agent;
    std::chrono::milliseconds connect_timeout{30'000};
    /// A call fails when no byte moved either way for this long, waiting for the answer included.
    std::optional<std::chrono::milliseconds> idle_timeout{std::chrono::milliseconds{60'000}};
    /// The most a whole call may take, redirects and body included; none: no such limit.
    std::optional<std::chrono::milliseconds> total_timeout;
    /// None: a slow body is waited for as long as the other limits allow.
    std::optional<LowSpeedLimit> low_speed;
    /// The largest body accepted from one response; a larger one fails the call (TooLarge).
    std::size_t max_body_bytes = 64 * 1024 * 1024;
    RedirectPolicy redirects = follow_redirects(10);
    /// The certificates trusted for https. None: the file named by SSL_CERT_FILE (and the
    /// folder named by SSL_CERT_DIR) when set, else the system's.
    std::optional<std::filesystem::path> ca_file;
};

/// A blocking HTTP client on libcurl. Each call runs on the calling thread with its own
/// connection state, so one client serves several threads at once. Redirects are handled here,
/// never by libcurl, so that the policy and the credential-origin rule hold for every hop: 303
/// (and 301 or 302 after a Post) continue as a Get without body, 307 and 308 repeat the method.
/// Nothing is logged.
class Client {
public:
    explicit Client(ClientOptions options);

    const ClientOptions& options() const { return options_; }

    /// Sends the request; the answer's body is held in memory. Throws HttpError.
    Response send(const Request& request) const;

    /// Sends the request and, for an answer with a 2xx status, streams its body into a new file
    /// at `destination` (in an existing folder), which replaces the old one only once the body is
    /// complete: a failed call leaves no file and no part of one. The body of any other answer is
    /// read and dropped. Throws HttpError.
    Response download(const Request& request, const std::filesystem::path& destination) const;

private:
    ClientOptions options_;
    std::optional<std::filesystem::path> ca_dir_;
};

}  // namespace plumewise::foundation::http
