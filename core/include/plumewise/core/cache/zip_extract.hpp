#pragma once

// Unpacking ZIP archives that came from outside (fetched origins, local archives, bundles).

#include <filesystem>

namespace plumewise::core::cache {

/// Unpacks the archive at `archive` into the existing folder `destination` as plain files and
/// folders: no links, stored permissions or times. Refuses, before writing anything, archives
/// of more than 10000 entries and entries that declare more than 10 MiB or a compression ratio
/// above 100; while writing, more than 50 MiB in all and names or links that lead outside
/// `destination`. Entries whose path exists already are left alone. On failure whatever this
/// call created is removed again.
/// ServiceError Validation for a refused or malformed archive, Io for file-system failures.
void extract_zip_safely(const std::filesystem::path& archive, const std::filesystem::path& destination);

}  // namespace plumewise::core::cache
