#pragma once

// Reading the little-endian fields of ZIP records. Every read is checked against the bytes at
// hand, so a record cut short is a ZipFormatError naming what was being read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "plumewise/core/cache/zip_archive.hpp"

namespace plumewise::core::cache {

/// Reads fields one after another from the bytes of one record.
class ZipRecordFields {
public:
    ZipRecordFields(std::string_view bytes, std::string_view what) : bytes_(bytes), what_(what) {}

    std::uint16_t u16() { return static_cast<std::uint16_t>(little_endian(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(little_endian(4)); }
    std::uint64_t u64() { return little_endian(8); }
    std::string_view bytes(std::size_t count) {
        require(count);
        std::string_view part = bytes_.substr(position_, count);
        position_ += count;
        return part;
    }
    void skip(std::size_t count) { bytes(count); }
    std::size_t remaining() const { return bytes_.size() - position_; }

private:
    std::uint64_t little_endian(std::size_t width) {
        std::string_view part = bytes(width);
        std::uint64_t value = 0;
        for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(part[i]);
        return value;
    }
    void require(std::size_t count) const {
        if (count > remaining()) throw ZipFormatError(std::string(what_) + " is truncated");
    }

    std::string_view bytes_;
    std::string_view what_;
    std::size_t position_ = 0;
};

/// Exactly `size` bytes of the archive at `offset`; ZipFormatError "{what} is truncated" when the
/// file ends first.
std::string read_archive_bytes(const ZipArchive& archive, std::uint64_t offset, std::uint64_t size,
                               std::string_view what);

}  // namespace plumewise::core::cache
