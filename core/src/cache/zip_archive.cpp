/*
 * Opens a ZIP file, loads its central directory and works out where the data of an entry starts.
 * Opening reads the directory once; later calls use the stored records and read from the same
 * descriptor. The central records are the reference, and a local header has to agree with them
 * before its lengths are used. Offsets and sizes from the file are checked against the archive's
 * bounds before use, by subtraction where a sum could wrap around. A malformed archive gives
 * ZipFormatError, a failed system call an I/O error.
 */
#include "plumewise/core/cache/zip_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cache/zip_central_directory.hpp"
#include "cache/zip_record_fields.hpp"
#include "plumewise/core/model/io_failure.hpp"

namespace plumewise::core::cache {

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint64_t kLocalHeaderSize = 30;

std::string entry_text(std::size_t index) { return "entry " + std::to_string(index); }

}  // namespace

// Goes by the last character of the name alone, and accepts a backslash too, as some Windows tools
// write it.
bool ZipEntryRecord::is_directory() const {
    return !raw_name.empty() && (raw_name.back() == '/' || raw_name.back() == '\\');
}

ZipArchive ZipArchive::open(const std::filesystem::path& path) {
    foundation::files::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) model::throw_io_from_errno();
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) model::throw_io_from_errno();
    // Offsets and the size from fstat need a regular file; a pipe or a folder would have no usable
    // size.
    if (!S_ISREG(status.st_mode)) model::throw_io(std::make_error_code(std::errc::invalid_argument));

    ZipArchive archive(std::move(fd), static_cast<std::uint64_t>(status.st_size));
    // The directory reader needs just the descriptor and the file size, so it can work on the
    // archive before its entries are filled in.
    ZipCentralDirectory directory = read_central_directory(archive);
    archive.central_directory_offset_ = directory.offset;
    archive.entries_ = std::move(directory.entries);
    return archive;
}

// Returns the file offset of the entry's first data byte. Encrypted entries and methods other than
// stored and deflated are refused before anything is read.
std::uint64_t ZipArchive::locate_data(std::size_t index) const {
    const ZipEntryRecord& record = entry(index);
    if (record.is_encrypted()) throw ZipFormatError(entry_text(index) + " is encrypted");
    if (record.method != kZipStored && record.method != kZipDeflated) {
        throw ZipFormatError(entry_text(index) + " uses unsupported compression method " +
                             std::to_string(record.method));
    }
    // Local headers and data have to lie before the central directory, so its offset is the limit
    // here, not the end of the file.
    const std::uint64_t data_end = central_directory_offset_;
    if (record.local_header_offset > data_end || data_end - record.local_header_offset < kLocalHeaderSize) {
        throw ZipFormatError("local header of " + entry_text(index) + " lies outside the archive");
    }

    const std::string what = "local header of " + entry_text(index);
    const std::string header = read_archive_bytes(*this, record.local_header_offset, kLocalHeaderSize, what);
    ZipRecordFields fields(header, what);
    if (fields.u32() != kLocalSignature) throw ZipFormatError(what + " not found");
    fields.skip(2 + 2);  // version needed, flags
    const std::uint16_t method = fields.u16();
    fields.skip(2 + 2 + 4 + 4 + 4);  // time, date, CRC and sizes: the central record holds them
    const std::uint16_t name_size = fields.u16();
    const std::uint16_t extra_size = fields.u16();
    const std::string name =
        read_archive_bytes(*this, record.local_header_offset + kLocalHeaderSize, name_size, what);
    // Compares the raw name bytes, before any decoding. A mismatch means the two records describe
    // different files, and a tool reading one would see another archive than a tool reading the
    // other.
    if (method != record.method || name != record.raw_name) {
        throw ZipFormatError(what + " disagrees with the central directory");
    }

    // The extra field's length comes from the local header, since it may differ from the central
    // one. A header at 100 with a 5-byte name and 8 extra bytes puts the data at 100 + 30 + 5 + 8
    // = 143.
    const std::uint64_t data = record.local_header_offset + kLocalHeaderSize + name_size + extra_size;
    if (data > data_end || record.compressed_size > data_end - data) {
        throw ZipFormatError("data of " + entry_text(index) + " lies outside the archive");
    }
    return data;
}

// Reads until the buffer is full or the file ends, so a smaller result means the end was reached.
// pread leaves the descriptor's position alone, so calls do not depend on each other.
std::size_t ZipArchive::read_at(std::uint64_t offset, std::span<char> buffer) const {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t got = ::pread(fd_.get(), buffer.data() + done, buffer.size() - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0) {
            // A signal interrupted the call before it read anything; the same range is requested
            // again.
            if (errno == EINTR) continue;
            model::throw_io_from_errno();
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::string read_archive_bytes(const ZipArchive& archive, std::uint64_t offset, std::uint64_t size,
                               std::string_view what) {
    // Runs before the allocation, so a huge size claimed by the archive fails here instead of
    // reserving that much memory.
    if (offset > archive.file_size() || size > archive.file_size() - offset) {
        throw ZipFormatError(std::string(what) + " is truncated");
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // The range fitted the size taken at opening, so a short read means the file has shrunk since
    // then.
    if (archive.read_at(offset, bytes) != bytes.size()) throw ZipFormatError(std::string(what) + " is truncated");
    return bytes;
}

}  // namespace plumewise::core::cache
