#include "plumewise/core/registry_index/index_entry.hpp"

#include <iostream>

#include "json/json_record.hpp"

namespace plumewise::core::registry_index {

namespace {

using Json = nlohmann::json;

IndexDependency read_dependency(const Json& value) {
    const json::Record record(value, "Dependency",
                              {"name", "req", "features", "optional", "default_features", "target", "kind"});
    return IndexDependency{.name = record.string("name"),
                           .req = record.string("req"),
                           .features = record.strings("features"),
                           .optional = record.boolean("optional"),
                           .default_features = record.boolean("default_features"),
                           .target = record.optional_string("target"),
                           .kind = record.optional_string("kind")};
}

IndexMetadata read_metadata(const Json& value) {
    const json::Record record(value, "IndexMetadata", {"description", "author", "license", "repository"});
    return IndexMetadata{.description = record.optional_string("description"),
                         .author = record.optional_string("author"),
                         .license = record.optional_string("license"),
                         .repository = record.optional_string("repository")};
}

std::map<std::string, std::vector<std::string>> read_features(const Json& value) {
    if (!value.is_object()) json::fail_invalid_type(value, "a map");
    std::map<std::string, std::vector<std::string>> features;
    for (const auto& [name, list] : value.items()) features.emplace(name, json::as_strings(list));
    return features;
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n\f\v";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

IndexEntry parse_index_entry(std::string_view line) {
    const Json document = json::parse_strict(line);
    if (!document.is_object()) json::fail_invalid_type(document, "struct IndexEntry");
    const json::Record record(document, "IndexEntry",
                              {"name", "vers", "deps", "cksum", "features", "yanked", "links", "download_url",
                               "metadata", "published_at", "scoped_name"});
    IndexEntry entry{.name = record.string("name"), .vers = record.string("vers")};
    const Json& deps = record.required("deps");
    if (!deps.is_array()) json::fail_invalid_type(deps, "a sequence");
    for (const Json& dependency : deps) entry.deps.push_back(read_dependency(dependency));
    entry.cksum = record.string("cksum");
    entry.features = read_features(record.required("features"));
    entry.yanked = record.boolean("yanked");
    entry.links = record.optional_string("links");
    entry.download_url = record.string("download_url");
    if (const Json* metadata = record.find("metadata")) entry.metadata = read_metadata(*metadata);
    entry.published_at = record.optional_string("published_at");
    entry.scoped_name = record.optional_string("scoped_name");
    return entry;
}

std::vector<IndexEntry> parse_index_lines(std::string_view text, const BadIndexLine& on_bad_line) {
    std::vector<IndexEntry> entries;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty()) continue;
        try {
            entries.push_back(parse_index_entry(line));
        } catch (const json::JsonReadError& failure) {
            on_bad_line(failure.what(), line);
        }
    }
    return entries;
}

std::vector<IndexEntry> parse_index_file(std::string_view text) {
    return parse_index_lines(text, [](const std::string& reason, std::string_view line) {
        std::cerr << "Warning: Failed to parse index entry: " << reason << " (line: " << line << ")\n";
    });
}

std::optional<std::pair<std::string, std::string>> split_org_package(std::string_view skill_id) {
    const std::size_t slash = skill_id.find('/');
    if (slash == std::string_view::npos || skill_id.find('/', slash + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    return std::pair{std::string(skill_id.substr(0, slash)), std::string(skill_id.substr(slash + 1))};
}

}  // namespace plumewise::core::registry_index
