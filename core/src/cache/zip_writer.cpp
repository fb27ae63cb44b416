/*
 * Writes a ZIP archive front to back into a sink, with fixed timestamps and attributes so that
 * they never vary between runs. add_entry compresses in memory, sends the local header, name and
 * data, and keeps a record of the entry; finish turns those records into the central directory and
 * the end record. offset_ counts the bytes sent, which gives every position without seeking.
 * Entries come first, then one finish, after which both calls refuse.
 */
#include "plumewise/core/cache/zip_writer.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/foundation/compression/deflate.hpp"

namespace plumewise::core::cache {

namespace {

constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEndOfCentralDirectory = 0x06054b50;
constexpr std::uint16_t kVersionNeeded = 20;                  // 2.0: deflate
constexpr std::uint16_t kVersionMadeBy = (3 << 8) | 20;       // Unix, 2.0
constexpr std::uint16_t kMethodDeflate = 8;
constexpr std::uint16_t kDosTime = 0x0000;                    // 00:00:00
// The date packs the years since 1980, the month and the day: (0 << 9) | (1 << 5) | 1 = 0x0021.
constexpr std::uint16_t kDosDate = 0x0021;                    // 1980-01-01
// The mode sits in the upper 16 bits, where readers look for it when kVersionMadeBy names Unix.
constexpr std::uint32_t kUnixFileAttributes = 0100644u << 16;  // regular file, rw-r--r--
constexpr std::uint16_t kUtf8NameFlag = 0x0800;
constexpr int kCompressionLevel = 6;
// A 32-bit field with all bits set refers to ZIP64 data, so sizes and offsets equal to this value
// are refused as well.
constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kMax16 = std::numeric_limits<std::uint16_t>::max();

// Appends the lowest `width` bytes, least significant first: kLocalHeader becomes 50 4b 03 04.
// Higher bytes are dropped silently, so callers check ranges beforehand.
void put(std::string& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The compressor's own refusals are the entry's; running out of memory is not.
std::string raw_deflate(std::string_view data) {
    // A std::bad_alloc derives from neither type caught here and passes through unchanged.
    try {
        return foundation::compression::deflate_bytes(data, kCompressionLevel, foundation::compression::DeflateWrapper::Raw);
    } catch (const std::invalid_argument& error) {
        throw ServiceError::validation(error.what());
    } catch (const std::runtime_error& error) {
        throw ServiceError::validation(error.what());
    }
}

std::uint32_t crc_of(std::string_view data) {
    uLong crc = crc32(0, nullptr, 0);
    for (std::size_t at = 0; at < data.size();) {
        // zlib takes the length as a uInt, so long data goes in slices of at most 1 GiB: 2.5 GiB
        // takes three rounds, each continuing the previous CRC.
        const std::size_t slice = std::min<std::size_t>(data.size() - at, 1u << 30);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data() + at), static_cast<uInt>(slice));
        at += slice;
    }
    return static_cast<std::uint32_t>(crc);
}

}  // namespace

// The fields that the local header and the central record share, from "version needed" to the
// (always empty) extra field's length.
void DeterministicZipWriter::put_shared_fields(std::string& out, const Written& entry) {
    // Order and widths are fixed by the format. These 26 bytes follow the 4-byte signature in the
    // local header, making 30 before the name; the central record puts "version made by" in
    // between.
    put(out, kVersionNeeded, 2);
    put(out, entry.flags, 2);
    put(out, kMethodDeflate, 2);
    put(out, kDosTime, 2);
    put(out, kDosDate, 2);
    put(out, entry.crc, 4);
    put(out, entry.compressed_size, 4);
    put(out, entry.size, 4);
    put(out, entry.name.size(), 2);
    put(out, 0, 2);
}

void DeterministicZipWriter::add_entry(std::string_view name, std::string_view bytes) {
    if (finished_) throw ServiceError::validation("the archive is already finished");
    if (name.empty() || name.size() > kMax16) throw ServiceError::validation("the entry name is empty or too long");
    if (bytes.size() >= kMax32) throw ServiceError::validation("the entry is 4 GiB or larger, which needs ZIP64");
    if (offset_ >= kMax32) throw ServiceError::validation("the archive is 4 GiB or larger, which needs ZIP64");
    // Compressing before anything is sent lets the header carry the final size, and a refusal here
    // leaves the sink untouched.
    const std::string compressed = raw_deflate(bytes);
    if (compressed.size() >= kMax32) {
        throw ServiceError::validation("the compressed entry is 4 GiB or larger, which needs ZIP64");
    }

    // The checks above make the narrowing casts lossless. The offset is taken before the header is
    // sent, so it points at the entry's local header.
    const Written entry{std::string(name),
                        is_ascii(name) ? std::uint16_t{0} : kUtf8NameFlag,
                        crc_of(bytes),
                        static_cast<std::uint32_t>(compressed.size()),
                        static_cast<std::uint32_t>(bytes.size()),
                        static_cast<std::uint32_t>(offset_)};
    std::string header;
    put(header, kLocalHeader, 4);
    put_shared_fields(header, entry);
    header.append(name);
    emit(header);
    emit(compressed);
    entries_.push_back(entry);
}

void DeterministicZipWriter::finish() {
    if (finished_) throw ServiceError::validation("the archive is already finished");
    if (entries_.size() > kMax16) throw ServiceError::validation("more than 65535 entries need ZIP64");
    // Taken before emit moves offset_ on: the directory starts right after the last entry's data.
    const std::uint64_t directory_offset = offset_;
    if (directory_offset >= kMax32) throw ServiceError::validation("the archive is 4 GiB or larger, which needs ZIP64");
    std::string directory;
    for (const Written& entry : entries_) {
        put(directory, kCentralHeader, 4);
        put(directory, kVersionMadeBy, 2);
        put_shared_fields(directory, entry);
        put(directory, 0, 2);  // comment
        put(directory, 0, 2);  // disk number
        put(directory, 0, 2);  // internal attributes
        put(directory, kUnixFileAttributes, 4);
        put(directory, entry.offset, 4);
        directory.append(entry.name);
    }
    if (directory.size() >= kMax32) throw ServiceError::validation("the central directory needs ZIP64");
    std::string end;
    put(end, kEndOfCentralDirectory, 4);
    put(end, 0, 2);  // this disk
    put(end, 0, 2);  // disk of the central directory
    // Entries on this disk, then entries in total; the archive is a single disk, so both are
    // equal.
    put(end, entries_.size(), 2);
    put(end, entries_.size(), 2);
    put(end, directory.size(), 4);
    put(end, directory_offset, 4);
    put(end, 0, 2);  // no comment
    // Set before sending, so if the sink throws midway, a second finish cannot append another
    // directory.
    finished_ = true;
    emit(directory);
    emit(end);
}

void DeterministicZipWriter::emit(const std::string& bytes) {
    sink_(bytes);
    // Advances only once the sink has returned, so a throwing sink leaves the count as it was.
    offset_ += bytes.size();
}

}  // namespace plumewise::core::cache
