// The "3.0" document of the project lock: one reader per record, and the writer's fixed layout.

#include "lock/lock_document.hpp"
#include "lock/lock_records_toml.hpp"
#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/toml/emitter.hpp"
#include "plumewise/core/toml/parse.hpp"
#include "plumewise/core/toml/toml_record.hpp"

namespace plumewise::core::lock {

namespace {

using lock_toml::read_strings;

// The keys are bound to fields of `entry` first, and `read()` comes after the last of them and
// before the return. An optional key that is absent is no error, so older or hand-trimmed entries
// without `depth` or `groups` still load, while `id`, `name`, `origin` and `resolved` have to be
// there.
ProjectLockedSkillEntry read_skill_entry(const toml::Node& node) {
    ProjectLockedSkillEntry entry;
    toml::RecordReader record(node, "struct ProjectLockedSkillEntry");
    record.required("id", entry.id);
    record.required("name", entry.name);
    record.required("origin", entry.origin, lock_toml::read_origin);
    record.required("resolved", entry.resolved, lock_toml::read_resolved);
    record.optional("dependencies", entry.dependencies, read_strings);
    record.optional("groups", entry.groups, read_strings);
    record.optional("depth", entry.depth);
    record.optional("parent_skill", entry.parent_skill);
    record.optional("required_by", entry.required_by, read_strings);
    record.read();
    return entry;
}

// `overridable` is optional here although write_bundle_entry writes it for each member, so a
// document without the key is still accepted.
ProjectLockedBundleMember read_bundle_member(const toml::Node& node) {
    ProjectLockedBundleMember member;
    toml::RecordReader record(node, "struct ProjectLockedBundleMember");
    record.required("id", member.id);
    record.required("digest", member.digest);
    record.optional("overridable", member.overridable);
    record.read();
    return member;
}

// `members` is required even for a bundle that has none, which is why write_bundle_entry sets the
// key for an empty list too. Making it conditional there would produce documents this reader
// rejects.
ProjectLockedBundleEntry read_bundle_entry(const toml::Node& node) {
    ProjectLockedBundleEntry entry;
    toml::RecordReader record(node, "struct ProjectLockedBundleEntry");
    record.required("id", entry.id);
    record.required("version", entry.version);
    record.required("artifact", entry.artifact);
    record.required("digest", entry.digest);
    record.required("members", entry.members, toml::list_of(read_bundle_member));
    record.read();
    return entry;
}

ProjectLockedPersonalOverride read_override(const toml::Node& node) {
    ProjectLockedPersonalOverride entry;
    toml::RecordReader record(node, "struct ProjectLockedPersonalOverride");
    record.required("id", entry.id);
    record.required("origin", entry.origin);
    record.required("digest", entry.digest);
    record.read();
    return entry;
}

// The key names have to match read_skill_entry, or a saved lock could not be read back.
// `dependencies` and `groups` are written even when empty, while `parent_skill` and `required_by`
// are left out when there is nothing to record; the reader treats both of those as optional.
toml::Table write_skill_entry(const ProjectLockedSkillEntry& entry) {
    toml::Table table;
    table.set("id", entry.id);
    table.set("name", entry.name);
    table.set("dependencies", toml::Array(entry.dependencies));
    table.set("groups", toml::Array(entry.groups));
    table.set("depth", entry.depth);
    table.set_if("parent_skill", entry.parent_skill);
    if (!entry.required_by.empty()) table.set("required_by", toml::Array(entry.required_by));
    // write_origin receives the table and adds to it directly, whereas write_resolved returns a
    // value that is stored here under its own key.
    lock_toml::write_origin(table, entry.origin);
    table.set("resolved", lock_toml::write_resolved(entry.resolved));
    return table;
}

toml::Table write_bundle_entry(const ProjectLockedBundleEntry& entry) {
    toml::Table table;
    table.set("id", entry.id);
    table.set("version", entry.version);
    table.set("artifact", entry.artifact);
    table.set("digest", entry.digest);
    toml::Array members;
    // Members keep the order of the vector. Each one is built in a fresh table inside the loop,
    // because the table is moved into the array at the end of the pass.
    for (const ProjectLockedBundleMember& member : entry.members) {
        toml::Table member_table;
        member_table.set("id", member.id);
        member_table.set("digest", member.digest);
        member_table.set("overridable", member.overridable);
        members.push_back(std::move(member_table));
    }
    table.set("members", std::move(members));
    return table;
}

// These are the three keys read_override requires, so none of them may become conditional.
toml::Table write_override(const ProjectLockedPersonalOverride& entry) {
    toml::Table table;
    table.set("id", entry.id);
    table.set("origin", entry.origin);
    table.set("digest", entry.digest);
    return table;
}

// Turns each record into a table with `write`, keeping the vector's order. Nothing is sorted here:
// the order of the records in the file is the order the lock holds them in.
template <class Entry, class Write>
toml::Array tables_of(const std::vector<Entry>& entries, Write write) {
    toml::Array array;
    for (const Entry& entry : entries) array.push_back(write(entry));
    return array;
}

}  // namespace

// Parsing is split in two so that a caller already holding a parsed table can go straight to
// read_project_lock_document and get the same checks.
ProjectLock ProjectLock::parse(std::string_view text) { return read_project_lock_document(toml::parse_toml(text)); }

// Only `metadata` is required. A document without one of the lists loads with that list as the
// default-made lock has it, so a lock holding metadata alone is valid.
ProjectLock read_project_lock_document(const ::toml::table& document) {
    ProjectLock lock;
    toml::RecordReader record(toml::Node(document), "struct ProjectLock");
    record.required("metadata", lock.metadata, lock_toml::read_metadata);
    record.optional("skills", lock.skills, toml::list_of(read_skill_entry));
    record.optional("bundles", lock.bundles, toml::list_of(read_bundle_entry));
    record.optional("overrides", lock.overrides, toml::list_of(read_override));
    record.optional("covered_roots", lock.covered_roots, read_strings);
    record.read();
    return lock;
}

// For a lock with no skills, one bundle and no overrides, the calls set `skills` and `overrides`
// as empty arrays, then `metadata`, then `bundles` as an array of one table. The two `if` groups
// test opposite conditions, so each list is set exactly once; a change to one group needs the
// matching change in the other.
std::string ProjectLock::serialize() const {
    toml::Table document;
    // The emitter puts plain keys (empty arrays among them) above every section, so the empty
    // lists go first and the non-empty arrays of tables after `metadata`.
    if (skills.empty()) document.set("skills", toml::Array{});
    if (bundles.empty()) document.set("bundles", toml::Array{});
    if (overrides.empty()) document.set("overrides", toml::Array{});
    // Unlike the three record lists, an empty `covered_roots` is left out altogether. The reader
    // takes it as optional, and project_roots then falls back to the entries of depth 0.
    if (!covered_roots.empty()) document.set("covered_roots", toml::Array(covered_roots));

    document.set("metadata", lock_toml::write_metadata(metadata));

    if (!skills.empty()) document.set("skills", tables_of(skills, write_skill_entry));
    if (!bundles.empty()) document.set("bundles", tables_of(bundles, write_bundle_entry));
    if (!overrides.empty()) document.set("overrides", tables_of(overrides, write_override));
    return toml::render_document(document);
}

}  // namespace plumewise::core::lock
