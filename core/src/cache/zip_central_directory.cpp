/*
 * Reads the directory of a ZIP archive from the back of the file to the front. The end record is
 * found first, then a possible ZIP64 locator directly before it, which leads to a ZIP64 end record
 * with wider fields. Either one gives the directory's position, size and entry count, and these
 * are checked against the bytes available before the directory is loaded as one block. The records
 * are then parsed in sequence from that block, each one starting where the previous ended. Any
 * contradiction ends in ZipFormatError, so no partial list is returned.
 */
#include "cache/zip_central_directory.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "cache/zip_record_fields.hpp"

namespace plumewise::core::cache {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint16_t kZip64ExtraId = 0x0001;

// The sizes below cover the fixed part of each record. A central record with a 10-byte name and no
// extra field or comment takes 46 + 10 = 56 bytes.
constexpr std::uint64_t kEndSize = 22;
constexpr std::uint64_t kZip64LocatorSize = 20;
constexpr std::uint64_t kZip64EndSize = 56;
constexpr std::uint64_t kCentralRecordSize = 46;
constexpr std::uint64_t kMaxCommentSize = 0xffff;

// A field holding its highest value says that the real number did not fit and is stored in a ZIP64
// structure.
constexpr std::uint16_t kSaturated16 = 0xffff;
constexpr std::uint32_t kSaturated32 = 0xffffffff;

// Where the central directory is and how many entries it holds, from the end records.
struct DirectoryLocation {
    std::uint64_t entry_count = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    // Offset of the first end record: the directory must end before it.
    std::uint64_t end_offset = 0;
};

// The caller must leave four bytes after the position; the scan below starts 22 bytes before the
// end and so does.
std::uint32_t signature_at(std::string_view bytes, std::size_t at) {
    return ZipRecordFields(bytes.substr(at, 4), "signature").u32();
}

// The end record is 22 bytes and its comment, the last thing in the file. Scanning backwards,
// the first signature whose comment length reaches exactly the end of the file is the record.
std::uint64_t find_end_record(const ZipArchive& archive) {
    const std::uint64_t size = archive.file_size();
    if (size < kEndSize) throw ZipFormatError("file is too short to be a ZIP archive");
    // The comment length has 16 bits, so the record starts within the last 22 + 65535 = 65557
    // bytes and a larger file need not be read further back.
    const std::uint64_t tail_size = std::min(size, kEndSize + kMaxCommentSize);
    const std::uint64_t tail_offset = size - tail_size;
    const std::string tail = read_archive_bytes(archive, tail_offset, tail_size, "end of central directory");
    // The start value is one too high because the condition lowers it before the body runs. In a
    // 100-byte tail the first position tried is 78, where a record without a comment would end
    // exactly at 100.
    for (std::size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
        if (signature_at(tail, at) != kEndSignature) continue;
        ZipRecordFields fields(std::string_view(tail).substr(at + 20, 2), "end of central directory");
        // The signature bytes can also occur inside a comment. With a 10-byte comment the record
        // sits at 68 of 100, and 68 + 22 + 10 = 100 confirms it. The result is a file offset,
        // hence the added tail offset.
        if (at + kEndSize + fields.u16() == tail.size()) return tail_offset + at;
    }
    throw ZipFormatError("end of central directory record not found");
}

// The disk numbers must be zero, and the entries on this disk must equal the total, or part of the
// directory would be in another file.
void require_single_disk(std::uint64_t disk, std::uint64_t directory_disk, std::uint64_t entries_here,
                         std::uint64_t entries) {
    if (disk != 0 || directory_disk != 0 || entries_here != entries) {
        throw ZipFormatError("archives split over several disks are not supported");
    }
}

// No result means that there is no locator and the plain end record applies. Once the locator's
// signature is found, the archive counts as ZIP64 and a bad record behind it is an error, not a
// reason to fall back.
std::optional<DirectoryLocation> read_zip64_end(const ZipArchive& archive, std::uint64_t end_offset) {
    if (end_offset < kZip64LocatorSize) return std::nullopt;
    // The locator has a fixed size and stands directly before the end record, so its place follows
    // without a search.
    const std::uint64_t locator_offset = end_offset - kZip64LocatorSize;
    const std::string locator_bytes =
        read_archive_bytes(archive, locator_offset, kZip64LocatorSize, "ZIP64 end of central directory locator");
    ZipRecordFields locator(locator_bytes, "ZIP64 end of central directory locator");
    if (locator.u32() != kZip64LocatorSignature) return std::nullopt;
    const std::uint32_t record_disk = locator.u32();
    const std::uint64_t record_offset = locator.u64();
    const std::uint32_t disks = locator.u32();
    if (record_disk != 0 || disks > 1) throw ZipFormatError("archives split over several disks are not supported");
    // The whole 56-byte record has to fit before the locator. The first comparison also keeps the
    // subtraction from wrapping around.
    if (record_offset > locator_offset || locator_offset - record_offset < kZip64EndSize) {
        throw ZipFormatError("ZIP64 end of central directory record lies outside the archive");
    }

    const std::string record_bytes =
        read_archive_bytes(archive, record_offset, kZip64EndSize, "ZIP64 end of central directory");
    ZipRecordFields record(record_bytes, "ZIP64 end of central directory");
    if (record.u32() != kZip64EndSignature) throw ZipFormatError("ZIP64 end of central directory record not found");
    record.skip(8 + 2 + 2);  // record size, versions
    const std::uint32_t disk = record.u32();
    const std::uint32_t directory_disk = record.u32();
    const std::uint64_t entries_here = record.u64();
    DirectoryLocation location;
    location.entry_count = record.u64();
    location.size = record.u64();
    location.offset = record.u64();
    // The directory has to end before the ZIP64 record, which comes earlier in the file than the
    // plain end record.
    location.end_offset = record_offset;
    require_single_disk(disk, directory_disk, entries_here, location.entry_count);
    return location;
}

DirectoryLocation read_end_records(const ZipArchive& archive) {
    const std::uint64_t end_offset = find_end_record(archive);
    // Values from a ZIP64 record replace the plain ones as a whole, even where the plain fields
    // are not saturated.
    if (std::optional<DirectoryLocation> zip64 = read_zip64_end(archive, end_offset)) return *zip64;

    const std::string bytes = read_archive_bytes(archive, end_offset, kEndSize, "end of central directory");
    ZipRecordFields record(bytes, "end of central directory");
    record.skip(4);
    const std::uint16_t disk = record.u16();
    const std::uint16_t directory_disk = record.u16();
    const std::uint16_t entries_here = record.u16();
    DirectoryLocation location;
    location.entry_count = record.u16();
    location.size = record.u32();
    location.offset = record.u32();
    location.end_offset = end_offset;
    // No locator was found at this point, so a saturated field has no real value to stand for it,
    // and taking it literally would give a wrong position or count.
    if (location.entry_count == kSaturated16 || location.size == kSaturated32 || location.offset == kSaturated32) {
        throw ZipFormatError("ZIP64 end of central directory locator not found");
    }
    require_single_disk(disk, directory_disk, entries_here, location.entry_count);
    return location;
}

void check_location(const DirectoryLocation& location) {
    // The offset is compared first so that the subtraction cannot wrap around; adding offset and
    // size instead could overflow with 64-bit values from the file.
    if (location.offset > location.end_offset || location.size > location.end_offset - location.offset) {
        throw ZipFormatError("central directory lies outside the archive");
    }
    // Every record takes at least 46 bytes: a count beyond that is a lie, and believing it
    // would reserve memory for entries that are not there.
    if (location.entry_count > location.size / kCentralRecordSize) {
        throw ZipFormatError("central directory is too small for its " + std::to_string(location.entry_count) +
                             " entries");
    }
}

// Sizes and the offset that do not fit 32 bits are 0xffffffff in the record and follow, in this
// order and only for the fields that overflowed, in the ZIP64 extra field.
void apply_zip64_extra(std::string_view extra, ZipEntryRecord& entry, std::size_t index) {
    const std::string what = "ZIP64 extra field of entry " + std::to_string(index);
    ZipRecordFields fields(extra, what);
    // Walks a chain of blocks, each with a 2-byte id, a 2-byte size and its data. Fewer than four
    // bytes left cannot form another block header and are ignored.
    while (fields.remaining() >= 4) {
        const std::uint16_t id = fields.u16();
        const std::uint16_t size = fields.u16();
        std::string_view data = fields.bytes(size);
        if (id != kZip64ExtraId) continue;
        ZipRecordFields zip64(data, what);
        // The uncompressed size comes first here, although the central record stores the
        // compressed size first. If just the compressed size is saturated, the first eight bytes
        // belong to it, so the order and the conditions have to stay as they are.
        if (entry.uncompressed_size == kSaturated32) entry.uncompressed_size = zip64.u64();
        if (entry.compressed_size == kSaturated32) entry.compressed_size = zip64.u64();
        if (entry.local_header_offset == kSaturated32) entry.local_header_offset = zip64.u64();
        // The first ZIP64 block decides; later ones are not read.
        return;
    }
}

// Reads one record and leaves the cursor at the start of the next, so each field has to be read or
// skipped in the order of the file, including the unused ones.
ZipEntryRecord read_central_record(ZipRecordFields& fields, std::size_t index) {
    if (fields.u32() != kCentralSignature) {
        throw ZipFormatError("central directory record " + std::to_string(index) + " has a bad signature");
    }
    ZipEntryRecord entry;
    fields.skip(2 + 2);  // versions made by and needed
    entry.flags = fields.u16();
    entry.method = fields.u16();
    fields.skip(2 + 2);  // time, date
    entry.crc32 = fields.u32();
    entry.compressed_size = fields.u32();
    entry.uncompressed_size = fields.u32();
    const std::uint16_t name_size = fields.u16();
    const std::uint16_t extra_size = fields.u16();
    const std::uint16_t comment_size = fields.u16();
    fields.skip(2 + 2 + 4);  // disk, internal and external attributes
    entry.local_header_offset = fields.u32();
    entry.raw_name = std::string(fields.bytes(name_size));
    // Has to run after the sizes and the offset are set, because it looks at them to see which
    // ones need replacing.
    apply_zip64_extra(fields.bytes(extra_size), entry, index);
    fields.skip(comment_size);
    return entry;
}

}  // namespace

ZipCentralDirectory read_central_directory(const ZipArchive& archive) {
    const DirectoryLocation location = read_end_records(archive);
    check_location(location);
    const std::string bytes = read_archive_bytes(archive, location.offset, location.size, "central directory");
    ZipRecordFields fields(bytes, "central directory");

    ZipCentralDirectory directory;
    directory.offset = location.offset;
    // The count has passed check_location by now, so the reservation is bounded by the size of the
    // directory in the file.
    directory.entries.reserve(location.entry_count);
    for (std::size_t index = 0; index < location.entry_count; ++index) {
        directory.entries.push_back(read_central_record(fields, index));
    }
    return directory;
}

}  // namespace plumewise::core::cache
