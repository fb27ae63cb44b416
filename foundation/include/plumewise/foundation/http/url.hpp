#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plumewise::foundation::http {

/// The URL with the user information before its host replaced by "***"
/// ("https://user:secret@host/x" shows as "https://***@host/x"), so that it can be shown or
/// logged. A URL without user information, or text without "://", is returned unchanged.
std::string redact_url(std::string_view url);

/// The URL with the user information and its "@" left out ("https://user:secret@host/x" becomes
/// "https://host/x"), as a key that holds no secret. Unchanged like redact_url otherwise.
std::string without_userinfo(std::string_view url);

/// `text` with every occurrence of `secret` replaced by "***"; unchanged for an empty secret.
std::string hide_secret(std::string text, std::string_view secret);

/// The user information of a URL ("user:secret" in "https://user:secret@host/"); empty when none.
std::string_view url_userinfo(std::string_view url);

/// Scheme, host and port of a URL: two URLs of the same origin may share credentials.
struct Origin {
    std::string scheme;  ///< lower case
    std::string host;    ///< lower case; an IPv6 address in brackets
    int port = 0;        ///< the scheme's default port when the URL names none

    bool operator==(const Origin&) const = default;
    /// "https://host", with ":port" only when the port is not the scheme's default.
    std::string text() const;
};

/// The origin of an absolute URL; none when the text is not one.
std::optional<Origin> origin_of(std::string_view url);

}  // namespace plumewise::foundation::http
