/*
 * Takes URLs apart in two ways. Hiding, removing or reading user information works on the raw text
 * by offsets, so it also copes with strings that are no valid URL. Finding the origin is left to
 * libcurl's URL parser, and the result has scheme and host in lower case so that origins can be
 * compared.
 */
#include "plumewise/foundation/http/url.hpp"

#include "plumewise/foundation/text/utf8.hpp"

#include <algorithm>
#include <cctype>
#include <memory>

#include "http/curl_library.hpp"

namespace plumewise::foundation::http {

namespace {

// The authority runs from after "://" to the first "/", "?" or "#".
struct Authority {
    // npos in both fields means that the text has no "://".
    std::size_t begin = std::string_view::npos;
    std::size_t end = std::string_view::npos;
};

Authority find_authority(std::string_view url) {
    const std::size_t separator = url.find("://");
    if (separator == std::string_view::npos) return {};
    const std::size_t begin = separator + 3;
    return {begin, std::min(url.find_first_of("/?#", begin), url.size())};
}

// The last "@" ends the user information: a raw "@" inside a password must stay hidden too.
std::size_t userinfo_end(std::string_view url, Authority authority) {
    if (authority.begin == std::string_view::npos) return std::string_view::npos;
    const std::size_t at = url.substr(authority.begin, authority.end - authority.begin).rfind('@');
    return at == std::string_view::npos ? at : authority.begin + at;
}

struct UrlHandleDeleter {
    void operator()(CURLU* handle) const { curl_library().url_cleanup(handle); }
};

// libcurl allocates the text, so it is copied and then released with libcurl's own free. A part
// that the URL lacks gives nullopt, just as a failure does.
std::optional<std::string> url_part(CURLU* handle, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_library().url_get(handle, part, &text, flags) != CURLUE_OK) return std::nullopt;
    std::string copy(text);
    curl_library().free(text);
    return copy;
}

int default_port(std::string_view scheme) { return scheme == "https" ? 443 : scheme == "http" ? 80 : 0; }

}  // namespace

std::string redact_url(std::string_view url) {
    const Authority authority = find_authority(url);
    const std::size_t at = userinfo_end(url, authority);
    if (at == std::string_view::npos) return std::string(url);
    return std::string(url.substr(0, authority.begin)) + "***" + std::string(url.substr(at));
}

std::string without_userinfo(std::string_view url) {
    const Authority authority = find_authority(url);
    const std::size_t at = userinfo_end(url, authority);
    if (at == std::string_view::npos) return std::string(url);
    return std::string(url.substr(0, authority.begin)) + std::string(url.substr(at + 1));
}

// The search resumes behind the three inserted asterisks; otherwise a secret such as "*" would
// match its own replacement forever. An empty secret matches everywhere, hence the early return.
std::string hide_secret(std::string text, std::string_view secret) {
    if (secret.empty()) return text;
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
        text.replace(at, secret.size(), "***");
    }
    return text;
}

// The result points into the caller's text and must not outlive it. It is still percent-encoded,
// and empty if there is no user information.
std::string_view url_userinfo(std::string_view url) {
    const Authority authority = find_authority(url);
    const std::size_t at = userinfo_end(url, authority);
    return at == std::string_view::npos ? std::string_view{} : url.substr(authority.begin, at - authority.begin);
}

std::string Origin::text() const {
    std::string text = scheme + "://" + host;
    if (port != default_port(scheme)) text += ":" + std::to_string(port);
    return text;
}

std::optional<Origin> origin_of(std::string_view url) {
    std::unique_ptr<CURLU, UrlHandleDeleter> handle(curl_library().url());
    if (!handle) return std::nullopt;
    // Any scheme parses, so that the origin of a git:// or ftp:// URL can be compared too.
    if (curl_library().url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    std::optional<std::string> scheme = url_part(handle.get(), CURLUPART_SCHEME);
    std::optional<std::string> host = url_part(handle.get(), CURLUPART_HOST);
    if (!scheme || !host) return std::nullopt;
    Origin origin{.scheme = text::to_lower_ascii(*scheme), .host = text::to_lower_ascii(*host)};
    const std::optional<std::string> port = url_part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    origin.port = port ? std::stoi(*port) : default_port(origin.scheme);
    return origin;
}

}  // namespace plumewise::foundation::http
