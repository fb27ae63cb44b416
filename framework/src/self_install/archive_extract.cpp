/*
 * Unpacks one executable from a release archive, a gzip-compressed tar or a zip, into a
 * destination folder. extract_archive picks the format from the file name and hands over to
 * extract_tar or extract_zip. Both read the archive twice, each time with a new ArchiveReader: the
 * first pass checks the entry names to the end, the second stops at the chosen entry and copies
 * its data. A refused name is therefore found before the output file is created. The destination
 * folder must exist and must not yet hold a file with the executable's name.
 */
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "self_install/archive_names.hpp"
#include "plumewise/foundation/files/unique_fd.hpp"
#include "plumewise/framework/self_install/release_archive.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::framework::self_install {

namespace fs = std::filesystem;

namespace {

enum class ArchiveKind { TarGz, Zip };

constexpr std::size_t kCopyBuffer = 8'192;

// Goes by the file name alone and never opens the file. Only ASCII letters are lowered, so the
// locale plays no part: "Tool-1.2.TAR.GZ" is compared as "tool-1.2.tar.gz" and gives TarGz, while
// "tool.tar" gives none.
std::optional<ArchiveKind> kind_of(const fs::path& archive) {
    std::string name = archive.filename().string();
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (name.ends_with(".tar.gz") || name.ends_with(".tgz")) return ArchiveKind::TarGz;
    if (name.ends_with(".zip")) return ArchiveKind::Zip;
    return std::nullopt;
}

// Reads errno when called, so call it right after the failed system call, before other work can
// overwrite the value.
std::string errno_text() { return system_text(std::error_code(errno, std::system_category())); }

struct ReaderDeleter {
    void operator()(struct archive* reader) const { archive_read_free(reader); }
};

// One open reading of the archive file, from its first entry.
class ArchiveReader {
public:
    ArchiveReader(const fs::path& archive, ArchiveKind kind) : archive_(archive) {
        fd_ = foundation::files::UniqueFd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd_) throw SelfInstallError::archive_read(archive, errno_text());
        reader_.reset(archive_read_new());
        if (!reader_) throw SelfInstallError::corrupt_archive(archive, "out of memory");
        // Only the reader for the expected kind is registered, so a zip file renamed to .tar.gz is
        // not opened as a zip.
        if (kind == ArchiveKind::TarGz) {
            archive_read_support_filter_gzip(reader_.get());
            archive_read_support_format_tar(reader_.get());
        } else {
            // The seekable reader goes by the central directory, which holds the modes.
            archive_read_support_format_zip_seekable(reader_.get());
        }
        if (archive_read_open_fd(reader_.get(), fd_.get(), kCopyBuffer) != ARCHIVE_OK) fail();
    }

    /// The next entry, or none at the end.
    archive_entry* next() {
        // The entry belongs to the reader and is reused by the following call, so callers take
        // what they need from it before they advance.
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader_.get(), &entry);
        if (status == ARCHIVE_EOF) return nullptr;
        // libarchive's failure codes lie below ARCHIVE_WARN. An entry that comes with a mere
        // warning is still returned.
        if (status < ARCHIVE_WARN) fail();
        return entry;
    }

    /// Copies the current entry's data into `out`, at most `max_bytes` of it.
    void copy_to(int out, std::uint64_t max_bytes) {
        std::array<char, kCopyBuffer> buffer{};
        std::uint64_t total = 0;
        while (true) {
            const la_ssize_t got = archive_read_data(reader_.get(), buffer.data(), buffer.size());
            if (got < 0) fail();
            if (got == 0) return;
            // The bytes are counted as they unpack, whatever size the entry declares, and before
            // they are written. With a limit of 10,000, the first 8,192 bytes are written, a
            // second full buffer brings the total to 16,384 and the copy throws without writing
            // it. An entry of exactly max_bytes passes.
            total += static_cast<std::uint64_t>(got);
            if (total > max_bytes) {
                throw SelfInstallError::corrupt_archive(
                    archive_, "the executable unpacks to more than " + std::to_string(max_bytes) + " bytes");
            }
            write_all(out, buffer.data(), static_cast<std::size_t>(got));
        }
    }

    [[noreturn]] void fail() const {
        // libarchive may hold no text for a failure, and a null pointer must not be turned into a
        // string.
        const char* message = archive_error_string(reader_.get());
        throw SelfInstallError::corrupt_archive(archive_, message != nullptr ? message : "unreadable archive");
    }

private:
    // write may take fewer bytes than it was given, so the loop goes on with the rest. A call
    // interrupted by a signal is repeated, since it wrote nothing.
    void write_all(int out, const char* data, std::size_t size) const {
        while (size > 0) {
            const ssize_t put = ::write(out, data, size);
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) throw SelfInstallError::corrupt_archive(archive_, errno_text());
            data += put;
            size -= static_cast<std::size_t>(put);
        }
    }

    fs::path archive_;
    // Declared before reader_ so that it is destroyed after it: libarchive reads through this
    // descriptor but does not close it.
    foundation::files::UniqueFd fd_;
    std::unique_ptr<struct archive, ReaderDeleter> reader_;
};

