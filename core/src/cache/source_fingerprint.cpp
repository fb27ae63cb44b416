/*
 * Computes one SHA-256 over the files below a directory, as a fingerprint of their relative names
 * and contents. The tree is walked first, the list is sorted by relative name, and then each file
 * adds its name length, name, size and bytes to a single running hash. Changing that order or
 * layout changes the fingerprints of unchanged directories. Links and special files stop the whole
 * computation with an error instead of being left out. Empty folders, modes and timestamps do not
 * enter the hash.
 */
#include "plumewise/core/cache/source_fingerprint.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "plumewise/core/cache/cache_signatures.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/core/model/special_file.hpp"
#include "plumewise/foundation/crypto/sha256.hpp"
#include "plumewise/foundation/files/unique_fd.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::cache {

namespace fs = std::filesystem;

namespace {

// The relative text is what gets sorted and hashed; the full path is used for opening the file and
// for messages.
struct FingerprintFile {
    std::string relative;
    fs::path full;
};

// Joins the components with "/" so that the hashed text does not depend on the platform's
// separator.
std::string relative_text(const fs::path& relative) {
    std::string text;
    for (const fs::path& component : relative) {
        if (!text.empty()) text += '/';
        text += foundation::text::to_utf8_lossy(component.native());
    }
    return text;
}

[[noreturn]] void refuse_to_hash(std::string_view kind, const fs::path& path) {
    throw model::special_file_refusal("hash", kind, path);
}

std::vector<FingerprintFile> collect_files(const fs::path& directory) {
    std::vector<FingerprintFile> files;
    std::error_code error;
    fs::recursive_directory_iterator walk(directory, error);
    for (const fs::recursive_directory_iterator end; !error && walk != end; walk.increment(error)) {
        // symlink_status looks at the entry itself; status would follow a link and report its
        // target, and the refusal below would not trigger.
        const fs::file_type type = walk->symlink_status(error).type();
        model::throw_if_failed(error);
        if (type == fs::file_type::symlink) refuse_to_hash("symlink", walk->path());
        if (const std::optional<std::string_view> kind = model::special_file_kind(type)) refuse_to_hash(*kind, walk->path());
        // Folders add nothing themselves, but the walk still descends into them.
        if (type == fs::file_type::directory) continue;
        files.push_back({relative_text(walk->path().lexically_relative(directory)), walk->path()});
    }
    // Covers a directory that could not be opened, where the loop body did not run, and a walk
    // that broke off midway. Without it a partial list would give a plausible but wrong
    // fingerprint.
    model::throw_if_failed(error);
    return files;
}

// Writes eight bytes, lowest first, whatever the byte order of the machine: 258 becomes 02 01 and
// six zero bytes.
void update_length_le(foundation::crypto::Sha256& hash, std::uint64_t length) {
    std::array<std::uint8_t, 8> bytes{};
    for (std::uint8_t& byte : bytes) {
        byte = static_cast<std::uint8_t>(length & 0xff);
        length >>= 8;
    }
    hash.update(bytes);
}

// The file's size, then exactly that many of its bytes. Opened without blocking and without
// following a link, so that an entry swapped for a FIFO or a link since the walk is refused too.
void hash_file(foundation::crypto::Sha256& hash, const FingerprintFile& file, std::vector<char>& buffer) {
    const foundation::files::UniqueFd fd(::open(file.full.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    // With O_NOFOLLOW, open reports ELOOP when the last component is a link, and this turns it
    // into the same refusal as in the walk.
    if (!fd && errno == ELOOP) refuse_to_hash("symlink", file.full);
    if (!fd) model::throw_io_from_errno();
    struct stat status {};
    // Asks about the opened descriptor, not the path, so type and size belong to the file whose
    // bytes are read next.
    if (::fstat(fd.get(), &status) != 0) model::throw_io_from_errno();
    if (const std::optional<std::string_view> kind = model::special_file_kind(status.st_mode)) refuse_to_hash(*kind, file.full);
    const auto size = static_cast<std::uint64_t>(status.st_size);
    update_length_le(hash, size);
    model::hash_exact_size(fd.get(), size, file.full, buffer, [&](std::string_view piece) { hash.update(piece); });
}

}  // namespace

std::string local_source_fingerprint(const fs::path& directory) {
    std::vector<FingerprintFile> files = collect_files(directory);
    // The walk returns entries in no fixed order; without sorting, equal trees could hash
    // differently.
    std::stable_sort(files.begin(), files.end(),
                     [](const FingerprintFile& a, const FingerprintFile& b) { return a.relative < b.relative; });
    foundation::crypto::Sha256 hash;
    std::vector<char> buffer;
    for (const FingerprintFile& file : files) {
        // The length in front keeps the boundary between name and content fixed, so a name "ab"
        // before "c" cannot produce the same input as "a" before "bc".
        update_length_le(hash, file.relative.size());
        hash.update(file.relative);
        hash_file(hash, file, buffer);
    }
    return foundation::crypto::lower_hex(hash.finish());
}

std::string cached_local_source_fingerprint(const fs::path& cache_root, const fs::path& directory) {
    // The walk and the hashing are handed over as a callable, so their cost arises when
    // cached_signed_digest calls it.
    return cached_signed_digest(cache_root, SignedKind::SourceFingerprint, directory,
                                [&] { return local_source_fingerprint(directory); });
}

}  // namespace plumewise::core::cache
