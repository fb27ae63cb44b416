#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace plumewise::agents::runtime::chat {

/// A failed model call or key lookup. `what()` is the display text, which begins with the code.
class VessoyError : public std::runtime_error {
public:
    enum class Kind { NoApiKey, LlmRequestFailed, LlmErrorResponse, StreamProtocol };

    /// "E_VESSOY_NO_API_KEY: API key not found (checked: {checked})"
    static VessoyError no_api_key(std::string checked);
    /// "E_VESSOY_LLM_REQUEST_FAILED: {message}"
    static VessoyError request_failed(std::string message);
    /// "E_VESSOY_LLM_ERROR_RESPONSE: HTTP {status} from {url}: {body}"
    static VessoyError error_response(std::string url, std::uint16_t status, std::string body);
    /// "E_VESSOY_STREAM_PROTOCOL: invalid stream event at line {line}: {message}"
    static VessoyError stream_protocol(std::uint64_t line, std::string message);

    Kind kind() const noexcept { return kind_; }
    /// "E_VESSOY_NO_API_KEY", "E_VESSOY_LLM_REQUEST_FAILED", ...
    std::string_view code() const noexcept;
    /// The names checked, the failure message or the error body, by kind.
    const std::string& text() const noexcept { return text_; }
    const std::string& url() const noexcept { return url_; }
    std::uint16_t status() const noexcept { return status_; }
    std::uint64_t line() const noexcept { return line_; }

private:
    VessoyError(Kind kind, const std::string& display, std::string text);

    Kind kind_;
    std::string text_;
    std::string url_;
    std::uint16_t status_ = 0;
    std::uint64_t line_ = 0;
};

}  // namespace plumewise::agents::runtime::chat
