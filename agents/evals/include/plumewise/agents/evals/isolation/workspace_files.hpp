#pragma once

// What an isolated trial's scratch folder held before and after the agent ran, and the diff
// between the two. Files are read in chunks, never whole past the text limit, and each file once
// while its signature vouches for it: when it is copied in, and again only if it changed.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "plumewise/foundation/files/stat_signature.hpp"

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

struct SeededFile {
    FileFingerprint fingerprint;
    /// What vouches for the fingerprint while it is unchanged; none for a racy file, which the
    /// diff reads again whatever its signature.
    std::optional<foundation::files::StatSignature> signature;
};

/// Seeded files by relative path.
using SeededWorkspace = std::map<std::string, SeededFile>;

/// A file `copy_dir_tree` wrote: its fingerprint from the bytes as they were copied, and the
/// copy's signature once written.
struct CopiedFile {
    FileFingerprint fingerprint;
    foundation::files::StatSignature signature;
};

/// Copied files by the copy's path.
using CopiedFiles = std::unordered_map<std::string, CopiedFile>;

/// The fingerprint and signature of every entry of `take_workspace_snapshot(root)`, the signatures
/// taken at `moment` (now when not given). A file of `copied` whose signature is still the copy's
/// takes the copy's fingerprint instead of being read again.
SeededWorkspace fingerprint_workspace(const std::filesystem::path& root, CopiedFiles copied = {},
                                      std::optional<std::int64_t> moment = std::nullopt);

/// The unified diff of `root` now against `seeded`, path by path in byte order, "a/" and "b/"
/// labels, binary lines for opaque files, "Omitted past size cap: {path}" once the text reached
/// the cap. A file whose seeded signature is unchanged is not read. Throws
/// std::filesystem::filesystem_error.
std::string diff_workspace(const SeededWorkspace& seeded, const std::filesystem::path& root);

/// Copies the tree below `source` into the existing `destination`, leaving out top-level entries
/// named in `excluded` and, at any depth, the files and folders of `left_out` (canonical paths),
/// eval run folders and the folders that hold them, every run folder below `source`
/// (is_run_folder), every scorecard and every temporary of a run's record (classify_file); a folder
/// the leave-outs emptied is not made.
/// A link is copied as what it points to, so a
/// link to a folder fails the copy. Each file keeps its permissions and is read once; what was
/// copied is added to `copied` when given. Throws std::filesystem::filesystem_error naming the
/// path at fault; what was copied stays.
void copy_dir_tree(const std::filesystem::path& source, const std::filesystem::path& destination,
                   std::span<const std::string> excluded, std::span<const std::filesystem::path> left_out = {},
                   CopiedFiles* copied = nullptr);

}  // namespace plumewise::agents::evals::isolation
