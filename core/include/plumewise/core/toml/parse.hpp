#pragma once

#include <string_view>

#include <toml++/toml.h>

namespace plumewise::core::toml {

/// Parses a whole TOML document. A syntax error is a `TomlReadError` of kind `Syntax` carrying
/// the parser's description and its line and column.
::toml::table parse_toml(std::string_view text);

}  // namespace plumewise::core::toml
