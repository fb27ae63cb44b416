/*
 * Streams one ZIP entry out of an archive piece by piece and checks it on the way. Each read()
 * fetches bytes through read_stored or read_deflated, adds them to a running CRC-32 and byte
 * count, and compares both with the entry record once the data ends. The archive offset and the
 * count of compressed bytes left advance together, so the data is read once, in order. A caller
 * that stops before read() returns 0 may miss the final check.
 */
#include "plumewise/core/cache/zip_entry_reader.hpp"

#include <algorithm>
#include <string>

namespace plumewise::core::cache {

namespace {

// Large enough that a typical entry's compressed data comes in one read.
constexpr std::size_t kInputSize = 64 * 1024;

// Takes the lowest four bits each round and fills the text from its right end, so leading zeros
// stay: 0x1a2b gives "00001a2b".
std::string hex32(std::uint32_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text = "00000000";
    for (std::size_t i = text.size(); i-- > 0; value >>= 4) text[i] = kDigits[value & 0xf];
    return text;
}

}  // namespace

ZipEntryReader::ZipEntryReader(const ZipArchive& archive, const ZipEntryRecord& entry, std::uint64_t data_offset)
    : archive_(archive), entry_(entry), next_offset_(data_offset), compressed_left_(entry.compressed_size) {
    // Stored data goes straight into the caller's buffer and needs neither an input buffer nor a
    // zlib stream.
    if (entry_.method != kZipDeflated) return;
    input_.reset(new char[kInputSize]);
    // Negative window bits: ZIP holds raw deflate data, without a zlib header or trailer.
    if (::inflateInit2(&stream_, -MAX_WBITS) != Z_OK) throw ZipFormatError("cannot start inflating");
}

ZipEntryReader::~ZipEntryReader() {
    if (entry_.method == kZipDeflated) ::inflateEnd(&stream_);
}

std::size_t ZipEntryReader::read(std::span<char> out) {
    if (ended_) return 0;
    const std::size_t got = entry_.method == kZipDeflated ? read_deflated(out) : read_stored(out);
    crc_ = static_cast<std::uint32_t>(::crc32(crc_, reinterpret_cast<const Bytef*>(out.data()),
                                              static_cast<uInt>(got)));
    produced_ += got;
    // Runs before the last piece is returned, so a mismatch throws instead of handing it over.
    // Deflated data can also end on a call that yields 0 bytes.
    if (ended_) check_complete();
    return got;
}

std::size_t ZipEntryReader::read_stored(std::span<char> out) {
    // With 100 bytes left and room for 64, successive reads take 64 and then 36.
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), compressed_left_));
    const std::size_t got = archive_.read_at(next_offset_, out.first(wanted));
    if (got != wanted) throw ZipFormatError("data is truncated");
    next_offset_ += got;
    compressed_left_ -= got;
    ended_ = compressed_left_ == 0;
    return got;
}

std::size_t ZipEntryReader::read_deflated(std::span<char> out) {
    for (;;) {
        // Refilling waits until zlib has used up its input, because new bytes overwrite the same
        // buffer.
        if (stream_.avail_in == 0 && compressed_left_ > 0) refill_input();
        stream_.next_out = reinterpret_cast<Bytef*>(out.data());
        stream_.avail_out = static_cast<uInt>(out.size());
        const int result = ::inflate(&stream_, Z_NO_FLUSH);
        const std::size_t got = out.size() - stream_.avail_out;
        if (result == Z_STREAM_END) {
            ended_ = true;
            return got;
        }
        if (result == Z_OK) {
            if (got > 0) return got;
            continue;  // input taken without output yet
        }
        // Z_BUF_ERROR means only that no progress was possible: the next round refills while
        // compressed bytes remain, and without any the stream has no proper end.
        if (result == Z_BUF_ERROR && stream_.avail_in == 0) {
            if (compressed_left_ == 0) throw ZipFormatError("compressed data ends early");
            continue;
        }
        throw ZipFormatError(std::string("compressed data is invalid: ") +
                             (stream_.msg != nullptr ? stream_.msg : "inflate failed"));
    }
}

void ZipEntryReader::refill_input() {
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kInputSize, compressed_left_));
    const std::size_t got = archive_.read_at(next_offset_, std::span(input_.get(), wanted));
    if (got != wanted) throw ZipFormatError("data is truncated");
    next_offset_ += got;
    compressed_left_ -= got;
    stream_.next_in = reinterpret_cast<Bytef*>(input_.get());
    stream_.avail_in = static_cast<uInt>(got);
}

void ZipEntryReader::check_complete() const {
    if (produced_ != entry_.uncompressed_size) {
        throw ZipFormatError("data holds " + std::to_string(produced_) + " bytes, not the " +
                             std::to_string(entry_.uncompressed_size) + " it declares");
    }
    if (crc_ != entry_.crc32) {
        throw ZipFormatError("CRC-32 is " + hex32(crc_) + ", not the " + hex32(entry_.crc32) + " it declares");
    }
}

}  // namespace plumewise::core::cache
