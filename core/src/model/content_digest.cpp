#include "plumewise/core/model/content_digest.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <cerrno>
#include <span>
#include <utility>
#include <vector>

#include "model/content_digest_observer.hpp"
#include "model/digest_read_ahead.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/folder_listing.hpp"
#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/core/model/special_file.hpp"
#include "plumewise/foundation/crypto/sha256.hpp"
#include "plumewise/foundation/files/unique_fd.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::model {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kDomain = "plumewise content digest v2";

// One buffer per computation of the legacy form, reused for every read.
using ReadBuffer = std::array<char, 8192>;

void require_directory(const fs::path& root) {
    std::error_code ignored;
    if (!fs::is_directory(root, ignored)) throw ServiceError::validation("Expected skill directory at " + root.string());
}

[[noreturn]] void refuse_link(const fs::path& path) {
    throw ServiceError::validation("Symbolic links are not permitted in bundle members: " + path.string());
}

foundation::files::UniqueFd open_for_reading(const fs::path& path) {
    foundation::files::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) throw_io_from_errno();
    return fd;
}

// Reads at most one buffer; 0 at the end of the file.
std::size_t read_some(int fd, std::span<char> buffer) {
    for (;;) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count >= 0) return static_cast<std::size_t>(count);
        if (errno != EINTR) throw_io_from_errno();
    }
}

// Paths as plain strings: a path object would split every one into components.
struct DigestFile {
    std::string relative;
    std::string full;
};

bool every_name(std::string_view) { return true; }

// Adds every regular file of `listed`, the listing of `folder`, whose path below the root is
// `relative` ("" for the root itself, `utf8` telling whether it is valid UTF-8), with the path as
// components joined with '/'. Links and entries that are neither files nor folders are refused
// (reading a FIFO would block, a device never end), and a name is checked only
// when a file below it needs a digest path. A folder the listing did not enter is listed now; a
// failure it recorded is thrown where a walk of its own would have met it.
void collect_below(const ListedFolder& listed, const std::string& folder, const std::string& relative, bool utf8,
                   std::vector<DigestFile>& files) {
    for (const ListedEntry& entry : listed.entries) {
        std::string full = path_below(folder, entry.name);
        if (entry.failure) throw_io(entry.failure);
        if (entry.type == fs::file_type::symlink) refuse_link(full);
        if (const std::optional<std::string_view> kind = special_file_kind(entry.type)) throw special_file_refusal("hash", *kind, full);
        if (entry.type != fs::file_type::directory && entry.type != fs::file_type::regular) continue;
        std::string below = relative.empty() ? entry.name : relative + '/' + entry.name;
        const bool below_utf8 = utf8 && foundation::text::is_valid_utf8(entry.name);
        if (entry.type == fs::file_type::directory) {
            if (entry.below) {
                collect_below(*entry.below, full, below, below_utf8, files);
            } else {
                collect_below(list_folder_tree(full, every_name), full, below, below_utf8, files);
            }
        } else if (!below_utf8) {
            throw undigestable_file_name(full);
        } else {
            files.push_back({std::move(below), std::move(full)});
        }
    }
    if (listed.failure) throw_io(listed.failure);
}

// Feeds the size read from the open file, then exactly that many bytes; a file that grows or
// shrinks meanwhile is refused rather than hashed with a length that no longer holds.
void feed_sized_content(ContentDigestBuilder& digest, const DigestFile& file, SizedFile& opened, std::vector<char>& buffer) {
    digest.add_file(file.relative, opened.size);
    if (!opened.stream) {
        digest.add_bytes(opened.bytes);
        return;
    }
    hash_exact_size(opened.stream.get(), opened.size, file.full, buffer,
                    [&](std::string_view piece) { digest.add_bytes(piece); });
}

void feed_whole_content(foundation::crypto::Sha256& hash, const fs::path& path, ReadBuffer& buffer) {
    const foundation::files::UniqueFd fd = open_for_reading(path);
    while (const std::size_t count = read_some(fd.get(), buffer)) hash.update(std::string_view(buffer.data(), count));
}

