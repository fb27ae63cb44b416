/*
 * Keeps one JSON file per named source, recording which skills and versions it lists and when that
 * was fetched. Reading, saving and updating all turn the name into a path through
 * source_index_path first, so a refused name throws before the disk is touched. Reading goes
 * through strict parsing and record readers, while writing renders the whole text before the file
 * is written. group_listed_versions builds an index in memory from flat records, and upsert_entry
 * changes one skill by loading, editing and saving the whole index.
 */
#include "plumewise/core/sources/source_index.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

#include "plumewise/foundation/json/json_record.hpp"
#include "plumewise/core/time/utc_time.hpp"
#include "plumewise/core/model/core_file_write.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/path_safety.hpp"
#include "plumewise/core/model/read_text_file.hpp"

namespace plumewise::core::sources {

namespace json = foundation::json;

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// The type check comes before get<std::string>, which would otherwise throw the JSON library's own
// type error on a number or null. A timestamp that fails to parse is rethrown as JsonReadError,
// the one type deserialize turns into a validation error naming the file.
time::UtcTime read_fetched_at(const Json& value) {
    constexpr std::string_view kExpected = "an RFC 3339 formatted date and time string";
    if (!value.is_string()) json::fail_invalid_type(value, kExpected);
    try {
        return time::parse_rfc3339(value.get<std::string>());
    } catch (const time::TimestampParseError& failure) {
        throw json::JsonReadError("invalid value: " + json::describe(value) + ", expected " + std::string(kExpected) +
                                  " (" + failure.what() + ")");
    }
}

SourceIndexEntry read_entry(const Json& value) {
    SourceIndexEntry entry;
    json::RecordReader record(value, "struct SourceIndexEntry");
    record.required("skill", entry.skill);
    record.optional("versions", entry.versions);
    record.optional("name", entry.name);
    record.optional("description", entry.description);
    record.read();
    return entry;
}

SourceIndex read_index(const Json& document) {
    SourceIndex index;
    json::RecordReader record(document, "struct SourceIndex");
    record.required("fetched_at", index.fetched_at, read_fetched_at);
    record.optional("entries", index.entries, json::list_of(read_entry));
    record.optional("source", index.source);
    record.read();
    return index;
}

// ordered_json keeps keys in insertion order, so the same index gives the same text each time. The
// source key is left out when unset, which read_index accepts because it reads that key as
// optional.
std::string render(const SourceIndex& index) {
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (const SourceIndexEntry& entry : index.entries) {
        entries.push_back(nlohmann::ordered_json{{"skill", entry.skill},
                                                 {"versions", entry.versions},
                                                 {"name", entry.name},
                                                 {"description", entry.description}});
    }
    nlohmann::ordered_json document{{"fetched_at", time::format_rfc3339(index.fetched_at)}, {"entries", entries}};
    if (index.source) document["source"] = *index.source;
    return document.dump(2);
}

}  // namespace

// A name such as "acme" maps to acme.json in the cache's index folder. The component check runs
// first because the name becomes part of a file name.
fs::path source_index_path(const fs::path& root, std::string_view name) {
    model::validate_cache_identity_component(name);
    // The content cache keeps its own index files in the same folder.
    if (name == "git-resolutions" || name == "zip-validators") {
        throw ServiceError::validation("'" + std::string(name) +
                                       "' names one of the content cache's own index files; give the source or "
                                       "repository another name");
    }
    return model::cache_index_dir(root) / (std::string(name) + ".json");
}

std::optional<SourceIndex> SourceIndex::deserialize(const fs::path& root, std::string_view name) {
    const fs::path path = source_index_path(root, name);
    std::error_code error;
    // The error_code overload does not throw, so a missing file or a directory at this path means
    // "no index yet". A regular file that cannot be read or parsed is an error instead.
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    const std::string text = model::read_text_file(path);
    try {
        return read_index(json::parse_strict(text));
    } catch (const json::JsonReadError& failure) {
        throw ServiceError::validation("failed to parse " + path.string() + ": " + failure.what());
    }
}

void SourceIndex::save(const fs::path& root, std::string_view name, const SourceIndex& index) {
    const fs::path path = source_index_path(root, name);
    std::string text;
    try {
        // Rendering finishes before the write starts, so text that cannot be serialized, such as a
        // string that is not valid UTF-8, leaves an existing index file as it was.
        text = render(index);
    } catch (const nlohmann::json::exception& failure) {
        throw ServiceError::validation("failed to serialize " + path.string() + ": " + failure.what());
    }
    try {
        model::write_file_atomic(path, text);
    } catch (const std::system_error& failure) {
        throw ServiceError::io(IoError(failure.code()));
    }
}

}  // namespace plumewise::core::sources

namespace plumewise::core::sources {

// Both maps are keyed by views of the records' own text, which stays alive for the whole call. The
// records (b, 1.0), (a, 2.0), (a, 1.0), (a, 2.0) give a with [1.0, 2.0], then b with [1.0]: skills
// come out sorted and repeated versions collapse.
SourceIndex group_listed_versions(const std::vector<ListedSkillVersion>& records) {
    std::map<std::string_view, SourceIndexEntry> entries;
    std::map<std::string_view, std::set<std::string_view>> versions;
    for (const ListedSkillVersion& record : records) {
        // try_emplace does nothing when the skill is already present, so the first record of a
        // skill supplies its name and description and later ones add only their version.
        entries.try_emplace(record.skill, SourceIndexEntry{.skill = std::string(record.skill),
                                                           .name = std::string(record.name),
                                                           .description = std::string(record.description)});
        versions[record.skill].insert(record.version);
    }
    SourceIndex index{.fetched_at = time::utc_now()};
    for (auto& [skill, entry] : entries) {
        // The set orders versions as plain text, so 1.10.0 comes before 1.9.0.
        entry.versions.assign(versions[skill].begin(), versions[skill].end());
        index.entries.push_back(std::move(entry));
    }
    return index;
}

// A missing index file starts as an empty index. The given versions replace the stored list rather
// than merging with it, while the entry's name and description, and the other entries, are kept. A
// skill not yet listed is appended at the end.
void SourceIndex::upsert_entry(const fs::path& root, std::string_view name, std::string_view skill,
                               const std::vector<std::string>& versions) {
    SourceIndex index = deserialize(root, name).value_or(SourceIndex{});
    index.fetched_at = time::utc_now();
    const auto found = std::find_if(index.entries.begin(), index.entries.end(),
                                    [&](const SourceIndexEntry& entry) { return entry.skill == skill; });
    if (found != index.entries.end()) {
        found->versions = versions;
    } else {
        index.entries.push_back(SourceIndexEntry{.skill = std::string(skill), .versions = versions});
    }
    save(root, name, index);
}

}  // namespace plumewise::core::sources
