#pragma once

// A ZIP archive read from its own central directory. Every offset and size in the file is
// checked against the file before it is used, so a truncated or hostile archive gives a
// ZipFormatError, never a read outside the file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "plumewise/foundation/files/unique_fd.hpp"

namespace plumewise::core::cache {

/// The archive's structure or an entry's data is not what a well-formed ZIP file holds.
class ZipFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::uint16_t kZipStored = 0;
inline constexpr std::uint16_t kZipDeflated = 8;

/// One entry as the central directory records it.
struct ZipEntryRecord {
    /// The name's bytes as stored.
    std::string raw_name;
    /// The general-purpose flags: bit 0 encrypted, bit 11 the name is UTF-8.
    std::uint16_t flags = 0;
    std::uint16_t method = kZipStored;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_header_offset = 0;

    bool name_is_utf8() const { return (flags & 0x0800) != 0; }
    bool is_encrypted() const { return (flags & 0x0001) != 0; }
    /// A directory entry: the raw name ends with "/" or "\".
    bool is_directory() const;
};

class ZipArchive {
public:
    /// Opens the file (ServiceError Io when it cannot be opened or read) and reads its central
    /// directory, ZIP64 records included (ZipFormatError when it is not a readable archive).
    static ZipArchive open(const std::filesystem::path& path);

    std::uint64_t file_size() const { return file_size_; }
    std::size_t entry_count() const { return entries_.size(); }
    /// The central record of entry `index` (< entry_count()).
    const ZipEntryRecord& entry(std::size_t index) const { return entries_.at(index); }

    /// Checks the local header of entry `index` against its central record (name, method, no
    /// encryption, data inside the file) and returns the offset of the entry's data.
    /// ZipFormatError when they disagree.
    std::uint64_t locate_data(std::size_t index) const;

    /// Reads up to `buffer.size()` bytes at `offset`; fewer only at the end of the file.
    /// ServiceError Io when the read fails.
    std::size_t read_at(std::uint64_t offset, std::span<char> buffer) const;

private:
    ZipArchive(foundation::files::UniqueFd fd, std::uint64_t file_size) : fd_(std::move(fd)), file_size_(file_size) {}

    foundation::files::UniqueFd fd_;
    std::uint64_t file_size_ = 0;
    // Where the central directory starts: entry data lies before it.
    std::uint64_t central_directory_offset_ = 0;
    std::vector<ZipEntryRecord> entries_;
};

}  // namespace plumewise::core::cache
