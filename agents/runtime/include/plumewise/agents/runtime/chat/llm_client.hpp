#pragma once

// The client of an OpenAI-compatible chat-completions endpoint. Both calls block the calling
// thread; the client never retries, logs nothing and keeps no state between calls besides the
// shared HTTP client, so one client serves several threads at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/agents/runtime/chat/chat_records.hpp"
#include "plumewise/agents/runtime/chat/sse_decoder.hpp"

namespace plumewise::foundation::http {
class Client;
class HttpError;
}  // namespace plumewise::foundation::http

namespace plumewise::agents::runtime::chat {

/// The endpoint and model used when the configuration names none.
inline constexpr std::string_view kDefaultBaseUrl = "https://api.openai.com/v1";
inline constexpr std::string_view kDefaultModel = "gpt-4o";
/// The largest reply body read, error bodies included.
inline constexpr std::size_t kDefaultMaxBodyBytes = 32 * 1024 * 1024;

/// "base_url" without its trailing slashes, then "/chat/completions".
std::string chat_completions_url(std::string_view base_url);

/// The LlmRequestFailed message of a call that got no usable answer: `context` (when given) and
/// ": " before the HTTP client's text, and "request timed out: " in front of it all when a limit
/// other than the connect limit ran out.
std::string request_failure_message(const foundation::http::HttpError& error, std::optional<std::string_view> context);

class LlmClient {
public:
    /// A client whose exchanges each end after `request_timeout_secs` (from sending until the whole
    /// body is read) and whose connections must be made within `connect_timeout_secs`. Throws
    /// VessoyError LlmRequestFailed "failed to build HTTP client: ...".
    static LlmClient create(std::uint64_t request_timeout_secs, std::uint64_t connect_timeout_secs,
                            std::size_t max_body_bytes = kDefaultMaxBodyBytes);

    std::uint64_t request_timeout_secs() const { return request_timeout_secs_; }

    /// The unstreamed call. Throws VessoyError.
    ChatReply chat(const ChatRequest& request) const;
    /// The streamed call: the body is read whole, then decoded, each event handed to `visit` as
    /// its line is read. Throws VessoyError, a decoding one after the events before its line.
    void chat_stream(const ChatRequest& request, const StreamEventVisitor& visit) const;
    /// The same events as one list; none when the call fails. Throws VessoyError.
    std::vector<StreamEvent> chat_stream(const ChatRequest& request) const;

    /// The names the agent loop and the judge call them by.
    ChatReply chat_blocking(const ChatRequest& request) const { return chat(request); }
    void chat_stream_blocking(const ChatRequest& request, const StreamEventVisitor& visit) const {
        chat_stream(request, visit);
    }
    std::vector<StreamEvent> chat_stream_blocking(const ChatRequest& request) const { return chat_stream(request); }

private:
    LlmClient(std::shared_ptr<const foundation::http::Client> http, std::uint64_t request_timeout_secs);

    /// The body of a 2xx answer; `context` names what failed when the body did not arrive whole.
    std::string post(const ChatRequest& request, bool streamed) const;

    std::shared_ptr<const foundation::http::Client> http_;
    std::uint64_t request_timeout_secs_;
};

}  // namespace plumewise::agents::runtime::chat
