/*
 * Keeps the list of skill folders that managed runs own: reads and writes it as JSON, finds,
 * replaces and removes entries, and works out the folder an entry stands for. An entry is
 * identified by its target folder and id together, and same_entry makes that comparison for
 * lookup, update and removal alike. Changes stay in memory until write_ownership saves the whole
 * list.
 */
#include "plumewise/core/managed/deployment_records.hpp"

#include <algorithm>

#include "managed/managed_json.hpp"
#include "plumewise/core/model/path_safety.hpp"
#include "plumewise/core/project_state/managed_paths.hpp"
#include "plumewise/foundation/json/json_record.hpp"

namespace plumewise::core::managed {

namespace fs = std::filesystem;
namespace json_input = foundation::json;
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

namespace {

// One table serves reading, writing and ownership_mode_word. These words are stored in the
// ownership record, so renaming one means existing records no longer match it.
const json_input::EnumNames<OwnershipMode> kModes({{OwnershipMode::Link, "link"},
                                                   {OwnershipMode::Copy, "copy"},
                                                   {OwnershipMode::Adopted, "adopted"}});

fs::path read_path(const Json& value) { return fs::path(json_input::as_string(value)); }

OwnedEntry read_owned_entry(const Json& value) {
    OwnedEntry entry;
    json_input::RecordReader record(value, "struct OwnedEntry");
    record.required("target", entry.target, read_path);
    record.required("id", entry.id);
    record.required("digest", entry.digest);
    record.required("mode", entry.mode, [](const Json& word) { return kModes.read(word); });
    record.read();
    return entry;
}

Ownership read_ownership_document(const Json& value) {
    Ownership ownership;
    json_input::RecordReader record(value, "struct Ownership");
    // A record without this key reads as owning nothing.
    record.defaulted("entries", ownership.entries, json_input::list_of(read_owned_entry));
    record.read();
    return ownership;
}

// The path's components without the empty and "." ones that separators and "/./" leave, so
// "/a/./b/" and "/a/b" name the same folder while ".." stays a component of its own.
std::vector<fs::path> components_of(const fs::path& path) {
    std::vector<fs::path> components;
    for (const fs::path& component : path) {
        if (!component.empty() && component != ".") components.push_back(component);
    }
    return components;
}

// The comparison works on the path text alone: links aren't resolved, and "/a/x/../b" differs from
// "/a/b". The id is compared first, which spares splitting the paths of most non-matching entries.
bool same_entry(const OwnedEntry& entry, const fs::path& target, std::string_view id) {
    return entry.id == id && components_of(entry.target) == components_of(target);
}

}  // namespace

// A missing file gives an empty list, which is how a first run starts.
Ownership read_ownership(const fs::path& path) {
    const std::optional<std::string> text = read_if_exists(path);
    if (!text) return {};
    return read_record(path, *text, read_ownership_document);
}

void write_ownership(const fs::path& path, const Ownership& ownership) {
    OrderedJson entries = OrderedJson::array();
    for (const OwnedEntry& entry : ownership.entries) {
        entries.push_back({{"target", path_text(entry.target)},
                           {"id", entry.id},
                           {"digest", entry.digest},
                           {"mode", kModes.name(entry.mode)}});
    }
    write_record(path, {{"entries", std::move(entries)}});
}

std::string_view ownership_mode_word(OwnershipMode mode) { return kModes.name(mode); }

// The result points into ownership.entries, so it must not be used after entries are added or
// removed. It is null when nothing matches.
const OwnedEntry* find_owned_entry(const Ownership& ownership, const fs::path& target, std::string_view id) {
    for (const OwnedEntry& entry : ownership.entries) {
        if (same_entry(entry, target, id)) return &entry;
    }
    return nullptr;
}

// Removes duplicates too, and does nothing when there is no match. Don't pass the target or id of
// an element of this same list: erasing moves elements about while the references are still being
// compared.
void remove_owned_entries(Ownership& ownership, const fs::path& target, std::string_view id) {
    std::erase_if(ownership.entries, [&](const OwnedEntry& entry) { return same_entry(entry, target, id); });
}

// The entry is taken by value, so the references given to the removal can't point into the list.
// An updated entry ends up last, and at most one entry per target and id remains.
void upsert_owned_entry(Ownership& ownership, OwnedEntry entry) {
    remove_owned_entries(ownership, entry.target, entry.id);
    ownership.entries.push_back(std::move(entry));
}

// Call this to get a folder before deleting it, instead of joining the fields by hand. Target
// "/u/skills" and id "notes" give "/u/skills/notes", while a relative target such as "skills"
// throws.
fs::path owned_folder_path(const OwnedEntry& entry) {
    // The folder is deleted recursively later, so a tampered entry must not name another place.
    if (!model::is_safe_name_segment(entry.id) || !entry.target.is_absolute()) {
        throw ServiceError::validation("ownership.json names an unsafe skill folder: " + entry.target.string() + "/" + entry.id);
    }
    return entry.target / entry.id;
}

void remove_deployed_path(const fs::path& path) {
    // A path that is already gone counts as a failure here, whereas clear_staging uses the
    // function's default.
    project_state::remove_path_no_follow(path, project_state::MissingPath::Fails);
}

}  // namespace plumewise::core::managed