// The older walk: depth first, each folder's entries sorted by name bytes, a folder's contents
// right after it.
void feed_legacy_tree(foundation::crypto::Sha256& hash, const fs::path& folder, const fs::path& relative, ReadBuffer& buffer) {
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error);; it.increment(error)) {
        throw_if_failed(error);
        if (it == fs::directory_iterator()) break;
        entries.push_back(*it);
    }
    std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
        return a.path().filename().native() < b.path().filename().native();
    });
    for (const fs::directory_entry& entry : entries) {
        const fs::file_status status = entry.symlink_status(error);
        throw_if_failed(error);
        const fs::path entry_relative = relative / entry.path().filename();
        if (fs::is_symlink(status)) refuse_link(entry.path());
        if (const std::optional<std::string_view> kind = special_file_kind(status.type())) {
            throw special_file_refusal("hash", *kind, entry.path());
        }
        if (fs::is_directory(status)) {
            feed_legacy_tree(hash, entry.path(), entry_relative, buffer);
        } else if (fs::is_regular_file(status)) {
            std::string text = foundation::text::to_utf8_lossy(entry_relative.native());
            std::replace(text.begin(), text.end(), '\\', '/');
            hash.update_length_prefixed(text);
            feed_whole_content(hash, entry.path(), buffer);
        }
    }
}

// The digest of the root listed as `listed`.
std::string digest_of_listed(const fs::path& root, const ListedFolder& listed, const AfterSizeRead& after_size_read) {
    std::vector<DigestFile> files;
    collect_below(listed, root.native(), "", true, files);
    std::sort(files.begin(), files.end(),
              [](const DigestFile& a, const DigestFile& b) { return a.relative < b.relative; });

    ContentDigestBuilder digest;
    std::vector<std::string> paths;
    paths.reserve(files.size());
    for (const DigestFile& file : files) paths.push_back(file.full);
    DigestReadAhead read_ahead(std::move(paths), after_size_read);
    std::vector<char> buffer;
    for (std::size_t index = 0; index < files.size(); ++index) {
        SizedFile opened = read_ahead.take(index);
        feed_sized_content(digest, files[index], opened, buffer);
        read_ahead.recycle(std::move(opened.bytes));
    }
    return digest.finish();
}

}  // namespace

ContentDigestBuilder::ContentDigestBuilder() { hash_.update_length_prefixed(kDomain); }

void ContentDigestBuilder::add_file(std::string_view relative, std::uint64_t size) {
    hash_.update_length_prefixed(relative);
    hash_.update_u64(size);
}

void ContentDigestBuilder::add_bytes(std::string_view bytes) { hash_.update(bytes); }

std::string ContentDigestBuilder::finish() {
    return std::string(kContentDigestV2Prefix) + foundation::crypto::lower_hex(hash_.finish());
}

void hash_exact_size(int fd, std::uint64_t size, const fs::path& path, std::vector<char>& buffer,
                     const std::function<void(std::string_view)>& use) {
    // Large files are streamed in pieces of this size.
    constexpr std::size_t kStreamPiece = 256 * 1024;
    buffer.resize(kStreamPiece);
    for (std::uint64_t remaining = size;;) {
        const std::size_t count = read_some(fd, buffer);
        if (count > remaining || (count == 0 && remaining > 0)) changed_while_hashed(path);
        if (count == 0) return;
        use(std::string_view(buffer.data(), count));
        remaining -= count;
    }
}

ServiceError undigestable_file_name(const fs::path& file) {
    return ServiceError::validation("File name is not valid UTF-8, so it has no portable content digest: " +
                                    file.string());
}

std::string content_digest_v2_observed(const fs::path& root, const AfterSizeRead& after_size_read) {
    require_directory(root);
    return digest_of_listed(root, list_folder_tree(root.native(), every_name), after_size_read);
}

std::string content_digest_v2(const fs::path& root) { return content_digest_v2_observed(root, {}); }

std::string content_digest_v2(const fs::path& root, const ListedFolder& listing) {
    return digest_of_listed(root, listing, {});
}

std::string legacy_content_digest(const fs::path& root) {
    require_directory(root);
    foundation::crypto::Sha256 hash;
    ReadBuffer buffer;
    feed_legacy_tree(hash, root, fs::path(), buffer);
    return foundation::crypto::lower_hex(hash.finish());
}

void warn_legacy_digest_accepted() {
    logging::warn_once("legacy-content-digest",
                       "accepted a legacy content digest written by an older plumewise; legacy digests are weaker "
                       "than the current `sha256-tree-v2` form. Run `plumewise project repin` (and `plumewise "
                       "--global project repin`) to rewrite them from the installed content; a future minor "
                       "release will refuse legacy digests");
}

}  // namespace plumewise::core::model
