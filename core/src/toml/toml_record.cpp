/*
 * Handles record entries that no bound key claims: they pass silently under `UnknownKeys::Skip`,
 * otherwise an error at the key's position lists the accepted keys.
 */
#include "plumewise/core/toml/toml_record.hpp"

namespace plumewise::core::toml {

void RecordTree::unbound(const Entry& entry, std::span<const foundation::record::BoundKey> keys) const {
    if (unknown_ == UnknownKeys::Skip) return;
    std::vector<std::string_view> accepted;
    for (const foundation::record::BoundKey& known : keys) accepted.push_back(known.key);
    throw unknown_field_error(entry.key, accepted, entry.key_position);
}

}  // namespace plumewise::core::toml
