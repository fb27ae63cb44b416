#pragma once

// Replacing one string value of a TOML file in place: only the bytes of that value change, so
// comments, key order, spacing and the quoting of every other value stay as they were.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace plumewise::core::toml {

/// One step of the way to a value: the key in the current table and, when that key holds an
/// array of tables, the `id` of the element to go on in (the first table whose `id` is a string
/// equal to it).
struct ValuePathStep {
    std::string key;
    std::optional<std::string> element_id;
};

/// `text` with the string value at `path` replaced by `replacement`, or nothing when the value
/// is missing, is not a string, or is not exactly `expected`. The new value keeps the old one's
/// single quotes when it can be written so, else it is a basic string. Throws a TOML read error
/// when `text` is not TOML.
std::optional<std::string> replace_string_value(std::string_view text, std::span<const ValuePathStep> path,
                                                std::string_view expected, std::string_view replacement);

}  // namespace plumewise::core::toml
