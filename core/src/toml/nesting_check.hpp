#pragma once

#include <string_view>

namespace plumewise::core::toml {

/// Refuses, as a syntax error at the place where it happens, text whose tables and arrays nest
/// deeper than `kMaxTomlNesting` as written: the parts of table headers and dotted keys and the
/// brackets of arrays and inline tables all count. Text that is not TOML is read as far as it
/// goes; the parser refuses it anyway.
void check_nesting(std::string_view text);

}  // namespace plumewise::core::toml
