/*
 * Builds the exception for a failed HTTP request: the kind picks the sentence that joins URL and
 * detail into what(), and the parts are also kept in members of their own.
 */
#include "plumewise/foundation/http/http_error.hpp"

namespace plumewise::foundation::http {

namespace {

// Transport with a URL is the case that leaves the switch by break and gets the general "failed"
// sentence at the end.
std::string error_text(HttpError::Kind kind, const std::string& url, const std::string& detail) {
    switch (kind) {
        case HttpError::Kind::InvalidUrl: return "invalid URL " + url + ": " + detail;
        case HttpError::Kind::Connect: return "cannot connect to " + url + ": " + detail;
        case HttpError::Kind::Tls: return "TLS failure with " + url + ": " + detail;
        case HttpError::Kind::Timeout: return "request to " + url + " timed out: " + detail;
        case HttpError::Kind::TooLarge: return "the response from " + url + " is too large: " + detail;
        case HttpError::Kind::RedirectRefused: return "redirect refused at " + url + ": " + detail;
        case HttpError::Kind::WriteFailed: return "cannot save the response from " + url + ": " + detail;
        case HttpError::Kind::InvalidHeader: return "invalid request header for " + url + ": " + detail;
        case HttpError::Kind::Transport:
            // Nothing was sent (the transfer library could not be had): no URL to name.
            if (url.empty()) return detail;
            break;
    }
    return "request to " + url + " failed: " + detail;
}

}  // namespace

// The base class is initialized first, so error_text reads url and detail before they are moved
// into the members. Both go into the text as given, without redaction here. A limit passed with a
// kind other than Timeout is dropped.
HttpError::HttpError(Kind kind, std::string url, std::string detail, std::optional<Limit> limit)
    : std::runtime_error(error_text(kind, url, detail)),
      kind_(kind),
      url_(std::move(url)),
      detail_(std::move(detail)),
      limit_(kind == Kind::Timeout ? limit : std::nullopt) {}

}  // namespace plumewise::foundation::http
