/*
 * Sends a chat request to an HTTP endpoint and turns the answer into a reply or a run of stream
 * events. Both ways of calling go through post, which serializes the request, sends it and returns
 * the body of a successful answer. The unstreamed way parses that body as one JSON document, while
 * the streamed way makes it valid UTF-8 and hands it to the line decoder. HTTP, client set-up and
 * JSON failures are rethrown as VessoyError, so callers have one error type to handle for them.
 */
#include "plumewise/agents/runtime/chat/llm_client.hpp"

#include <chrono>

#include "plumewise/agents/runtime/chat/sse_decoder.hpp"
#include "plumewise/agents/runtime/chat/vessoy_error.hpp"
#include "plumewise/agents/runtime/chat/wire_reply.hpp"
#include "plumewise/agents/runtime/chat/wire_request.hpp"
#include "plumewise/foundation/json/json_record.hpp"
#include "plumewise/foundation/http/client.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::runtime::chat {

namespace http = foundation::http;

namespace {

// These say which stage failed once a status had arrived. The first also prefixes JSON errors in
// chat, so a body cut off in transfer and one that does not parse read alike up to the detail.
constexpr std::string_view kParseContext = "failed to parse response";
constexpr std::string_view kStreamContext = "failed to read stream body";

// Takes the response by value so that its strings can be moved out. Only the first choice is used.
// Without choices the reply holds just usage and model, and a choice without a message adds only
// its finish reason.
ChatReply reply_of(WireResponse response) {
    ChatReply reply{.usage = to_llm_usage(response.usage), .model = std::move(response.model)};
    if (response.choices.empty()) return reply;
    WireChoice& first = response.choices.front();
    reply.finish_reason = std::move(first.finish_reason);
    if (!first.message) return reply;
    reply.content = std::move(first.message->content);
    if (first.message->tool_calls) {
        for (WireToolCall& call : *first.message->tool_calls) {
            // The arguments stay the text the model wrote; they are not parsed here.
            reply.tool_calls.push_back({std::move(call.id), std::move(call.function.name), std::move(call.function.arguments)});
        }
    }
    return reply;
}

}  // namespace

// Strips every trailing slash first, so "base/v1", "base/v1/" and "base/v1//" all give
// "base/v1/chat/completions".
std::string chat_completions_url(std::string_view base_url) {
    while (base_url.ends_with('/')) base_url.remove_suffix(1);
    return std::string(base_url) + "/chat/completions";
}

// Builds the message from the inside out: the error's own text, then the size note, then the
// context, then the timeout note. A read timeout after a 200 on a streamed call gives "request
// timed out: failed to read stream body: " and the error's text.
std::string request_failure_message(const http::HttpError& error, std::optional<std::string_view> context) {
    std::string text = error.what();
    if (error.kind() == http::HttpError::Kind::TooLarge) text = "response body too large: " + text;
    std::string message = context ? std::string(*context) + ": " + text : text;
    // A timeout while connecting is left without the prefix, since the request had not been sent
    // by then.
    const bool timed_out = error.kind() == http::HttpError::Kind::Timeout && error.limit() != http::HttpError::Limit::Connect;
    return timed_out ? "request timed out: " + message : message;
}

LlmClient::LlmClient(std::shared_ptr<const http::Client> http, std::uint64_t request_timeout_secs)
    : http_(std::move(http)), request_timeout_secs_(request_timeout_secs) {}

// Limits are fixed here for the life of the client; a single request can add its own deadline in
// post.
LlmClient LlmClient::create(std::uint64_t request_timeout_secs, std::uint64_t connect_timeout_secs,
                            std::size_t max_body_bytes) {
    try {
        // No idle limit: the total limit alone bounds the exchange, so a long limit is not cut short.
        http::ClientOptions options{.connect_timeout = std::chrono::seconds(connect_timeout_secs),
                                    .idle_timeout = std::nullopt,
                                    .total_timeout = std::chrono::seconds(request_timeout_secs),
                                    .max_body_bytes = max_body_bytes,
                                    .redirects = http::follow_redirects(10)};
        return LlmClient(std::make_shared<const http::Client>(std::move(options)), request_timeout_secs);
    } catch (const std::exception& failure) {
        throw VessoyError::request_failed(std::string("failed to build HTTP client: ") + failure.what());
    }
}

// Returns the body only for a successful status; every other outcome leaves as an exception. A
// streamed call also waits here for the whole body.
std::string LlmClient::post(const ChatRequest& request, bool streamed) const {
    const std::string url = chat_completions_url(request.base_url);
    http::Request call{.method = http::Method::Post,
                       .url = url,
                       .headers = {{"Authorization", "Bearer " + request.api_key, true},
                                   {"Content-Type", "application/json"}},
                       .body = serialize_chat_request(request, streamed ? CallKind::Streamed : CallKind::Unstreamed),
                       .deadline = request.deadline};
    http::Response response;
    try {
        response = http_->send(call);
    } catch (const http::HttpError& error) {
        // A failure can come after the status line, for instance while the body is being read, and
        // then the status decides how it is reported.
        const std::optional<int> status = error.answer_status();
        // A refusal such as 503 matters more than the broken transfer of its body, so it becomes
        // an error response with an empty body. A body over the size limit is the exception and
        // stays a request failure, whose message names the size.
        if (status && (*status < 200 || *status > 299) && error.kind() != http::HttpError::Kind::TooLarge) {
            throw VessoyError::error_response(url, static_cast<std::uint16_t>(*status), "");
        }
        std::optional<std::string_view> context;
        // Without a status no answer had begun, so there is no stage to name and the context stays
        // empty.
        if (status) context = streamed ? kStreamContext : kParseContext;
        throw VessoyError::request_failed(request_failure_message(error, context));
    }
    if (!response.ok()) {
        // The body goes into an error message, so bytes that are not UTF-8 are replaced rather
        // than refused.
        throw VessoyError::error_response(url, static_cast<std::uint16_t>(response.status),
                                          foundation::text::to_utf8_lossy(response.body));
    }
    return std::move(response.body);
}

ChatReply LlmClient::chat(const ChatRequest& request) const {
    const std::string body = post(request, false);
    try {
        return reply_of(read_wire_response(body));
    } catch (const foundation::json::JsonReadError& failure) {
        throw VessoyError::request_failed(std::string(kParseContext) + ": " + failure.what());
    }
}

// The visitor first runs after post has returned the complete body. A malformed line throws only
// after the events of the lines before it have been visited, so a visitor must cope with a partial
// run.
void LlmClient::chat_stream(const ChatRequest& request, const StreamEventVisitor& visit) const {
    std::string body = post(request, true);
    // Nearly every body is valid already; only a broken one is worth a second copy.
    if (!foundation::text::is_valid_utf8(body)) body = foundation::text::to_utf8_lossy(body);
    decode_sse_body(body, visit);
}

// Collects the same events into a list. If decoding throws, the events gathered so far are lost
// with it.
std::vector<StreamEvent> LlmClient::chat_stream(const ChatRequest& request) const {
    std::vector<StreamEvent> events;
    chat_stream(request, [&](StreamEvent&& event) { events.push_back(std::move(event)); });
    return events;
}

}  // namespace plumewise::agents::runtime::chat
