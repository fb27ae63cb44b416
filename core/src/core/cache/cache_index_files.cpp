/*
 * Keeps two JSON index files under the cache index directory: one maps a git URL plus ref key to a
 * commit sha, the other maps a URL to the validators of its zip. Both go through load_records and
 * save_records, which handle paths, parsing and errors, while a pair of small functions per type
 * converts one record. Lookups use the map already in memory. Recording an entry loads the file
 * again, replaces that entry and writes the whole file back.
 */
#include "plumewise/core/cache/cache_index_files.hpp"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <system_error>

#include "core/read_text_file.hpp"
#include "plumewise/core/atomic_file.hpp"
#include "plumewise/core/errors.hpp"
#include "plumewise/core/lock/lock_timestamp.hpp"
#include "plumewise/core/path_safety.hpp"

namespace plumewise::core {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

/// A record that breaks the file's format; the whole file is then unreadable.
class BadRecord : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

fs::path index_file(const fs::path& root, std::string_view file_name) {
    return cache_index_dir(root) / std::string(file_name);
}

// The record must already be a JSON object, which load_records checks before it calls a reader. A
// field holding null counts as present here, so the caller's type check rejects it.
const json& member(const json& record, const char* name) {
    const auto found = record.find(name);
    if (found == record.end()) throw BadRecord(std::string("missing field `") + name + "`");
    return *found;
}

std::string string_member(const json& record, const char* name) {
    const json& value = member(record, name);
    if (!value.is_string()) throw BadRecord(std::string("invalid type: `") + name + "` must be a string");
    return value.get<std::string>();
}

// A missing field and an explicit null both give no value. A field of another type, such as a
// number, still throws through string_member.
std::optional<std::string> optional_string_member(const json& record, const char* name) {
    const auto found = record.find(name);
    if (found == record.end() || found->is_null()) return std::nullopt;
    return string_member(record, name);
}

// The timestamp error is turned into BadRecord so that load_records can add the record key and the
// file path to it.
UtcTime time_member(const json& record, const char* name) {
    const std::string text = string_member(record, name);
    try {
        return parse_rfc3339(text);
    } catch (const TimestampParseError& error) {
        throw BadRecord(std::string("invalid value: `") + name + "` must be an RFC 3339 date and time: " +
                        error.what());
    }
}

/// Every record of the object in the file, read by `read`; empty when there is no file.
template <typename Record>
std::map<std::string, Record> load_records(const fs::path& root, std::string_view file_name,
                                           Record (*read)(const json&)) {
    const fs::path path = index_file(root, file_name);
    std::error_code ignored;
    // Without a regular file the index is empty, which lets the first entry be recorded before the
    // file exists. A failed status check ends here too, since the error code is not looked at.
    if (!fs::is_regular_file(path, ignored)) return {};
    const std::string text = read_text_file(path);
    std::map<std::string, Record> records;
    try {
        const json document = json::parse(text);
        if (!document.is_object()) throw BadRecord("expected a JSON object of records");
        for (const auto& [key, value] : document.items()) {
            if (!value.is_object()) throw BadRecord("record '" + key + "' is not an object");
            try {
                records.emplace(key, read(value));
            } catch (const BadRecord& error) {
                // Adds the key, and the outer handler adds the path, giving for example: failed to
                // parse PATH: record 'K': missing field `sha`.
                throw BadRecord("record '" + key + "': " + error.what());
            }
        }
    } catch (const json::exception& error) {
        throw ServiceError::validation("failed to parse " + path.string() + ": " + error.what());
    } catch (const BadRecord& error) {
        throw ServiceError::validation("failed to parse " + path.string() + ": " + error.what());
    }
    return records;
}

/// Writes the records, each turned into JSON by `write`, pretty-printed without a final line feed.
template <typename Record>
void save_records(const fs::path& root, std::string_view file_name, const std::map<std::string, Record>& records,
                  ordered_json (*write)(const Record&)) {
    const fs::path path = index_file(root, file_name);
    // The ordered variant keeps insertion order: records follow the map's sorted keys, and fields
    // stay in the order their writer set them, so equal content gives equal text.
    ordered_json document = ordered_json::object();
    for (const auto& [key, record] : records) document[key] = write(record);
    std::string text;
    try {
        // dump throws when a string is not valid UTF-8. As the text is built in full before the
        // write, such a failure leaves the existing file untouched.
        text = document.dump(2);
    } catch (const json::exception& error) {
        throw ServiceError::validation("failed to serialize " + path.string() + ": " + error.what());
    }
    try {
        write_file_atomic(path, text);
    } catch (const std::system_error& error) {
        throw ServiceError::io(IoError(error.code()));
    }
}

// Both fields are required. Braced initializers run in order, so a missing sha is reported before
// a bad timestamp.
GitResolution read_git_resolution(const json& record) {
    return {.sha = string_member(record, "sha"), .resolved_at = time_member(record, "resolved_at")};
}

ordered_json write_git_resolution(const GitResolution& resolution) {
    ordered_json record;
    record["sha"] = resolution.sha;
    record["resolved_at"] = format_rfc3339(resolution.resolved_at);
    return record;
}

// The etag and last_modified may be absent, as a server need not send them; the hash and fetch
// time must be there.
ZipValidator read_zip_validator(const json& record) {
    return {.etag = optional_string_member(record, "etag"),
            .last_modified = optional_string_member(record, "last_modified"),
            .content_hash = string_member(record, "content_hash"),
            .fetched_at = time_member(record, "fetched_at")};
}

ordered_json write_zip_validator(const ZipValidator& validator) {
    ordered_json record;
    // An absent validator gets no key at all instead of a null; the reader treats the two alike.
    if (validator.etag) record["etag"] = *validator.etag;
    if (validator.last_modified) record["last_modified"] = *validator.last_modified;
    record["content_hash"] = validator.content_hash;
    record["fetched_at"] = format_rfc3339(validator.fetched_at);
    return record;
}

// Returns a copy of the record, so the result stays valid after the map changes or is destroyed.
template <typename Record>
std::optional<Record> find_record(const std::map<std::string, Record>& records, const std::string& key) {
    const auto found = records.find(key);
    if (found == records.end()) return std::nullopt;
    return found->second;
}

}  // namespace

