/*
 * Builds the paths of the records and folders that a managed run keeps, all of them below
 * managed_folder of the data folder.
 */
#include "plumewise/core/managed/deployment_paths.hpp"

#include <string>

#include "plumewise/core/managed/managed_store.hpp"
#include "plumewise/core/model/content_digest.hpp"

namespace plumewise::core::managed {

namespace fs = std::filesystem;

fs::path ownership_json_path(const fs::path& data_dir) { return managed_folder(data_dir) / "ownership.json"; }
fs::path last_apply_json_path(const fs::path& data_dir) { return managed_folder(data_dir) / "last-apply.json"; }
fs::path managed_store_path(const fs::path& data_dir) { return managed_folder(data_dir) / "store"; }
fs::path staging_folder_path(const fs::path& data_dir) { return managed_folder(data_dir) / "staging"; }

fs::path store_entry_path(const fs::path& data_dir, std::string_view digest) {
    // A digest may come with or without its prefix, and both forms lead to the same entry: "abc"
    // gives store/v2-abc either way.
    if (digest.starts_with(model::kContentDigestV2Prefix)) digest.remove_prefix(model::kContentDigestV2Prefix.size());
    return managed_store_path(data_dir) / ("v2-" + std::string(digest));
}

}  // namespace plumewise::core::managed
