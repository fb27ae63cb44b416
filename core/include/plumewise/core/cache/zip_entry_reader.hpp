#pragma once

#include <zlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "plumewise/core/cache/zip_archive.hpp"

namespace plumewise::core::cache {

/// Streams the data of one entry, inflated when it is deflated, through fixed buffers. When the
/// data ends it checks that its size and CRC-32 are the ones the central record declares.
class ZipEntryReader {
public:
    /// `data_offset` as ZipArchive::locate_data returned it for `entry`.
    ZipEntryReader(const ZipArchive& archive, const ZipEntryRecord& entry, std::uint64_t data_offset);
    ~ZipEntryReader();
    ZipEntryReader(const ZipEntryReader&) = delete;
    ZipEntryReader& operator=(const ZipEntryReader&) = delete;

    /// Fills up to `out.size()` (> 0) bytes; 0 once the data has ended and was checked.
    /// ZipFormatError for corrupt or truncated data, ServiceError Io when the file cannot be read.
    std::size_t read(std::span<char> out);

private:
    std::size_t read_stored(std::span<char> out);
    std::size_t read_deflated(std::span<char> out);
    void refill_input();
    void check_complete() const;

    const ZipArchive& archive_;
    const ZipEntryRecord& entry_;
    std::uint64_t next_offset_;
    std::uint64_t compressed_left_;
    std::uint64_t produced_ = 0;
    std::uint32_t crc_ = 0;
    bool ended_ = false;
    z_stream stream_{};
    /// Compressed bytes read ahead; left unfilled until read, since an entry may need little of it.
    std::unique_ptr<char[]> input_;
};

}  // namespace plumewise::core::cache
