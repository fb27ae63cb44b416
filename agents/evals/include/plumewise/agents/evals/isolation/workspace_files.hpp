#pragma once

// What an isolated trial's scratch folder held before and after the agent ran, and the diff
// between the two. Files are read in chunks, never whole past the text limit.

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace plumewise::agents::evals::isolation {

/// A file's content up to this size is compared as text when it is UTF-8 without NUL.
inline constexpr std::uintmax_t kTextFingerprintLimit = 1'048'576;
/// Sections are added to a workspace diff while it is shorter than this.
inline constexpr std::size_t kWorkspaceDiffCap = 4'194'304;

struct TextContent {
    std::string text;
    bool operator==(const TextContent&) const = default;
};

/// A file compared by size and a 64-bit hash of its bytes; the hash is never written anywhere.
struct OpaqueContent {
    std::uintmax_t size = 0;
    std::uint64_t hash = 0;
    bool operator==(const OpaqueContent&) const = default;
};

using FileFingerprint = std::variant<TextContent, OpaqueContent>;

/// Throws std::filesystem::filesystem_error naming the file.
FileFingerprint fingerprint_file(const std::filesystem::path& path);

struct SnapshotEntry {
    /// Below the root, components joined with "/".
    std::string relative;
    std::filesystem::path absolute;
};

/// Every file below `root` (links neither recorded nor followed), sorted by relative path byte
/// for byte. Throws std::filesystem::filesystem_error on the first listing error.
std::vector<SnapshotEntry> take_workspace_snapshot(const std::filesystem::path& root);

/// Fingerprints by relative path.
using SeededWorkspace = std::map<std::string, FileFingerprint>;

/// The fingerprint of every entry of `take_workspace_snapshot(root)`.
SeededWorkspace fingerprint_workspace(const std::filesystem::path& root);

/// The unified diff of `root` now against `seeded`, path by path in byte order, "a/" and "b/"
/// labels, binary lines for opaque files, "Omitted past size cap: {path}" once the text reached
/// the cap. Throws std::filesystem::filesystem_error.
std::string diff_workspace(const SeededWorkspace& seeded, const std::filesystem::path& root);

/// Copies the tree below `source` into the existing `destination`, leaving out top-level entries
/// named in `excluded` and, at any depth, the files and folders of `left_out` (canonical paths),
/// eval run folders and the folders that hold them. A link is copied as what it points to, so a
/// link to a folder fails the copy. Throws
/// std::filesystem::filesystem_error naming the path at fault; what was copied stays.
void copy_dir_tree(const std::filesystem::path& source, const std::filesystem::path& destination,
                   std::span<const std::string> excluded, std::span<const std::filesystem::path> left_out = {});

}  // namespace plumewise::agents::evals::isolation
