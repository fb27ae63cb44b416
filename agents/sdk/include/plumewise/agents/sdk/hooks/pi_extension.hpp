#pragma once

// The generated extension file through which the pi agent runs the hook: one file per hook id,
// recognised as the program's own by its first line.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace plumewise::agents::sdk::hooks {

/// folder/<id>.ts
std::filesystem::path pi_extension_file_path(const std::filesystem::path& folder, std::string_view id);

/// "// tarnex session hook <id>; generated, do not edit"
std::string generated_marker_line(std::string_view id);

/// Whether the first line of `content`, without one trailing carriage return, is the marker line of `id`.
bool has_generated_marker_line(std::string_view content, std::string_view id);

/// `text` as a JSON string literal.
std::string json_quote_string(std::string_view text);

/// The whole file for `id` that runs argv[0] with the remaining arguments; `argv` is not empty.
std::string pi_extension_content(std::string_view id, std::span<const std::string> argv);

}  // namespace plumewise::agents::sdk::hooks
