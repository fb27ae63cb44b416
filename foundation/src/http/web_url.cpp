/*
 * Brings http and https addresses into one normal form, much as a browser does, and
 * percent-encodes text. The input is first cleaned, then parsed by Boost.URL, and href is put
 * together again from the parts. Scheme and host become lower case, a default port is dropped and
 * dot segments are resolved, while user information, query and fragment are copied as written.
 * Input that fails a check gives nullopt.
 */
#include "plumewise/foundation/http/web_url.hpp"

#include "plumewise/foundation/text/utf8.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include <boost/url/parse.hpp>

namespace plumewise::foundation::http {

namespace {

// What a browser does before it parses: C0 controls and blanks around the text go, tabs and line
// breaks inside it go, and "\" before the query counts as "/".
std::string cleaned(std::string_view text) {
    // Without the cast, UTF-8 bytes would be negative where char is signed and would be trimmed as
    // blanks.
    const auto is_trimmed = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && is_trimmed(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_trimmed(text.back())) text.remove_suffix(1);
    std::string result;
    bool in_query = false;
    for (const char c : text) {
        if (c == '\t' || c == '\n' || c == '\r') continue;
        if (c == '?' || c == '#') in_query = true;
        result.push_back(c == '\\' && !in_query ? '/' : c);
    }
    return result;
}

// Percent-encoded dots count as dots, in either case, so "%2E" cannot carry a dot segment past the
// path resolution.
bool is_dot(std::string_view segment) { return segment == "." || text::to_lower_ascii(segment) == "%2e"; }
bool is_dot_dot(std::string_view segment) {
    const std::string folded = text::to_lower_ascii(segment);
    return folded == ".." || folded == ".%2e" || folded == "%2e." || folded == "%2e%2e";
}

// The path with "." and ".." segments resolved; "/" for an empty path.
std::string resolved_path(std::string_view path) {
    // The segments are views into the path, used as a stack. "/a/b/../c" gives "/a/c", and
    // "/a/b/.." gives "/a/" because a dot segment at the end names a folder. A trailing slash
    // leaves an empty last segment, which brings the slash back.
    std::vector<std::string_view> segments;
    if (path.starts_with('/')) path.remove_prefix(1);
    bool ends_in_folder = path.empty();
    while (true) {
        const std::size_t slash = path.find('/');
        const std::string_view segment = path.substr(0, slash);
        const bool last = slash == std::string_view::npos;
        if (is_dot_dot(segment)) {
            // A ".." at the root has nothing to remove and is dropped, so "/../a" gives "/a".
            if (!segments.empty()) segments.pop_back();
            ends_in_folder = last;
        } else if (is_dot(segment)) {
            ends_in_folder = last;
        } else {
            segments.push_back(segment);
            ends_in_folder = false;
        }
        if (last) break;
        path.remove_prefix(slash + 1);
    }
    std::string result;
    for (const std::string_view segment : segments) result += "/" + std::string(segment);
    if (ends_in_folder || result.empty()) result += "/";
    return result;
}

// Refuses non-ASCII hosts both raw and encoded: "%C3%A9" fails on its "C", while "%41" passes.
bool is_ascii_host(std::string_view host) {
    // A percent-encoded byte of 0x80 or more starts "%8" to "%F".
    for (std::size_t at = host.find('%'); at != std::string_view::npos; at = host.find('%', at + 1)) {
        if (at + 1 < host.size() && std::string_view("89abcdefABCDEF").find(host[at + 1]) != std::string_view::npos) {
            return false;
        }
    }
    return std::none_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace

std::optional<WebUrl> parse_web_url(std::string_view text) {
    // The parsed URL is a view into this string, which therefore has to live until href is
    // complete.
    const std::string clean = cleaned(text);
    const auto parsed = boost::urls::parse_uri(clean);
    if (!parsed || !parsed->has_authority()) return std::nullopt;
    const boost::urls::url_view& url = *parsed;
    WebUrl result;
    result.scheme = text::to_lower_ascii(url.scheme());
    const int default_port = result.scheme == "https" ? 443 : result.scheme == "http" ? 80 : 0;
    // 0 stands for a scheme other than http and https.
    if (default_port == 0) return std::nullopt;
    result.host = text::to_lower_ascii(url.encoded_host());
    if (result.host.empty() || !is_ascii_host(result.host)) return std::nullopt;
    result.port = default_port;
    if (url.has_port() && !url.port().empty()) {
        const std::string digits = url.port();
        // The length is tested first so that std::stoi cannot overflow: five digits give at most
        // 99999.
        if (digits.size() > 5 || std::stoi(digits) > 65535) return std::nullopt;
        result.port = std::stoi(digits);
    }
    result.href = result.scheme + "://";
    if (url.has_userinfo()) result.href += std::string(url.encoded_userinfo()) + "@";
    result.href += result.host;
    if (result.port != default_port) result.href += ":" + std::to_string(result.port);
    result.href += resolved_path(url.encoded_path());
    if (url.has_query()) result.href += "?" + std::string(url.encoded_query());
    if (url.has_fragment()) result.href += "#" + std::string(url.encoded_fragment());
    return result;
}

std::string percent_encode_byte(unsigned char byte) {
    // Explicit ranges keep the result independent of the locale, unlike std::isalnum.
    const bool alphanumeric = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
    if (alphanumeric || byte == '-' || byte == '.' || byte == '_' || byte == '~') {
        return std::string(1, static_cast<char>(byte));
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    // The high four bits give the first digit and the low four the second: 0xE9 becomes "%E9".
    return {'%', kHex[byte >> 4], kHex[byte & 0x0F]};
}

// Works on bytes, so a UTF-8 "é" becomes "%C3%A9". "/" and "?" are encoded too, which suits a
// single part of a URL but not a whole one.
std::string percent_encode(std::string_view text) {
    std::string encoded;
    for (const char c : text) encoded += percent_encode_byte(static_cast<unsigned char>(c));
    return encoded;
}

}  // namespace plumewise::foundation::http
