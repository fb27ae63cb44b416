#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace plumewise::foundation::http {

/// A call that got no usable answer. An answer with any HTTP status is no error: the response
/// carries its status. The texts show URLs with their user information hidden and never hold a
/// secret header's value.
class HttpError : public std::runtime_error {
public:
    enum class Kind {
        InvalidUrl,       ///< "invalid URL {url}: {detail}"
        Connect,          ///< "cannot connect to {url}: {detail}" (name lookup included)
        Tls,              ///< "TLS failure with {url}: {detail}"
        Timeout,          ///< "request to {url} timed out: {detail}" (connect, idle or total limit)
        TooLarge,         ///< "the response from {url} is too large: {detail}"
        RedirectRefused,  ///< "redirect refused at {url}: {detail}", the policy's message
        WriteFailed,      ///< "cannot save the response from {url}: {detail}"
        InvalidHeader,    ///< "invalid request header for {url}: {detail}", nothing sent
        Transport,        ///< "request to {url} failed: {detail}"; the detail alone without a URL
    };

    /// The time limit a Timeout ran out of.
    enum class Limit { Connect, Idle, Total, LowSpeed };

    /// `url` must already be redacted.
    HttpError(Kind kind, std::string url, std::string detail, std::optional<Limit> limit = std::nullopt);

    Kind kind() const noexcept { return kind_; }
    /// For a Timeout: whether it was the connect, idle or total limit.
    std::optional<Limit> limit() const noexcept { return limit_; }
    /// The status of the answer whose body was arriving when the call failed; none when no
    /// answer had begun.
    std::optional<int> answer_status() const noexcept { return answer_status_; }
    void set_answer_status(int status) noexcept { answer_status_ = status; }
    /// Whether the answer's body is what failed: over the size limit, not saved, or trickling
    /// in below the low-speed limit once it had begun; the other failures are failed requests.
    bool is_body_failure() const noexcept {
        return kind_ == Kind::TooLarge || kind_ == Kind::WriteFailed || (limit_ == Limit::LowSpeed && answer_status_);
    }
    const std::string& url() const noexcept { return url_; }
    /// The cause alone, without the URL: the policy's refusal, the transport's own text.
    const std::string& detail() const noexcept { return detail_; }

private:
    Kind kind_;
    std::string url_;
    std::string detail_;
    std::optional<Limit> limit_;
    std::optional<int> answer_status_;
};

}  // namespace plumewise::foundation::http
