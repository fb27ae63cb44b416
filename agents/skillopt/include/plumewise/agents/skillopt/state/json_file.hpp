#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

namespace plumewise::agents::skillopt::state {

/// Replaces `path` with `value` indented by two blanks, no final line feed, through a temporary
/// file and a rename. Throws std::filesystem::filesystem_error.
void write_json_file(const std::filesystem::path& path, const nlohmann::json& value);
void write_json_file(const std::filesystem::path& path, const nlohmann::ordered_json& value);

}  // namespace plumewise::agents::skillopt::state
