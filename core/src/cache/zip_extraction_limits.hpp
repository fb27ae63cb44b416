#pragma once

#include <cstdint>
#include <filesystem>

namespace plumewise::core::cache {

/// What one extraction may unpack. The defaults are the fixed limits of extract_zip_safely;
/// tests choose small ones to reach the total limit cheaply.
struct ZipExtractionLimits {
    std::uint64_t max_entries = 10000;
    std::uint64_t max_entry_size = 10 * 1024 * 1024;
    std::uint64_t max_compression_ratio = 100;
    std::uint64_t max_total_size = 50 * 1024 * 1024;
};

/// extract_zip_safely under `limits`.
void extract_zip_within_limits(const std::filesystem::path& archive, const std::filesystem::path& destination,
                               const ZipExtractionLimits& limits);

}  // namespace plumewise::core::cache
