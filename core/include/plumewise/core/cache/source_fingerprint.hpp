#pragma once

#include <filesystem>
#include <string>

namespace plumewise::core::cache {

/// The content identity of a local folder: SHA-256 over its files in byte order of their relative
/// paths ("/"-separated), each as the path and the content, both preceded by their length in 8
/// little-endian bytes. 64 lower-case hex digits. Empty folders add nothing, so two trees with the
/// same files agree whatever their walk order. Throws ServiceError: Validation "refusing to hash
/// symlink: {path}" for a link anywhere below, Io for a failed walk or read.
std::string local_source_fingerprint(const std::filesystem::path& directory);

/// local_source_fingerprint, trusted from the content cache's index while the folder's files keep
/// the signatures they had when it was last computed (cache_signatures.hpp).
std::string cached_local_source_fingerprint(const std::filesystem::path& cache_root, const std::filesystem::path& directory);

}  // namespace plumewise::core::cache
