#pragma once

// Editing a TOML file in place: one top-level key's definitions are cut out of the text and a
// freshly rendered value put in, while every other table, key, comment and blank line stays as
// the user wrote it.

#include <string>
#include <string_view>

#include "plumewise/core/toml/value.hpp"

namespace plumewise::core::toml {

/// `text` with every piece that defines the top-level key `key` removed: its `[key]`,
/// `[key.sub]` and `[[key...]]` sections (up to their last key line) and root lines
/// `key = ...` or `key.sub = ...`. A removed section takes the blank lines after it along.
/// Throws a TOML read error when `text` or the result is not TOML.
std::string remove_top_level_key(std::string_view text, std::string_view key);

/// `text` with `key` defined by `value` alone: the old pieces removed as above and the new
/// value put where the first of them stood (as sections in place of a section, as one inline
/// line among root keys). An absent `key` holding a table goes to the end; any other value after
/// the last root key line, ahead of every table, so that it stays a root key. Throws a TOML read error when `text`
/// or the result is not TOML, a TOML write error when `value` cannot be written.
std::string replace_top_level_key(std::string_view text, std::string_view key, const Value& value);

}  // namespace plumewise::core::toml
