/*
 * Converts metadata, resolved facts and origins between TOML and their structs. The functions come
 * in pairs that must agree on key names, or a saved value would not be found on the next load.
 * Origins are passed on to the model's own TOML code.
 */
#include "lock/lock_records_toml.hpp"

#include "plumewise/core/model/origin_toml.hpp"
#include "plumewise/core/toml/toml_record.hpp"

namespace plumewise::core::lock_toml {

lock::ProjectLockMetadata read_metadata(const toml::Node& node) {
    lock::ProjectLockMetadata metadata;
    toml::RecordReader record(node, "struct ProjectLockMetadata");
    record.required("version", metadata.version);
    record.optional("plumewise_version", metadata.plumewise_version);
    record.read();
    return metadata;
}

toml::Table write_metadata(const lock::ProjectLockMetadata& metadata) {
    toml::Table table;
    table.set("version", metadata.version);
    table.set_if("plumewise_version", metadata.plumewise_version);
    return table;
}

lock::Resolved read_resolved(const toml::Node& node) {
    lock::Resolved resolved;
    toml::RecordReader record(node, "struct Resolved");
    record.required("version", resolved.version);
    // The hash goes through its own reader, while the checksum is taken as a plain string.
    record.optional("commit_hash", resolved.commit_hash, model::read_commit_id);
    record.optional("checksum", resolved.checksum);
    record.read();
    return resolved;
}

toml::Table write_resolved(const lock::Resolved& resolved) {
    toml::Table table;
    table.set("version", resolved.version);
    table.set_if("commit_hash", resolved.commit_hash);
    table.set_if("checksum", resolved.checksum);
    return table;
}

// The qualified name matters: a bare read_origin here would find this function and call itself
// without end.
model::Origin read_origin(const toml::Node& node) { return core::model::read_origin(node); }

void write_origin(toml::Table& entry, const model::Origin& origin) { entry.set("origin", model::origin_table(origin)); }

}  // namespace plumewise::core::lock_toml
