/*
 * Builds the errors of the chat layer, each with a stable code, a readable message and the bare
 * detail kept apart. The factory functions compose the message and pass it to the constructor,
 * which puts the code in front. Fields that belong to one kind, such as the URL or the line, are
 * set by that kind's factory after construction.
 */
#include "plumewise/agents/runtime/chat/vessoy_error.hpp"

namespace plumewise::agents::runtime::chat {

namespace {

// Indexed by the numeric value of Kind, so the entries must stay in the order of its enumerators,
// and a new kind needs its code at the matching place.
constexpr std::string_view kCodes[] = {"E_VESSOY_NO_API_KEY", "E_VESSOY_LLM_REQUEST_FAILED",
                                       "E_VESSOY_LLM_ERROR_RESPONSE", "E_VESSOY_STREAM_PROTOCOL"};

std::string coded(VessoyError::Kind kind, const std::string& rest) {
    return std::string(kCodes[static_cast<int>(kind)]) + ": " + rest;
}

}  // namespace

VessoyError::VessoyError(Kind kind, const std::string& display, std::string text)
    : std::runtime_error(coded(kind, display)), kind_(kind), text_(std::move(text)) {}

std::string_view VessoyError::code() const noexcept { return kCodes[static_cast<int>(kind_)]; }

VessoyError VessoyError::no_api_key(std::string checked) {
    // The display text is copied together before the argument is moved into the error; the other
    // factories keep the same order.
    const std::string display = "API key not found (checked: " + checked + ")";
    return VessoyError(Kind::NoApiKey, display, std::move(checked));
}

VessoyError VessoyError::request_failed(std::string message) {
    const std::string display = message;
    return VessoyError(Kind::LlmRequestFailed, display, std::move(message));
}

// what() carries status, URL and body, while the stored text is the body alone.
VessoyError VessoyError::error_response(std::string url, std::uint16_t status, std::string body) {
    const std::string display = "HTTP " + std::to_string(status) + " from " + url + ": " + body;
    VessoyError error(Kind::LlmErrorResponse, display, std::move(body));
    error.url_ = std::move(url);
    error.status_ = status;
    return error;
}

VessoyError VessoyError::stream_protocol(std::uint64_t line, std::string message) {
    const std::string display = "invalid stream event at line " + std::to_string(line) + ": " + message;
    VessoyError error(Kind::StreamProtocol, display, std::move(message));
    error.line_ = line;
    return error;
}

}  // namespace plumewise::agents::runtime::chat
