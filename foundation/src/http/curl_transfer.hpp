#pragma once

#include <curl/curl.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "http/body_sink.hpp"
#include "plumewise/foundation/http/client.hpp"

namespace plumewise::foundation::http {

/// What stays the same for every request of a client.
struct TransferSettings {
    std::string user_agent;
    std::chrono::milliseconds connect_timeout;
    std::optional<std::chrono::milliseconds> idle_timeout;
    std::optional<LowSpeedLimit> low_speed;
    std::optional<std::filesystem::path> ca_file;
    std::optional<std::filesystem::path> ca_dir;
};

/// One request of a call: the first, or one after a redirect.
struct Hop {
    Method method = Method::Get;
    std::string url;
    std::vector<Header> headers;  ///< exactly those to send
    const std::string* body = nullptr;
    std::optional<std::chrono::milliseconds> time_left;
    std::size_t max_body_bytes = 0;
};

/// What one request got back; its body went to the sink.
struct Exchange {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    /// The Location of a 3xx answer, resolved against the request URL.
    std::optional<std::string> redirect_url;
};

struct TransferState;

/// One libcurl handle, used for the hops of one call so that they may share a connection.
class CurlTransfer {
public:
    /// `secrets` are hidden from every error text.
    CurlTransfer(const TransferSettings& settings, std::vector<std::string> secrets);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    void add_secret(std::string secret);
    /// Hides the secrets in `text`.
    std::string scrub(std::string text) const;

    /// Sends one request. Throws HttpError, its URL redacted.
    Exchange perform(const Hop& hop, BodySink& sink);

private:
    CURLcode run(TransferState& state);
    bool connected(bool secure) const;

    CURL* handle_;
    CURLM* multi_;
    std::optional<std::chrono::milliseconds> idle_timeout_;
    std::optional<LowSpeedLimit> low_speed_;
    std::vector<std::string> secrets_;
};

/// Loads and starts libcurl once for the whole process.
void ensure_curl_started();

}  // namespace plumewise::foundation::http
