/*
 * Checks and compares the addresses, paths and digests that managed sources and states are written
 * with. A ManagedSource is either a URL or a path, so the functions ask url() first and turn to
 * path() only when that is null. The check functions throw ManagedStateError, while the
 * comparisons answer false or nothing for text that doesn't parse.
 */
#include "plumewise/core/managed/managed_links.hpp"

#include <vector>

#include "plumewise/core/model/recorded_digest.hpp"
#include "plumewise/foundation/http/web_url.hpp"
#include "plumewise/foundation/text/debug_text.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::managed {

namespace fs = std::filesystem;
using foundation::text::debug_quoted;

namespace {

constexpr std::string_view kDigestPrefix = "sha256-tree-v2:";
constexpr std::string_view kDigestPlaceholder = "{digest}";

// The components of a path without the empty one a trailing separator adds.
std::vector<fs::path> components(const fs::path& path) {
    std::vector<fs::path> parts(path.begin(), path.end());
    while (!parts.empty() && parts.back().empty()) parts.pop_back();
    return parts;
}

// The search goes on behind the inserted text, so a replacement that contains `from` isn't
// replaced again. `from` must not be empty, or the loop would not end.
std::string replaced_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace

void check_content_digest(std::string_view text) {
    // The prefix test comes first because substr throws when the text is shorter than the prefix.
    if (text.starts_with(kDigestPrefix) && model::is_sha256_hex(text.substr(kDigestPrefix.size()))) return;
    throw ManagedStateError::refused(debug_quoted(text) + " isn't a content digest in the current form (sha256-tree-v2)");
}

void check_https_url(std::string_view label, std::string_view text) {
    const std::optional<foundation::http::WebUrl> url = foundation::http::parse_web_url(text);
    if (url && url->scheme == "https") return;
    throw ManagedStateError::refused(std::string(label) + " " + debug_quoted(text) + " isn't an https:// URL");
}

// URLs match by their parsed form, so different spellings that parse to the same href are equal.
bool source_matches(const ManagedSource& source, std::string_view text) {
    if (const foundation::http::WebUrl* configured = source.url()) {
        const std::optional<foundation::http::WebUrl> given = foundation::http::parse_web_url(text);
        return given && given->href == configured->href;
    }
    // "/srv/skills/" matches "/srv/skills" since the empty last component is dropped, but
    // "/srv/./skills" doesn't: nothing else is normalised.
    return components(*source.path()) == components(fs::path(text));
}

// Empty when the path isn't valid UTF-8, so callers must be ready for a source without display
// text.
std::string source_display(const ManagedSource& source) {
    if (const foundation::http::WebUrl* url = source.url()) return url->href;
    const std::string text = source.path()->string();
    return foundation::text::is_valid_utf8(text) ? text : std::string();
}

// A path source has no origin, so no link is ever on it.
bool is_on_source_origin(const ManagedSource& source, std::string_view text) {
    const foundation::http::WebUrl* configured = source.url();
    if (configured == nullptr) return false;
    const std::optional<foundation::http::WebUrl> url = foundation::http::parse_web_url(text);
    return url && url->scheme == "https" && url->origin() == configured->origin();
}

std::optional<std::string> request_link_for_digest(const ManagedState& state, const ManagedSource& source,
                                                   std::string_view digest) {
    if (!state.request_url) return std::nullopt;
    std::string link = replaced_all(*state.request_url, kDigestPlaceholder, foundation::http::percent_encode(digest));
    // Checked on the finished link, not on the template: the placeholder may stand anywhere in it,
    // the host included.
    if (!is_on_source_origin(source, link)) return std::nullopt;
    return link;
}

}  // namespace plumewise::core::managed
