/*
 * Reads a registry index, a text with one JSON object per line, into IndexEntry values.
 * parse_index_file passes the text to parse_index_lines, which trims and parses line by line
 * through parse_index_entry; nested dependencies, features and metadata have readers of their own.
 * A line that fails to read is reported on standard error and skipped, so the other versions stay
 * usable.
 */
#include "plumewise/core/registry_index/index_entry.hpp"

#include <iostream>

#include "plumewise/foundation/json/json_record.hpp"
#include "plumewise/foundation/text/debug_text.hpp"

namespace plumewise::core::registry_index {

namespace json = foundation::json;

namespace {

using Json = nlohmann::json;

// Works as the element reader for the deps list. The reader is given references to the local's
// fields, so the record must be read before the local is returned.
IndexDependency read_dependency(const Json& value) {
    IndexDependency dependency;
    json::RecordReader record(value, "struct Dependency");
    record.required("name", dependency.name);
    record.required("req", dependency.req);
    record.required("features", dependency.features);
    record.required("optional", dependency.optional);
    record.required("default_features", dependency.default_features);
    record.optional("target", dependency.target);
    record.optional("kind", dependency.kind);
    record.read();
    return dependency;
}

IndexMetadata read_metadata(const Json& value) {
    IndexMetadata metadata;
    json::RecordReader record(value, "struct IndexMetadata");
    record.optional("description", metadata.description);
    record.optional("author", metadata.author);
    record.optional("license", metadata.license);
    record.optional("repository", metadata.repository);
    record.read();
    return metadata;
}

std::map<std::string, std::vector<std::string>> read_features(const Json& value) {
    // Checked first because items() also accepts arrays, whose indices would then pass as feature
    // names.
    if (!value.is_object()) json::fail_invalid_type(value, "a map");
    std::map<std::string, std::vector<std::string>> features;
    for (const auto& [name, list] : value.items()) features.emplace(name, json::as_strings(list));
    return features;
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n\f\v";
    const std::size_t first = text.find_first_not_of(kBlanks);
    // A text of blanks alone must stop here, since substr throws when its start is npos.
    if (first == std::string_view::npos) return {};
    // Both positions are inclusive, hence the + 1: for "  a b\r" they are 2 and 4, which gives
    // three characters, "a b".
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

IndexEntry parse_index_entry(std::string_view line) {
    const Json document = json::parse_strict(line);
    // Valid JSON that is no object, such as a bare number or an array, is rejected before any
    // field is looked up.
    if (!document.is_object()) json::fail_invalid_type(document, "struct IndexEntry");
    IndexEntry entry;
    json::RecordReader record(document, "struct IndexEntry");
    record.required("name", entry.name);
    record.required("vers", entry.vers);
    record.required("deps", entry.deps, json::list_of(read_dependency));
    record.required("cksum", entry.cksum);
    record.required("features", entry.features, read_features);
    record.required("yanked", entry.yanked);
    record.optional("links", entry.links);
    record.required("download_url", entry.download_url);
    record.optional("metadata", entry.metadata, read_metadata);
    record.optional("published_at", entry.published_at);
    record.optional("scoped_name", entry.scoped_name);
    record.read();
    return entry;
}

// Keeps the order of the lines. The views passed to on_bad_line point into the caller's text, so a
// callback that stores one must not outlive that text.
std::vector<IndexEntry> parse_index_lines(std::string_view text, const BadIndexLine& on_bad_line) {
    std::vector<IndexEntry> entries;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        // The rest is advanced before the blank-line check; otherwise a blank line would repeat
        // forever. A last line without a newline leaves an empty rest, which ends the loop after
        // that line.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty()) continue;
        try {
            entries.push_back(parse_index_entry(line));
        } catch (const json::JsonReadError& failure) {
            // Only JsonReadError is handled per line; other exceptions leave the function and the
            // entries read so far are lost.
            on_bad_line(failure.what(), line);
        }
    }
    return entries;
}

std::vector<IndexEntry> parse_index_file(std::string_view text) {
    return parse_index_lines(text, [](const std::string& reason, std::string_view line) {
        // Both come from the registry (the reason may quote one of the line's keys): its control
        // sequences must not reach the terminal.
        std::cerr << "Warning: Failed to parse index entry: " << foundation::text::controls_escaped(reason)
                  << " (line: " << foundation::text::controls_escaped(line) << ")\n";
    });
}

// Needs exactly one slash: "org/pkg" gives "org" and "pkg", while "pkg" and "a/b/c" give nothing.
// The halves are not checked for being empty, so "/pkg" yields an empty first part.
std::optional<std::pair<std::string, std::string>> split_org_package(std::string_view skill_id) {
    const std::size_t slash = skill_id.find('/');
    if (slash == std::string_view::npos || skill_id.find('/', slash + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    return std::pair{std::string(skill_id.substr(0, slash)), std::string(skill_id.substr(slash + 1))};
}

}  // namespace plumewise::core::registry_index
