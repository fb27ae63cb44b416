#include "plumewise/core/cache/zip_extract.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>
#include <string>
#include <system_error>
#include <vector>

#include "cache/zip_extraction_limits.hpp"
#include "plumewise/core/cache/zip_archive.hpp"
#include "plumewise/core/cache/zip_entry_name.hpp"
#include "plumewise/core/cache/zip_entry_reader.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/core/model/path_safety.hpp"
#include "plumewise/foundation/files/unique_fd.hpp"

namespace plumewise::core::cache {

namespace fs = std::filesystem;

namespace {

// Most entries are written in one piece.
constexpr std::size_t kCopyChunk = 64 * 1024;

[[noreturn]] void refuse(const std::string& message) { throw ServiceError::validation(message); }

[[noreturn]] void fail_io(const std::string& context, const std::error_code& error) {
    throw ServiceError::io(IoError(error, context + error.message()));
}

[[noreturn]] void refuse_resolves_outside(const std::string& name) {
    refuse("Path traversal attempt detected in ZIP entry: '" + name + "' resolves outside extraction directory");
}

ZipArchive open_archive(const fs::path& path) {
    try {
        return ZipArchive::open(path);
    } catch (const ZipFormatError& error) {
        refuse(std::string("Invalid ZIP file: ") + error.what());
    }
}

std::uint64_t locate_entry_data(const ZipArchive& archive, std::size_t index) {
    try {
        return archive.locate_data(index);
    } catch (const ZipFormatError& error) {
        refuse(std::string("Failed to read ZIP entry: ") + error.what());
    }
}

// Two file entries for one path would let what one reader unpacks differ from what another does.
class RepeatedPaths {
public:
    void check(const std::string& name) {
        const ZipEntryPath path = normalize_zip_entry_path(name);
        // Those names are refused while extracting, with their own texts.
        if (path.empty() || path.anchored) return;
        const auto [first, added] = names_.emplace(path.relative.generic_string(), name);
        if (!added) {
            refuse("ZIP archive holds two file entries for '" + first->first + "': '" + first->second + "' and '" +
                   name + "'");
        }
    }

private:
    std::map<std::string, std::string> names_;  // normalised path to the first entry's name
};

// Every check that needs only the central directory, before anything is written. Directory
// entries carry no data, so they wait for the name checks of the extraction itself. Returns where
// each entry's data starts.
std::vector<std::uint64_t> check_directory(const ZipArchive& archive, const ZipExtractionLimits& limits) {
    RepeatedPaths repeated;
    std::vector<std::uint64_t> data_offsets;
    data_offsets.reserve(archive.entry_count());
    for (std::size_t index = 0; index < archive.entry_count(); ++index) {
        data_offsets.push_back(locate_entry_data(archive, index));
        const ZipEntryRecord& entry = archive.entry(index);
        if (entry.is_directory()) continue;
        const std::string name = zip_entry_name_checked(archive, index);
        repeated.check(name);
        const std::uint64_t size = entry.uncompressed_size;
        if (size > limits.max_entry_size) {
            refuse("ZIP entry '" + name + "' declares size " + std::to_string(size) + " bytes exceeding per-entry limit " +
                   std::to_string(limits.max_entry_size));
        }
        if (entry.compressed_size == 0) continue;
        const std::uint64_t ratio = size / entry.compressed_size;
        if (ratio > limits.max_compression_ratio) {
            refuse("ZIP entry '" + name + "' has compression ratio " + std::to_string(ratio) + " exceeding limit " +
                   std::to_string(limits.max_compression_ratio) + " (possible ZIP bomb)");
        }
    }
    return data_offsets;
}

fs::path canonical_destination(const fs::path& destination) {
    std::error_code error;
    fs::path resolved = fs::canonical(destination, error);
    if (error) fail_io("Failed to canonicalize destination: ", error);
    return resolved;
}

// Present on disk, a link counting even when its target is missing: writing through a dangling
// link would create its target wherever it points.
bool is_present(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            model::throw_io_from_errno();
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// The files and folders one extraction created, in order. Unless the extraction completes they
// are removed again, newest first, so a failure leaves the destination as it was found. Removal
// never follows links, and a folder that something else has filled meanwhile stays.
class CreatedPaths {
public:
    CreatedPaths() = default;
    CreatedPaths(const CreatedPaths&) = delete;
    CreatedPaths& operator=(const CreatedPaths&) = delete;
    ~CreatedPaths() {
        if (kept_) return;
        for (auto path = paths_.rbegin(); path != paths_.rend(); ++path) {
            std::error_code ignored;
            fs::remove(*path, ignored);
        }
    }

    void add(fs::path path) { paths_.push_back(std::move(path)); }
    void keep() { kept_ = true; }

private:
    std::vector<fs::path> paths_;
    bool kept_ = false;
};

class Extraction {
public:
    Extraction(const ZipArchive& archive, fs::path root, const ZipExtractionLimits& limits)
        : archive_(archive), root_(std::move(root)), limits_(limits), inside_{root_.native()} {}

    void extract(std::size_t index, std::uint64_t data_offset) {
        const std::string name = zip_entry_name_checked(archive_, index);
        const ZipEntryPath path = normalize_zip_entry_path(name);
        if (path.empty()) refuse("Path traversal attempt detected in ZIP entry: '" + name + "'");
        // An anchored name would replace the folder it is joined to; plain components stay below it.
        if (path.anchored) {
            refuse("Path traversal attempt detected in ZIP entry: '" + name +
                   "' would resolve outside extraction directory");
        }

        const fs::path target = root_ / path.relative;
        if (is_present(target)) {
            // Left as it is, but never a way out of the root.
            check_resolves_inside(target, name);
        } else if (archive_.entry(index).is_directory()) {
            if (!create_folders_inside(target)) refuse_resolves_outside(name);
        } else {
            // Created without following links in a folder known to lie inside: it does too.
            write_file(index, name, data_offset, target);
        }
    }

    void complete() { created_.keep(); }

private:
    // Creates the missing folders of `folder` one by one. Refuses, creating nothing, when the
    // part that exists resolves outside the root: folders made below a link that points
    // elsewhere would land there. Each folder is resolved once: the ones found inside and the
    // ones made here are remembered.
    bool create_folders_inside(const fs::path& folder) {
        if (inside_.contains(folder.native())) return true;
        std::vector<fs::path> missing;
        fs::path existing = folder;
        while (!inside_.contains(existing.native()) && !is_present(existing)) {
            missing.push_back(existing);
            existing = existing.parent_path();
        }
        if (!inside_.contains(existing.native())) {
            std::error_code error;
            const fs::path resolved = fs::canonical(existing, error);
            if (error || !model::is_within_root(resolved, root_)) return false;
            inside_.insert(existing.native());
        }

        for (auto path = missing.rbegin(); path != missing.rend(); ++path) {
            if (::mkdir(path->c_str(), 0777) != 0) model::throw_io_from_errno();
            created_.add(*path);
            inside_.insert(path->native());
        }
        return true;
    }

    void write_file(std::size_t index, const std::string& name, std::uint64_t data_offset, const fs::path& target) {
        if (!create_folders_inside(target.parent_path())) {
            refuse("Path traversal attempt detected in parent directory for ZIP entry: '" + name + "'");
        }
        // The target was absent a moment ago; O_EXCL and O_NOFOLLOW keep a link that appears
        // there meanwhile from being written through.
        foundation::files::UniqueFd file(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!file) model::throw_io_from_errno();
        created_.add(target);

        const std::uint64_t declared = archive_.entry(index).uncompressed_size;
        const std::uint64_t budget = limits_.max_total_size - total_written_;
        const std::uint64_t written = copy_entry_data(index, name, data_offset, file.get(), std::min(declared, budget));
        // The declared size passed the first pass; data beyond it is a lie, not a large entry.
        if (written > declared) {
            refuse("ZIP entry '" + name + "' inflates past its declared size of " + std::to_string(declared) + " bytes");
        }
        if (written > budget) {
            refuse("ZIP extraction exceeds total uncompressed limit of " + std::to_string(limits_.max_total_size) +
                   " bytes (decompression bomb) at entry '" + name + "'");
        }
        if (!file.close()) model::throw_io_from_errno();
        total_written_ += written;
    }

    // Copies at most one byte past the cap: enough to tell that the entry goes beyond it.
    std::uint64_t copy_entry_data(std::size_t index, const std::string& name, std::uint64_t data_offset, int fd,
                                  std::uint64_t cap) {
        try {
            ZipEntryReader reader(archive_, archive_.entry(index), data_offset);
            if (!buffer_) buffer_.reset(new char[kCopyChunk]);
            const std::uint64_t allowed = cap + 1;
            std::uint64_t written = 0;
            while (written < allowed) {
                const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, allowed - written));
                const std::size_t got = reader.read(std::span(buffer_.get(), wanted));
                if (got == 0) break;
                write_all(fd, buffer_.get(), got);
                written += got;
            }
            return written;
        } catch (const ZipFormatError& error) {
            throw ServiceError::io(IoError(std::make_error_code(std::errc::io_error),
                                           "ZIP entry '" + name + "' is corrupt: " + error.what()));
        }
    }

