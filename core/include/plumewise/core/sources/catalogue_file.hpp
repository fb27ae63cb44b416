#pragma once

// Where a marketplace catalogue's paths resolve from, and the reading and writing of the
// catalogue file itself.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace plumewise::core::sources {

/// The scanned folder, canonical; an empty path with `error` set when it cannot be resolved.
std::filesystem::path canonical_catalogue_folder(const std::filesystem::path& folder, std::error_code& error);

/// `output` made absolute against the current folder; `error` set when that cannot be named.
std::filesystem::path absolute_catalogue_path(const std::filesystem::path& output, std::error_code& error);

/// The folder the catalogue's paths resolve against: the output file's folder, or its parent when
/// that folder is ".claude-plugin"; canonical when it exists. `output` must be absolute.
std::filesystem::path catalogue_root(const std::filesystem::path& output);

/// The catalogue file's text. Throws std::filesystem::filesystem_error.
std::string read_catalogue_file(const std::filesystem::path& output);

/// Makes the folders the catalogue at `output` goes into; `error` set when that fails.
void create_catalogue_folder(const std::filesystem::path& output, std::error_code& error);

/// Writes the catalogue through a temporary file and a rename, so that a crash or a full disk
/// never leaves a truncated catalogue that every reader would refuse. Throws std::system_error.
void write_catalogue_file(const std::filesystem::path& output, std::string_view content);

}  // namespace plumewise::core::sources
