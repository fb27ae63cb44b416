#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "plumewise/core/toml/value.hpp"

namespace plumewise::core::toml {

// Helpers over whole key trees: what loaders and savers do with a file's parsed content. They
// recurse once per level; `parse_toml` refuses text that nests deeper than `kMaxTomlNesting`.

/// A parsed table as a document model, every value kind kept; tables written inline in the text
/// become plain tables (the emitter lays them out as sections). Keys come in ascending order.
Table to_model(const ::toml::table& table);
/// One parsed value as a document model value.
Value to_model(const ::toml::node& node);

/// Merges `source` into `target` key by key: each key of `source` replaces the one in `target`,
/// except that where both hold tables the merge descends into them; keys only in `target` stay.
void merge_tables(Table& target, const Table& source);

/// The dotted paths of the keys of `raw` that `known` lacks, each starting with `prefix` unless
/// it is empty ("tool.plumewise.x").
/// Tables are compared key by key in ascending order (an unknown key holding an empty table is
/// not reported), arrays of the same length element by element with the index as path segment
/// ("repositories.1.x"); values of any other kinds are not compared.
std::vector<std::string> unknown_key_paths(const Value& raw, const Value& known, std::string_view prefix);
/// The same for two tables.
std::vector<std::string> unknown_key_paths(const Table& raw, const Table& known, std::string_view prefix);

}  // namespace plumewise::core::toml
