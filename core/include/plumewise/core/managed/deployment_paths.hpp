#pragma once

// Where the apply run keeps its records, store and staging below the managed folder; none of
// these touches a file.

#include <filesystem>
#include <string_view>

namespace plumewise::core::managed {

std::filesystem::path ownership_json_path(const std::filesystem::path& data_dir);
std::filesystem::path last_apply_json_path(const std::filesystem::path& data_dir);
std::filesystem::path managed_store_path(const std::filesystem::path& data_dir);
std::filesystem::path staging_folder_path(const std::filesystem::path& data_dir);
/// The store entry "v2-<hex>" of a digest; a digest without the "sha256-tree-v2:" prefix is used
/// whole.
std::filesystem::path store_entry_path(const std::filesystem::path& data_dir, std::string_view digest);

}  // namespace plumewise::core::managed
