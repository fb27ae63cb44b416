#pragma once

// One line of an http registry's index file: one published version of a skill.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plumewise::core::registry_index {

struct IndexDependency {
    std::string name;
    std::string req;
    std::vector<std::string> features;
    bool optional = false;
    bool default_features = false;
    std::optional<std::string> target;
    std::optional<std::string> kind;

    friend bool operator==(const IndexDependency&, const IndexDependency&) = default;
};

struct IndexMetadata {
    std::optional<std::string> description;
    std::optional<std::string> author;
    std::optional<std::string> license;
    std::optional<std::string> repository;

    friend bool operator==(const IndexMetadata&, const IndexMetadata&) = default;
};

struct IndexEntry {
    std::string name;
    std::string vers;
    std::vector<IndexDependency> deps;
    std::string cksum;  ///< "sha256:" and 64 lower-case hexadecimal digits of the package
    std::map<std::string, std::vector<std::string>> features;
    bool yanked = false;
    std::optional<std::string> links;
    std::string download_url;
    std::optional<IndexMetadata> metadata;
    std::optional<std::string> published_at;  ///< RFC 3339 as the publisher wrote it
    std::optional<std::string> scoped_name;

    friend bool operator==(const IndexEntry&, const IndexEntry&) = default;
};

/// One index line (one JSON object, keys not listed ignored). Throws json::JsonReadError with the
/// reason: a duplicate or missing key, a value of the wrong type, text after the object.
IndexEntry parse_index_entry(std::string_view line);

/// Told the reason and the trimmed text of an index line that does not parse.
using BadIndexLine = std::function<void(const std::string& reason, std::string_view line)>;

/// The entries of an index file in file order. Lines end at LF (a CR before it dropped), are
/// trimmed, and empty ones skipped; a line that does not parse is skipped after telling
/// `on_bad_line`.
std::vector<IndexEntry> parse_index_lines(std::string_view text, const BadIndexLine& on_bad_line);

/// parse_index_lines warning "Warning: Failed to parse index entry: {error} (line: {line})" on
/// standard error for each bad line.
std::vector<IndexEntry> parse_index_file(std::string_view text);

/// (org, package) of "org/package"; none for an id without "/" or with more than one.
std::optional<std::pair<std::string, std::string>> split_org_package(std::string_view skill_id);

}  // namespace plumewise::core::registry_index
