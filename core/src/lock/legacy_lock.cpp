/*
 * Upgrades a lock of the old format to the current records. The whole document is first read into
 * structs that mirror the old keys; then upgrade_entry converts each entry, and upgrade_origin
 * picks the kind of origin from the source type. Since reading ends before converting starts, an
 * entry of the wrong shape is reported ahead of one that cannot be converted. Nothing is written
 * to disk here.
 */
#include "lock/legacy_lock.hpp"

#include <plumewise/version.hpp>

#include "plumewise/core/lock/lock_error.hpp"
#include "plumewise/core/model/version_requirement.hpp"
#include "plumewise/core/model/zip_url_origin.hpp"
#include "plumewise/core/toml/toml_record.hpp"

namespace plumewise::core::lock {

namespace {

// The records of a "1.0.0" lock, as far as the upgrade reads them.

struct LegacyLockSource {
    // Decides which of the optional fields below upgrade_origin looks at; those it needs are
    // checked there, not while reading.
    std::string type;
    // The address of a git source, and the fallback for a zip-url source without zip_url.
    std::optional<std::string> url;
    std::optional<std::string> branch;
    std::optional<std::string> path;
    std::optional<std::string> zip_url;
    std::optional<std::string> name;
    // When absent, the entry's own id serves as the skill name.
    std::optional<std::string> skill;
    std::optional<std::string> version;
    std::optional<bool> editable;  // absent differs from false
};

struct LegacyProjectLockedSkill {
    std::string id;
    std::optional<std::string> name;
    std::string version;
    std::optional<LegacyLockSource> source;
    // These two keys stand in for a git source's url and branch, both when the source table is
    // missing and when it lacks one of them.
    std::optional<std::string> source_url;
    std::optional<std::string> source_branch;
    std::vector<std::string> dependencies;
    std::vector<std::string> groups;
    // Used only for a local source that does not state its own value.
    bool editable = false;
    std::uint32_t depth = 0;
    std::optional<std::string> parent_skill;
};

LegacyLockSource read_source(const toml::Node& node) {
    LegacyLockSource source;
    toml::RecordReader record(node, "struct LegacyLockSource");
    record.required("type", source.type);
    record.optional("url", source.url);
    record.optional("branch", source.branch);
    record.optional("path", source.path);
    record.optional("zip_url", source.zip_url);
    record.optional("name", source.name);
    record.optional("skill", source.skill);
    record.optional("version", source.version);
    record.optional("editable", source.editable);
    record.read();
    return source;
}

LegacyProjectLockedSkill read_legacy_entry(const toml::Node& node) {
    LegacyProjectLockedSkill entry;
    toml::RecordReader record(node, "struct LegacyProjectLockedSkill");
    record.required("id", entry.id);
    record.optional("name", entry.name);
    record.required("version", entry.version);
    record.optional("source", entry.source, read_source);
    record.optional("source_url", entry.source_url);
    record.optional("source_branch", entry.source_branch);
    record.optional("dependencies", entry.dependencies);
    record.optional("groups", entry.groups);
    record.optional("editable", entry.editable);
    record.optional("depth", entry.depth);
    record.optional("parent_skill", entry.parent_skill);
    record.read();
    return entry;
}

// Begins with the full stop that ends the message it is appended to.
const std::string kRebuildHint = ". Delete skills.lock and re-run `plumewise project install` to rebuild it.";

[[noreturn]] void fail_missing(const LegacyProjectLockedSkill& entry, std::string_view field) {
    throw model::file_parse_error("legacy lock entry '" + entry.id + "' cannot be migrated: its source is '" +
                           std::string(field) + "' but that field is missing" + kRebuildHint);
}

// Returns a reference into `value`, so a caller that passes a temporary must copy the result
// within the same expression. fail_missing does not return, which keeps the dereference from being
// reached without a value.
template <class T>
const T& required(const std::optional<T>& value, const LegacyProjectLockedSkill& entry, std::string_view field) {
    if (!value) fail_missing(entry, field);
    return *value;
}

// The result is a new optional, not a reference to either argument.
template <class T>
std::optional<T> first_of(const std::optional<T>& preferred, const std::optional<T>& fallback) {
    return preferred ? preferred : fallback;
}

model::Origin upgrade_origin(const LegacyProjectLockedSkill& entry) {
    // An entry without a source table recorded a git source in its own keys.
    const LegacyLockSource source =
        entry.source.value_or(LegacyLockSource{.type = "git", .url = entry.source_url, .branch = entry.source_branch});

    // The source table's url wins over source_url; with neither, the entry is refused. A missing
    // branch leaves the ref at its default.
    if (source.type == "git") {
        model::GitOrigin git{.url = required(first_of(source.url, entry.source_url), entry, "url")};
        if (auto branch = first_of(source.branch, entry.source_branch)) git.ref = model::GitRef::branch(*branch);
        return git;
    }
    if (source.type == "local") {
        // The source's own flag decides even when it is false: false in the source and true on the
        // entry gives false, while no flag in the source gives true.
        return model::LocalOrigin{.path = required(source.path, entry, "path"),
                           .editable = source.editable.value_or(entry.editable)};
    }
    if (source.type == "zip-url") {
        // A copy: first_of returns a temporary that required only refers to.
        std::string url = required(first_of(source.zip_url, source.url), entry, "zip_url");
        // The URL is tested before the origin is built, so a refused one fails the load with the
        // entry's id in the message.
        if (std::optional<std::string> refusal = model::zip_url_refusal(url)) {
            throw model::file_parse_error("legacy lock entry '" + entry.id + "': " + *refusal);
        }
        return model::ZipUrlOrigin{.url = std::move(url)};
    }
    // Both type names lead to the same origin. The repository name is mandatory, the skill and
    // version are not.
    if (source.type == "source" || source.type == "repository") {
        model::RepositoryOrigin repository{.repo = required(source.name, entry, "name"),
                                    .skill = source.skill.value_or(entry.id)};
        if (source.version) {
            try {
                repository.version = model::parse_version_requirement(*source.version);
            } catch (const ServiceError& error) {
                // The requirement parser's error knows nothing of the lock, so it is wrapped with
                // the entry's id and the text that failed.
                throw model::file_parse_error("legacy lock entry '" + entry.id + "' has an unparseable version constraint '" +
                                       *source.version + "': " + error.detail());
            }
        }
        return repository;
    }
    // An unknown type stops the upgrade, because no origin can be derived for the entry.
    throw model::file_parse_error("legacy lock entry '" + entry.id + "' has unknown source type '" + source.type + "'" +
                           kRebuildHint);
}

ProjectLockedSkillEntry upgrade_entry(const LegacyProjectLockedSkill& entry) {
    ProjectLockedSkillEntry upgraded;
    upgraded.origin = upgrade_origin(entry);
    upgraded.id = entry.id;
    upgraded.name = entry.name.value_or(entry.id);
    // The old entry has no commit hash or checksum to carry over, so only the version of the
    // resolved facts is set.
    upgraded.resolved.version = entry.version;
    upgraded.dependencies = entry.dependencies;
    upgraded.groups = entry.groups;
    upgraded.depth = entry.depth;
    upgraded.parent_skill = entry.parent_skill;
    // The old format names at most one parent, so required_by gets one id or stays empty: parent
    // "p" gives the list "p".
    if (entry.parent_skill) upgraded.required_by.push_back(*entry.parent_skill);
    return upgraded;
}

}  // namespace

ProjectLock upgrade_legacy_lock(const ::toml::table& document) {
    std::vector<LegacyProjectLockedSkill> entries;
    // Only the reading needs this wrapper; the conversion below throws file parse errors itself.
    model::as_file_errors([&] {
        toml::RecordReader record(toml::Node(document), "struct LegacyProjectLock");
        // The key is optional: a lock without skills upgrades to an empty lock.
        record.optional("skills", entries, toml::list_of(read_legacy_entry));
        record.read();
    });

    // Starting from create() gives the result current metadata, so nothing of the old file's
    // metadata is kept.
    ProjectLock lock = ProjectLock::create();
    for (const LegacyProjectLockedSkill& entry : entries) lock.skills.push_back(upgrade_entry(entry));
    return lock;
}

}  // namespace plumewise::core::lock
