/*
 * Keeps two JSON files in the cache's index folder: one maps a repository URL and ref to the
 * commit it resolved to, the other maps a download URL to its HTTP validators and content hash.
 * Both share the templates that load and save a map of records, and differ in the pair of
 * functions that read and write one record. Adding a record loads the whole file, replaces one
 * entry and writes everything back, so a file that cannot be parsed stops the update before
 * anything is overwritten.
 */
#include "plumewise/core/cache/cache_index_files.hpp"

#include <nlohmann/json.hpp>

#include <system_error>

#include "plumewise/foundation/json/json_record.hpp"
#include "plumewise/core/model/read_text_file.hpp"
#include "plumewise/core/time/utc_time.hpp"
#include "plumewise/core/model/core_file_write_io.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/path_safety.hpp"
#include "plumewise/foundation/http/header_text.hpp"
#include "plumewise/foundation/http/url.hpp"

namespace plumewise::core::cache {

namespace json = foundation::json;

namespace fs = std::filesystem;
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

namespace {

fs::path index_file(const fs::path& root, std::string_view file_name) {
    return model::cache_index_dir(root) / std::string(file_name);
}

// These files name the field in their type errors rather than the value found.
auto string_field(std::string_view name) {
    // The lambda holds the view, not a copy of the name, so the name's text must outlive it; the
    // callers here pass literals.
    return [name](const Json& value) {
        if (!value.is_string()) throw json::JsonReadError("invalid type: `" + std::string(name) + "` must be a string");
        return value.get<std::string>();
    };
}

auto time_field(std::string_view name) {
    return [name](const Json& value) {
        // The string check runs first, so a number in this field is reported as a wrong type and
        // only a string reaches the date parser.
        const std::string text = string_field(name)(value);
        try {
            return time::parse_rfc3339(text);
        } catch (const time::TimestampParseError& error) {
            throw json::JsonReadError("invalid value: `" + std::string(name) + "` must be an RFC 3339 date and time: " +
                                      error.what());
        }
    };
}

/// Every record of the object in the file, read by `read`; empty when there is no file. Any bad
/// record makes the whole file unreadable.
template <typename Entry>
std::map<std::string, Entry> load_records(const fs::path& root, std::string_view file_name,
                                          Entry (*read)(const Json&)) {
    const fs::path path = index_file(root, file_name);
    std::error_code ignored;
    // Anything but a regular file here, or a path that cannot be examined, counts as no file, so
    // the first use of a cache starts with an empty map.
    if (!fs::is_regular_file(path, ignored)) return {};
    const std::string text = model::read_text_file(path);
    std::map<std::string, Entry> records;
    try {
        const Json document = Json::parse(text);
        if (!document.is_object()) throw json::JsonReadError("expected a JSON object of records");
        for (const auto& [key, value] : document.items()) {
            // Only the object form: these files were never written as arrays of fields.
            if (!value.is_object()) throw json::JsonReadError("record '" + key + "' is not an object");
            // The inner catch adds the record's key and the outer one the file's path, so the
            // final message leads from the file to the faulty record.
            try {
                records.emplace(key, read(value));
            } catch (const json::JsonReadError& error) {
                throw json::JsonReadError("record '" + key + "': " + error.what());
            }
        }
    } catch (const Json::exception& error) {
        throw ServiceError::validation("failed to parse " + path.string() + ": " + error.what());
    } catch (const json::JsonReadError& error) {
        throw ServiceError::validation("failed to parse " + path.string() + ": " + error.what());
    }
    return records;
}

/// Writes the records, each turned into JSON by `write`, pretty-printed without a final line feed.
template <typename Entry>
void save_records(const fs::path& root, std::string_view file_name, const std::map<std::string, Entry>& records,
                  OrderedJson (*write)(const Entry&)) {
    const fs::path path = index_file(root, file_name);
    OrderedJson document = OrderedJson::object();
    // The map yields its keys sorted and the ordered JSON type keeps insertion order, so the same
    // records give the same text each time.
    for (const auto& [key, record] : records) document[key] = write(record);
    std::string text;
    try {
        // dump throws on text that is not valid UTF-8. It runs before the write, so such a failure
        // leaves the existing file as it was.
        text = document.dump(2);
    } catch (const Json::exception& error) {
        throw ServiceError::validation("failed to serialize " + path.string() + ": " + error.what());
    }
    // The URLs may still name hosts and paths the user keeps private.
    model::write_file_atomic_or_io(path, text, fs::perms::owner_read | fs::perms::owner_write);
}

GitResolution read_git_resolution(const Json& value) {
    GitResolution resolution;
    json::RecordReader record(value, "struct GitResolution");
    record.required("sha", resolution.sha, string_field("sha"));
    record.required("resolved_at", resolution.resolved_at, time_field("resolved_at"));
    // Reading comes last, once each field has been declared with its target and its converter.
    record.read();
    return resolution;
}

OrderedJson write_git_resolution(const GitResolution& resolution) {
    OrderedJson record;
    record["sha"] = resolution.sha;
    record["resolved_at"] = time::format_rfc3339(resolution.resolved_at);
    return record;
}

// The validators go back out as request headers. One that could not stand in a header is
// dropped with its partner, so the next download is unconditional and the file stays readable.
ZipValidator read_zip_validator(const Json& value) {
    ZipValidator validator;
    json::RecordReader record(value, "struct ZipValidator");
    record.optional("etag", validator.etag, string_field("etag"));
    record.optional("last_modified", validator.last_modified, string_field("last_modified"));
    record.required("content_hash", validator.content_hash, string_field("content_hash"));
    record.required("fetched_at", validator.fetched_at, time_field("fetched_at"));
    record.read();
    // An absent validator is not unusable, so a record with only an etag keeps it.
    const auto unusable = [](const std::optional<std::string>& value) {
        return value && !foundation::http::is_valid_header_value(*value);
    };
    if (unusable(validator.etag) || unusable(validator.last_modified)) {
        validator.etag.reset();
        validator.last_modified.reset();
    }
    return validator;
}

OrderedJson write_zip_validator(const ZipValidator& validator) {
    OrderedJson record;
    // Absent validators are left out rather than written as null, because the reader's string
    // converter accepts strings only.
    if (validator.etag) record["etag"] = *validator.etag;
    if (validator.last_modified) record["last_modified"] = *validator.last_modified;
    record["content_hash"] = validator.content_hash;
    record["fetched_at"] = time::format_rfc3339(validator.fetched_at);
    return record;
}

// Returns a copy, so the result stays valid after the map is changed or destroyed.
template <typename Entry>
std::optional<Entry> find_record(const std::map<std::string, Entry>& records, const std::string& key) {
    const auto found = records.find(key);
    if (found == records.end()) return std::nullopt;
    return found->second;
}

}  // namespace

// The prefix keeps refs of the same name apart: a branch 'main' gives 'branch:main' and a tag
// 'main' gives 'tag:main'. These texts end up in the stored keys, so changing one orphans the
// records already saved under it.
std::string git_ref_cache_key(const model::GitRef& ref) {
    switch (ref.kind()) {
        case model::GitRef::Kind::Default:
            return "HEAD";
        case model::GitRef::Kind::Branch:
            return "branch:" + ref.name();
        case model::GitRef::Kind::Tag:
            return "tag:" + ref.name();
        case model::GitRef::Kind::Commit:
            return "commit:" + ref.name();
    }
    // Reached only by a kind outside the cases above, which is then treated like the default ref.
    return "HEAD";
}

// User info is stripped before the key is built, so it does not enter the file through the URL,
// and the same repository reached with different credentials shares one record.
std::string git_resolution_key(std::string_view url, std::string_view ref_key) {
    return foundation::http::without_userinfo(url) + "#" + std::string(ref_key);
}

GitResolutions GitResolutions::load(const fs::path& root) {
    return {load_records(root, kGitResolutionsFileName, read_git_resolution)};
}

// Works on a fresh load from the root, not on entries loaded earlier, so a GitResolutions object
// already in memory does not see the new record. An existing record for the same URL and ref is
// replaced, its time included.
void GitResolutions::record(const fs::path& root, std::string_view url, std::string_view ref_key,
                            std::string_view sha) {
    GitResolutions resolutions = load(root);
    resolutions.entries.insert_or_assign(git_resolution_key(url, ref_key),
                                         GitResolution{.sha = std::string(sha), .resolved_at = time::utc_now()});
    resolutions.save(root);
}

// The key is built as in record(), so the caller must pass the same ref key text, normally from
// git_ref_cache_key.
std::optional<GitResolution> GitResolutions::lookup(std::string_view url, std::string_view ref_key) const {
    return find_record(entries, git_resolution_key(url, ref_key));
}

void GitResolutions::save(const fs::path& root) const {
    save_records(root, kGitResolutionsFileName, entries, write_git_resolution);
}

ZipValidators ZipValidators::load(const fs::path& root) {
    return {load_records(root, kZipValidatorsFileName, read_zip_validator)};
}

// Replaces the URL's record as a whole: a validator passed as nullopt erases the one stored before
// instead of keeping it, so an old etag is never paired with a new content hash.
void ZipValidators::save(const fs::path& root, std::string_view url, std::string_view content_hash,
                         std::optional<std::string> etag, std::optional<std::string> last_modified) {
    ZipValidators validators = load(root);
    validators.entries.insert_or_assign(foundation::http::without_userinfo(url), ZipValidator{.etag = std::move(etag),
                                                                       .last_modified = std::move(last_modified),
                                                                       .content_hash = std::string(content_hash),
                                                                       .fetched_at = time::utc_now()});
    save_records(root, kZipValidatorsFileName, validators.entries, write_zip_validator);
}

// Strips user info just as save() does; without that, a URL carrying credentials would never find
// its record.
std::optional<ZipValidator> ZipValidators::lookup(std::string_view url) const {
    return find_record(entries, foundation::http::without_userinfo(url));
}

}  // namespace plumewise::core::cache
