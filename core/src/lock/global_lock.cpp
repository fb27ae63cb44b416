/*
 * Reads, writes and locates the lock of globally installed skills. Loading parses the text once,
 * checks the format version, reads the records and then checks their ids; a version other than the
 * current one is refused, with no upgrade. Saving puts a copy in canonical order, fills in missing
 * roots and hands the rendered text to the shared file writer.
 */
#include "plumewise/core/lock/global_lock.hpp"

#include <plumewise/version.hpp>

#include "lock/lock_document.hpp"
#include "lock/lock_file_text.hpp"
#include "lock/lock_records_toml.hpp"
#include "lock/sorted_ids.hpp"
#include "plumewise/core/lock/lock_error.hpp"
#include "plumewise/core/lock/lock_loading.hpp"
#include "plumewise/core/time/utc_time.hpp"
#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/foundation/platform/product_dirs.hpp"
#include "plumewise/core/toml/emitter.hpp"
#include "plumewise/core/toml/toml_record.hpp"
#include "plumewise/foundation/containers/sort_unique.hpp"
#include "plumewise/foundation/platform/platform_dirs.hpp"

namespace plumewise::core::lock {

namespace fs = std::filesystem;

namespace {

using lock_toml::read_strings;

// A native TOML date-time is refused as a wrong type: the file holds timestamps as strings.
time::UtcTime read_timestamp(const toml::Node& node) {
    const std::string text = node.string();
    try {
        return time::parse_rfc3339(text);
    } catch (const time::TimestampParseError& error) {
        // The failure goes through the node, so that a malformed timestamp is raised as a read
        // error of this value.
        node.fail(error.what());
    }
}

GlobalLockedSkillEntry read_entry(const toml::Node& node) {
    GlobalLockedSkillEntry entry;
    // The reader is first told the keys and their targets; read() comes last, before the entry is
    // returned. A missing optional key leaves its member at the default.
    toml::RecordReader record(node, "struct GlobalLockedSkillEntry");
    record.required("id", entry.id);
    record.required("name", entry.name);
    record.required("origin", entry.origin, lock_toml::read_origin);
    record.required("resolved", entry.resolved, lock_toml::read_resolved);
    record.optional("dependencies", entry.dependencies, read_strings);
    record.optional("groups", entry.groups, read_strings);
    record.required("installed_at", entry.installed_at, read_timestamp);
    record.optional("last_checked_at", entry.last_checked_at, read_timestamp);
    record.optional("last_updated_at", entry.last_updated_at, read_timestamp);
    record.read();
    return entry;
}

GlobalLock read_global_lock(const ::toml::table& document) {
    // Read errors from the records, and from the nested readers they call, leave here as file
    // errors.
    return model::as_file_errors([&] {
        GlobalLock lock;
        toml::RecordReader record(toml::Node(document), "struct GlobalLock");
        record.required("metadata", lock.metadata, lock_toml::read_metadata);
        record.optional("covered_roots", lock.covered_roots, read_strings);
        record.optional("skills", lock.skills, toml::list_of(read_entry));
        record.read();
        // A file that never named its roots treats every entry as one.
        if (!document.contains("covered_roots")) {
            // This must follow read(), which fills lock.skills. The test is for the key, not for
            // an empty list: a file with skills a and b and no key gets the roots a and b, while a
            // written empty list stays empty.
            for (const GlobalLockedSkillEntry& entry : lock.skills) lock.covered_roots.push_back(entry.id);
        }
        return lock;
    });
}

toml::Table write_entry(const GlobalLockedSkillEntry& entry) {
    toml::Table table;
    table.set("id", entry.id);
    table.set("name", entry.name);
    table.set("dependencies", toml::Array(entry.dependencies));
    table.set("groups", toml::Array(entry.groups));
    table.set("installed_at", time::format_rfc3339(entry.installed_at));
    if (entry.last_checked_at) table.set("last_checked_at", time::format_rfc3339(*entry.last_checked_at));
    if (entry.last_updated_at) table.set("last_updated_at", time::format_rfc3339(*entry.last_updated_at));
    // The origin and resolved tables come after the plain keys, because in TOML a plain key that
    // follows a sub-table's header belongs to that sub-table.
    lock_toml::write_origin(table, entry.origin);
    table.set("resolved", lock_toml::write_resolved(entry.resolved));
    return table;
}

}  // namespace

GlobalLock GlobalLock::create() {
    GlobalLock lock;
    // Only the program version is set here; the format version stays at the default of the
    // metadata record.
    lock.metadata.plumewise_version = std::string(kVersion);
    return lock;
}

GlobalLock GlobalLock::load(const fs::path& path) { return load_text(read_lock_file_text(path)); }

GlobalLock GlobalLock::load_text(std::string_view text) {
    const ::toml::table document = parse_lock_document(text);
    const std::string version = lock_version_probe(document);
    // The version is tested before any record is read, so a lock of another format gets the error
    // about its format and not one about the shape of some entry.
    if (version != kLockFormatVersion) throw legacy_lock_format(version);
    GlobalLock lock = read_global_lock(document);
    // Parsing does not check ids, so this loop does; the first invalid one fails the whole load.
    for (const GlobalLockedSkillEntry& entry : lock.skills) check_lock_entry_id("skill entry", entry.id);
    return lock;
}

void GlobalLock::save(const fs::path& path) const {
    // The work is done on a copy: the caller's lock keeps its order, roots and version.
    GlobalLock canonical = *this;
    // Saving skills b and a with no roots writes the roots a and b. The filling comes before
    // sort_unique, which orders the ids and drops repeats.
    if (canonical.covered_roots.empty()) {
        for (const GlobalLockedSkillEntry& entry : canonical.skills) canonical.covered_roots.push_back(entry.id);
    }
    foundation::containers::sort_unique(canonical.covered_roots);
    sort_by_id(canonical.skills);
    // The file names the program that wrote it last, not the one that made the lock.
    canonical.metadata.plumewise_version = std::string(kVersion);

    // Rendering runs inside write_lock_file, so a failure there becomes a file error and leaves
    // the old file untouched.
    write_lock_file(path, [&] { return canonical.serialize(); });
}

std::string GlobalLock::serialize() const {
    toml::Table document;
    document.set("covered_roots", toml::Array(covered_roots));
    // An empty list is a plain key and has to precede the metadata table, or TOML would read it as
    // part of metadata. Entries that are tables carry their own headers and can follow it.
    if (skills.empty()) document.set("skills", toml::Array{});
    document.set("metadata", lock_toml::write_metadata(metadata));
    if (!skills.empty()) {
        toml::Array entries;
        for (const GlobalLockedSkillEntry& entry : skills) entries.push_back(write_entry(entry));
        document.set("skills", std::move(entries));
    }
    return toml::render_document(document);
}

fs::path global_lock_path(const foundation::platform::EnvironmentSnapshot& environment) {
    const std::optional<fs::path> folder = foundation::platform::product_config_dir(environment);
    // Without a configuration folder this throws, so no path relative to the working directory is
    // ever returned.
    if (!folder) throw global_config_unavailable("the platform's configuration folder cannot be determined");
    return *folder / "global-skills.lock";
}

fs::path global_lock_path() { return global_lock_path(foundation::platform::EnvironmentSnapshot::current()); }

}  // namespace plumewise::core::lock
