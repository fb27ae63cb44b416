/*
 * Takes Git URLs apart into the URL to clone, the ref and the folder below it, with special
 * handling for GitHub paths of the form `/owner/repo/tree/ref/folder`. parse_github_tree_url
 * throws on a URL it cannot use, while the other URL lookups answer nullopt or false. They share
 * the same steps: normalise the URL, split its path while still percent-encoded, then decode and
 * check each segment.
 */
#include "plumewise/core/model/github_tree_url.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>

#include <algorithm>
#include <cctype>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::model {

namespace {

constexpr std::string_view kTreeSegment = "tree";

// Scheme and host compare without regard to case; the clone URL shows them in lower case.
boost::urls::url normalised(boost::urls::url_view view) {
    boost::urls::url url(view);
    url.normalize_scheme();
    url.normalize_authority();
    return url;
}

std::optional<boost::urls::url> parse_url(std::string_view text) {
    auto parsed = boost::urls::parse_uri(text);
    if (!parsed) return std::nullopt;
    return normalised(*parsed);
}

// The comparison is exact, so the URL must have gone through normalised() first.
bool on_github(const boost::urls::url& url) { return url.encoded_host() == kGitHubWebHost; }

/// The path split at "/", empty pieces skipped, still percent-encoded.
std::vector<std::string_view> encoded_segments(const boost::urls::url& url) {
    // The views point into the buffer of `url`, which must outlive them. Splitting before decoding
    // keeps an encoded slash inside its segment, where decoded_name refuses it.
    std::vector<std::string_view> segments;
    std::string_view path = url.encoded_path();
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        std::string_view segment = path.substr(0, slash);
        if (!segment.empty()) segments.push_back(segment);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return segments;
}

// `at_least` must be 3 or more, since the size check is what makes reading segments[2] valid.
bool is_tree_shape(const std::vector<std::string_view>& segments, std::size_t at_least) {
    return segments.size() >= at_least && segments[2] == kTreeSegment;
}

// A decoded segment is a plain name: anything that could act as a separator, a drive or a
// parent folder is refused.
std::optional<std::string> decoded_name(std::string_view encoded) {
    auto pct = boost::urls::make_pct_string_view(encoded);
    if (!pct) return std::nullopt;
    std::string name = pct->decode();
    if (!foundation::text::is_valid_utf8(name) || name == "." || name == "..") return std::nullopt;
    // The length of 4 is given so that the NUL counts as one of the characters; without it the
    // literal would end before the NUL. `a%2Fb` decodes to `a/b` and is refused here.
    if (name.find_first_of(std::string_view("/\\:\0", 4)) != std::string::npos) return std::nullopt;
    return name;
}

std::optional<std::vector<std::string>> decoded_tree_segments(const boost::urls::url& url) {
    if (!on_github(url)) return std::nullopt;
    const auto segments = encoded_segments(url);
    // Three segments are enough here, so a path that ends at `tree` passes; a caller that needs
    // the ref checks the size itself.
    if (!is_tree_shape(segments, 3)) return std::nullopt;
    std::vector<std::string> decoded;
    for (std::string_view segment : segments) {
        auto name = decoded_name(segment);
        if (!name) return std::nullopt;
        decoded.push_back(std::move(*name));
    }
    return decoded;
}

std::string joined(std::vector<std::string>::const_iterator begin, std::vector<std::string>::const_iterator end) {
    std::string text;
    for (auto it = begin; it != end; ++it) {
        if (!text.empty()) text += '/';
        text += *it;
    }
    return text;
}

std::optional<std::string> branch_parameter(const boost::urls::url& url) {
    const auto params = boost::urls::url_view(url).params();
    const auto found = params.find("branch");
    if (found == params.end()) return std::nullopt;
    return std::string((*found).value);
}

// Works on its own copy of the URL: the path `/o/r/tree/main/docs` is cut before `/tree/` and
// becomes `/o/r.git`, while a path that already ends in `.git` gets no second one.
std::string clone_url_of(boost::urls::url url) {
    url.remove_query();
    // A copy of the path, because set_encoded_path rewrites the buffer the view points into.
    std::string path(url.encoded_path());
    if (on_github(url)) {
        const std::size_t tree = path.find("/tree/");
        if (tree != std::string::npos) path.resize(tree);
    }
    if (!path.ends_with(".git")) path += ".git";
    url.set_encoded_path(path);
    return std::string(url.buffer());
}

}  // namespace

GitHubTreeParts parse_github_tree_url(std::string_view text) {
    auto parsed = boost::urls::parse_uri(text);
    if (!parsed) throw ServiceError::invalid_operation("Invalid git URL: " + parsed.error().message());
    const boost::urls::url url = normalised(*parsed);

    GitHubTreeParts parts;
    std::optional<std::string> tree_ref;
    // The shape is tested before decoding, so a tree URL with a refused name throws instead of
    // passing for a plain repository URL.
    if (on_github(url) && is_tree_shape(encoded_segments(url), 4)) {
        const auto segments = decoded_tree_segments(url);
        if (!segments) throw ServiceError::invalid_operation("Invalid GitHub tree URL path");
        // One segment is the ref and the rest is the folder: `/o/r/tree/v1/a/b` gives the ref `v1`
        // and the subdir `a/b`.
        tree_ref = (*segments)[3];
        if (segments->size() >= 5) parts.subdir = joined(segments->begin() + 4, segments->end());
    }
    // The ref in the path wins over a `branch` parameter; with neither, it stays empty, which
    // git_ref_from_text turns into the default branch.
    parts.ref = tree_ref ? tree_ref : branch_parameter(url);
    parts.clone_url = clone_url_of(url);
    return parts;
}

std::optional<std::vector<std::string>> parse_github_url_parts(std::string_view text) {
    const auto url = parse_url(text);
    if (!url) return std::nullopt;
    return decoded_tree_segments(*url);
}

bool is_github_tree_url(std::string_view url) { return parse_github_url_parts(url).has_value(); }

std::optional<std::string> github_tree_subdir(std::string_view url) {
    const auto segments = parse_github_url_parts(url);
    // The result starts with the ref: `/o/r/tree/main/docs` gives `main/docs`, where
    // parse_github_tree_url has `docs` as its subdir.
    if (!segments || segments->size() < 4) return std::nullopt;
    return joined(segments->begin() + 3, segments->end());
}

GitRef git_ref_from_text(const std::optional<std::string>& ref, std::string_view source) {
    if (!ref) return GitRef::default_branch();
    // A full commit id is taken as a commit only when the source is a GitHub tree URL; from any
    // other source the same text is a branch name and keeps its case.
    if (is_full_commit_id(*ref) && is_github_tree_url(source)) {
        return GitRef::commit(foundation::text::to_lower_ascii(*ref));
    }
    return GitRef::branch(*ref);
}

PathPrefixMatch strip_path_prefix(std::string_view path, std::string_view prefix) {
    if (path == prefix) return {PathPrefixMatch::Kind::Equal, {}};
    // The '/' test keeps `docs2` from counting as under `docs`, while `docs/a` gives Under with
    // `a`.
    if (path.size() > prefix.size() && path.starts_with(prefix) && path[prefix.size()] == '/')
        return {PathPrefixMatch::Kind::Under, std::string(path.substr(prefix.size() + 1))};
    return {PathPrefixMatch::Kind::NotUnder, {}};
}

}  // namespace plumewise::core::model