// The entry's name as text, invalid UTF-8 replaced; none when the reader has no form of it.
std::optional<std::string> entry_name(archive_entry* entry) {
    const char* name = archive_entry_pathname(entry);
    // The first form can be missing when the name does not convert to the current locale.
    if (name == nullptr) name = archive_entry_pathname_utf8(entry);
    if (name == nullptr) return std::nullopt;
    return foundation::text::to_utf8_lossy(name);
}

// Hard links are reported as regular files; they name another entry and carry no data.
bool is_regular(archive_entry* entry) {
    return archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr;
}

bool is_zip_candidate(archive_entry* entry, std::string_view name, std::string_view binary_name) {
    if (name.ends_with('/') || name.ends_with('\\') || archive_entry_filetype(entry) == AE_IFDIR) return false;
    // A symbolic link stands for a target path, not for the program's bytes.
    if ((archive_entry_mode(entry) & AE_IFMT) == AE_IFLNK) return false;
    return is_binary_entry(name, binary_name);
}

// A new file that takes none of the archive's mode bits: executable, never setuid, never a link.
foundation::files::UniqueFd create_output(const fs::path& output) {
    // O_EXCL makes an existing file an error instead of overwriting it. The umask can narrow the
    // mode given to open, for example 0755 to 0700 under umask 077, so fchmod sets it again.
    foundation::files::UniqueFd fd(::open(output.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755));
    if (!fd || ::fchmod(fd.get(), 0755) != 0) throw SelfInstallError::archive_read(output, errno_text());
    return fd;
}

// The reader must already stand on the wanted entry, because copy_to takes the data of the current
// one.
void copy_entry(ArchiveReader& reader, const fs::path& archive, const fs::path& output, std::uint64_t max_bytes) {
    foundation::files::UniqueFd out = create_output(output);
    reader.copy_to(out.get(), max_bytes);
    // Closed explicitly because some file systems report a failed write only at close, which a
    // destructor could not pass on.
    if (!out.close()) throw SelfInstallError::corrupt_archive(archive, errno_text());
}

void check_tar_names(const fs::path& archive) {
    ArchiveReader reader(archive, ArchiveKind::TarGz);
    while (archive_entry* entry = reader.next()) {
        // A name that cannot be decoded becomes the empty string, which is_safe_entry_path
        // refuses.
        const std::string name = entry_name(entry).value_or(std::string{});
        if (!is_safe_entry_path(name)) throw SelfInstallError::unsafe_entry(archive, name);
    }
}

void extract_tar(const fs::path& archive, std::string_view binary_name, const fs::path& output,
                 std::uint64_t max_bytes) {
    // Every name is checked before anything is written; the second reading extracts.
    check_tar_names(archive);
    ArchiveReader reader(archive, ArchiveKind::TarGz);
    while (archive_entry* entry = reader.next()) {
        // The first regular match in archive order wins; later entries of the same name are not
        // looked at.
        if (is_regular(entry) && is_binary_entry(entry_name(entry).value_or(std::string{}), binary_name)) {
            copy_entry(reader, archive, output, max_bytes);
            return;
        }
    }
    throw SelfInstallError::missing_entry(archive, binary_name);
}

void extract_zip(const fs::path& archive, std::string_view binary_name, const fs::path& output,
                 std::uint64_t max_bytes) {
    // Holds a position, not an entry, since entries go away with the first reader. For "LICENSE",
    // "tool/" and "tool/tool" with the binary name "tool" it becomes 2: the second pass skips two
    // entries, and its third next() call stands on the program.
    std::optional<std::size_t> candidate;
    {
        ArchiveReader reader(archive, ArchiveKind::Zip);
        std::size_t index = 0;
        for (archive_entry* entry = reader.next(); entry != nullptr; entry = reader.next(), ++index) {
            const std::optional<std::string> name = entry_name(entry);
            if (!name) throw SelfInstallError::corrupt_archive(archive, "an entry name cannot be decoded");
            if (!is_safe_entry_path(*name) || !is_portable_zip_name(*name)) {
                throw SelfInstallError::unsafe_entry(archive, *name);
            }
            // The loop goes on after a match so that the remaining names are checked too.
            if (!candidate && is_zip_candidate(entry, *name, binary_name)) candidate = index;
        }
    }
    if (!candidate) throw SelfInstallError::missing_entry(archive, binary_name);
    ArchiveReader reader(archive, ArchiveKind::Zip);
    for (std::size_t index = 0; index < *candidate; ++index) reader.next();
    if (reader.next() == nullptr) throw SelfInstallError::corrupt_archive(archive, "the executable's entry went missing");
    copy_entry(reader, archive, output, max_bytes);
}

}  // namespace

fs::path extract_archive(const fs::path& archive, std::string_view binary_name, const fs::path& destination,
                         std::uint64_t max_bytes) {
    const std::optional<ArchiveKind> kind = kind_of(archive);
    if (!kind) throw SelfInstallError::unknown_format(archive);
    // binary_name has to be a bare file name. One that holds a slash equals no path segment, so
    // the extraction ends in missing_entry.
    const fs::path output = destination / std::string(binary_name);
    if (*kind == ArchiveKind::TarGz) {
        extract_tar(archive, binary_name, output, max_bytes);
    } else {
        extract_zip(archive, binary_name, output, max_bytes);
    }
    return output;
}

}  // namespace plumewise::framework::self_install
