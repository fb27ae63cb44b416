#pragma once

// Lenient reading of agent output: a member that is missing or of another type counts as absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace plumewise::agents::sdk::dialects {

/// The member `name` of `value` when `value` is an object holding it; else null.
const nlohmann::json* member(const nlohmann::json* value, std::string_view name);
const nlohmann::json* member(const nlohmann::json& value, std::string_view name);
/// The string member `name`, when present and a string.
std::optional<std::string> string_field(const nlohmann::json* value, std::string_view name);
std::optional<std::string> string_field(const nlohmann::json& value, std::string_view name);
/// The member `name` when it is a non-negative JSON integer (1.5 and -3 are absent).
std::optional<std::uint64_t> count_field(const nlohmann::json* value, std::string_view name);
/// Whether the string member `name` equals `text`.
bool field_is(const nlohmann::json& value, std::string_view name, std::string_view text);
/// Not empty after trimming Unicode white space at both ends.
bool is_non_blank(std::string_view text);
/// The compact JSON text, with ill-formed text replaced.
std::string compact_json(const nlohmann::json& value);

}  // namespace plumewise::agents::sdk::dialects