    void check_resolves_inside(const fs::path& target, const std::string& name) const {
        std::error_code error;
        const fs::path resolved = fs::canonical(target, error);
        if (error) fail_io("Failed to resolve path for ZIP entry: ", error);
        if (!model::is_within_root(resolved, root_)) refuse_resolves_outside(name);
    }

    const ZipArchive& archive_;
    const fs::path root_;
    const ZipExtractionLimits& limits_;
    std::uint64_t total_written_ = 0;
    std::unique_ptr<char[]> buffer_;  // the inflated bytes on their way to a file
    CreatedPaths created_;
    // Folders that resolve inside the root, by their paths as this extraction spells them (each
    // the root joined with a normalised entry path), so that plain text comparison serves.
    std::unordered_set<std::string> inside_;
};

}  // namespace

void extract_zip_within_limits(const fs::path& archive_path, const fs::path& destination,
                               const ZipExtractionLimits& limits) {
    const ZipArchive archive = open_archive(archive_path);
    if (archive.entry_count() > limits.max_entries) {
        refuse("ZIP archive has too many entries (" + std::to_string(archive.entry_count()) + " > " +
               std::to_string(limits.max_entries) + " limit)");
    }
    const std::vector<std::uint64_t> data_offsets = check_directory(archive, limits);

    Extraction extraction(archive, canonical_destination(destination), limits);
    for (std::size_t index = 0; index < archive.entry_count(); ++index) extraction.extract(index, data_offsets[index]);
    extraction.complete();
}

void extract_zip_safely(const fs::path& archive, const fs::path& destination) {
    extract_zip_within_limits(archive, destination, ZipExtractionLimits{});
}

}  // namespace plumewise::core::cache
