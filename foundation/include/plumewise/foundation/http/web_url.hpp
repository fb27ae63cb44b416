#pragma once

// http and https URLs read and written the way web browsers do, so that two spellings of one
// address compare equal: blanks and control characters around the text trimmed, tabs and line
// breaks inside it dropped, "\" read as "/", scheme and host lower-cased, the scheme's default
// port dropped, an empty path written "/", and "." and ".." segments resolved. Text the URL
// grammar refuses (a blank inside, say) is not percent-encoded but refused, and so is a host
// outside ASCII: international domain names are not mapped.

#include <optional>
#include <string>
#include <string_view>

#include "plumewise/foundation/http/url.hpp"

namespace plumewise::foundation::http {

struct WebUrl {
    std::string scheme;  ///< "http" or "https"
    std::string host;    ///< lower case, never empty; an IPv6 address in brackets
    int port = 0;        ///< the scheme's default port when the URL names none
    std::string href;    ///< the whole URL in its one written form

    Origin origin() const { return {scheme, host, port}; }
    bool operator==(const WebUrl&) const = default;
};

/// The http or https URL `text` names, with a host; none for other text.
std::optional<WebUrl> parse_web_url(std::string_view text);

/// `byte` as a URL keeps it: ASCII letters, digits, "-", ".", "_" and "~" as they are, every
/// other byte as "%" and two upper-case hexadecimal digits.
std::string percent_encode_byte(unsigned char byte);

/// Every byte of `text` through percent_encode_byte.
std::string percent_encode(std::string_view text);

}  // namespace plumewise::foundation::http
