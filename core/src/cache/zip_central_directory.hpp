#pragma once

#include <cstdint>
#include <vector>

#include "plumewise/core/cache/zip_archive.hpp"

namespace plumewise::core::cache {

struct ZipCentralDirectory {
    std::uint64_t offset = 0;
    std::vector<ZipEntryRecord> entries;
};

/// Finds the end-of-central-directory record (and the ZIP64 record it points to, when there is
/// one) and reads every central record. ZipFormatError when the archive does not hold one.
ZipCentralDirectory read_central_directory(const ZipArchive& archive);

}  // namespace plumewise::core::cache
