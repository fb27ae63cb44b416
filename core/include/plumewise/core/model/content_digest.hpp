#pragma once

// The content digest: the fingerprint of a skill folder from the relative paths, sizes and bytes
// of every regular file below it. Lock files, bundle locks and managed state record it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/foundation/crypto/sha256.hpp"

namespace plumewise::core::model {

struct ListedFolder;

/// The prefix of the current digest form.
inline constexpr std::string_view kContentDigestV2Prefix = "sha256-tree-v2:";

/// "sha256-tree-v2:" and 64 lower-case hex digits. Throws ServiceError: Validation for a root that
/// is not a folder, a symbolic link below it, a file name that is not UTF-8 or a file that changes
/// while it is read; Io for a traversal, open or read failure.
std::string content_digest_v2(const std::filesystem::path& root);

/// content_digest_v2 of `root` from `listing`, its listing taken moments before by the same run
/// (the skill scan's), so that the folder is not listed again: the files are still read now, the
/// folders the listing did not enter are listed now, and a failure it recorded is thrown as a
/// listing of this call's own would have met it.
std::string content_digest_v2(const std::filesystem::path& root, const ListedFolder& listing);

/// The current digest of files handed over one by one, for a walk that reads them itself (a copy
/// that digests what it writes): each file's path below the root ('/'-joined UTF-8) with its
/// size, then exactly that many bytes, the files in the byte order of their paths.
class ContentDigestBuilder {
public:
    ContentDigestBuilder();

    void add_file(std::string_view relative, std::uint64_t size);
    void add_bytes(std::string_view bytes);
    /// "sha256-tree-v2:" and the hex digits; the builder is not used afterwards.
    std::string finish();

private:
    foundation::crypto::Sha256 hash_;
};

/// The digest's refusal of a file whose path below the root is not UTF-8: Validation naming it.
ServiceError undigestable_file_name(const std::filesystem::path& file);

/// Refuses a file that changed size while the digest read it: Validation naming it.
[[noreturn]] void changed_while_hashed(const std::filesystem::path& path);

/// Hands `use` exactly `size` bytes of the open file `fd`, from its offset, in pieces of 256 KiB
/// read into `buffer`, so that memory does not grow with the file; a file that ends sooner or
/// holds more changed while it was hashed (changed_while_hashed). Throws ServiceError Io for a
/// failed read.
void hash_exact_size(int fd, std::uint64_t size, const std::filesystem::path& path, std::vector<char>& buffer,
                     const std::function<void(std::string_view)>& use);

/// The digest form of older versions (64 hex digits, no prefix, no sizes), computed only to
/// compare a folder with a digest recorded in that form. Same failures, without the change check.
std::string legacy_content_digest(const std::filesystem::path& root);

/// Emits once per process the warning that a legacy digest was accepted.
void warn_legacy_digest_accepted();

}  // namespace plumewise::core::model