// The kind is part of the key, so a branch and a tag both named v1 stay apart as branch:v1 and
// tag:v1. Changing these prefixes would orphan the entries already stored.
std::string git_ref_cache_key(const GitRef& ref) {
    switch (ref.kind()) {
        case GitRef::Kind::Default:
            return "HEAD";
        case GitRef::Kind::Branch:
            return "branch:" + ref.name();
        case GitRef::Kind::Tag:
            return "tag:" + ref.name();
        case GitRef::Kind::Commit:
            return "commit:" + ref.name();
    }
    return "HEAD";
}

// Joins the two parts with a hash sign: URL and branch:main give URL#branch:main. The URL is used
// as given, so two spellings of one repository have separate entries.
std::string git_resolution_key(std::string_view url, std::string_view ref_key) {
    return std::string(url) + "#" + std::string(ref_key);
}

GitResolutions GitResolutions::load(const fs::path& root) {
    return {load_records(root, kGitResolutionsFileName, read_git_resolution)};
}

// Replaces an earlier resolution of the same URL and ref and stamps it with the current time. If
// the existing file cannot be parsed, load throws and the file is not overwritten.
void GitResolutions::record(const fs::path& root, std::string_view url, std::string_view ref_key,
                            std::string_view sha) {
    GitResolutions resolutions = load(root);
    resolutions.entries.insert_or_assign(git_resolution_key(url, ref_key),
                                         GitResolution{.sha = std::string(sha), .resolved_at = utc_now()});
    resolutions.save(root);
}

std::optional<GitResolution> GitResolutions::lookup(std::string_view url, std::string_view ref_key) const {
    return find_record(entries, git_resolution_key(url, ref_key));
}

void GitResolutions::save(const fs::path& root) const {
    save_records(root, kGitResolutionsFileName, entries, write_git_resolution);
}

ZipValidators ZipValidators::load(const fs::path& root) {
    return {load_records(root, kZipValidatorsFileName, read_zip_validator)};
}

// The new validator replaces the old one as a whole: passing no etag drops a stored etag instead
// of keeping it. An unreadable file makes load throw before anything is written.
void ZipValidators::save(const fs::path& root, std::string_view url, std::string_view content_hash,
                         std::optional<std::string> etag, std::optional<std::string> last_modified) {
    ZipValidators validators = load(root);
    validators.entries.insert_or_assign(std::string(url), ZipValidator{.etag = std::move(etag),
                                                                       .last_modified = std::move(last_modified),
                                                                       .content_hash = std::string(content_hash),
                                                                       .fetched_at = utc_now()});
    save_records(root, kZipValidatorsFileName, validators.entries, write_zip_validator);
}

std::optional<ZipValidator> ZipValidators::lookup(std::string_view url) const {
    return find_record(entries, std::string(url));
}

}  // namespace plumewise::core
