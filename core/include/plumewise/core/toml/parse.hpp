#pragma once

#include <cstddef>
#include <string_view>

#include <toml++/toml.h>

namespace plumewise::core::toml {

/// Deeper tables and arrays are refused: the parser, its tree's destructor and our walks over the
/// tree recurse once per level, and toml++ caps only arrays and inline tables.
inline constexpr std::size_t kMaxTomlNesting = 128;

/// Parses a whole TOML document. A syntax error is a TOML read error carrying
/// the parser's description and its line and column; so is text that nests tables and arrays
/// deeper than `kMaxTomlNesting` as written ("tables and arrays nested deeper than 128 levels"),
/// which is refused before the parser builds its tree.
::toml::table parse_toml(std::string_view text);

}  // namespace plumewise::core::toml
