/*
 * Provides steps for loading a lock: parsing the text, finding its format version and checking its
 * ids. The version probe looks at metadata alone, so that a loader can choose how to read the
 * records before touching them. Problems in the file surface as file errors.
 */
#include "plumewise/core/lock/lock_loading.hpp"

#include "lock/lock_document.hpp"
#include "plumewise/core/lock/lock_error.hpp"
#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/skill_id.hpp"
#include "plumewise/core/toml/parse.hpp"
#include "plumewise/core/toml/toml_record.hpp"

namespace plumewise::core::lock {

::toml::table parse_lock_document(std::string_view text) {
    return model::as_file_errors([&] { return toml::parse_toml(text); });
}

std::string lock_version_probe(const ::toml::table& document) {
    return model::as_file_errors([&] {
        std::string version;
        toml::RecordReader top(toml::Node(document), "struct LockVersionProbe");
        // Both the metadata table and its version are required, so a document without either fails
        // here, before a format is chosen.
        top.required("metadata", version, [](const toml::Node& node) {
            std::string found;
            toml::RecordReader metadata(node, "struct VersionOnly");
            metadata.required("version", found);
            metadata.read();
            return found;
        });
        top.read();
        return version;
    });
}

// Parses the whole text for one value; a caller that already holds the document should pass that
// instead.
std::string lock_version_probe(std::string_view text) { return lock_version_probe(parse_lock_document(text)); }

// `kind` opens the message, as in "bundle 'x' member id 'y' is invalid", and so tells where the id
// stands.
void check_lock_entry_id(std::string_view kind, std::string_view id) {
    try {
        model::validate_skill_id(std::string(id));
    } catch (const ServiceError& error) {
        throw model::file_parse_error(std::string(kind) + " id '" + std::string(id) + "' is invalid: " + error.what());
    }
}

// Stops at the first invalid id.
void validate_lock_entry_ids(const ProjectLock& lock) {
    for (const ProjectLockedSkillEntry& entry : lock.skills) check_lock_entry_id("skill entry", entry.id);
    for (const ProjectLockedBundleEntry& bundle : lock.bundles) {
        check_lock_entry_id("bundle entry", bundle.id);
        const std::string member_kind = "bundle '" + bundle.id + "' member";
        for (const ProjectLockedBundleMember& member : bundle.members) check_lock_entry_id(member_kind, member.id);
    }
    for (const ProjectLockedPersonalOverride& entry : lock.overrides) check_lock_entry_id("personal override", entry.id);
}

}  // namespace plumewise::core::lock
