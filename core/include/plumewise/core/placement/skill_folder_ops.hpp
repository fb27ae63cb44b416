#pragma once

// The folder operations that fetching and placement share: reading a skill's SKILL.md, copying a
// skill folder, and swapping a staged folder in for an installed one. A skills folder is never
// written in place: new content is built beside it and moved in by renames.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "plumewise/core/model/skill_frontmatter.hpp"
#include "plumewise/core/project_state/signed_copy.hpp"
#include "plumewise/foundation/files/stat_signature.hpp"

namespace plumewise::core::placement {

/// The prefix of the staging folders made beside an install destination.
inline constexpr std::string_view kStagingPrefix = project_state::kInstallStagingPrefix;

/// `folder`/SKILL.md parsed. Throws ServiceError: Io when it cannot be read or is refused (a link,
/// not a regular file, past the outside-file cap), else parse_skill_md's.
model::SkillFrontmatter read_skill_md(const std::filesystem::path& folder);

/// A SKILL.md as one read found it: its bytes and their front matter, and the file's signature
/// taken just before the bytes were read (none where it could not be taken).
struct SkillMdRead {
    std::string text;
    model::SkillFrontmatter front_matter;
    std::optional<foundation::files::StatSignature> signature;
    /// foundation::files::signature_clock_now just before the signature was taken.
    std::int64_t signed_at_ns = 0;
};

/// read_skill_md, keeping the bytes: a step that looks at the file again, since it may have
/// changed since `earlier` was read, reads it only when its signature changed (or was racy) and
/// parses it only when its bytes differ. Throws as read_skill_md.
SkillMdRead reread_skill_md(const std::filesystem::path& folder, const std::optional<SkillMdRead>& earlier);

/// Copies the folder `source` to `destination` (created with its parents), files with their
/// content and permissions. Throws ServiceError: Validation "refusing to copy symlink: {path}" for
/// a link anywhere in the tree, "refusing to copy FIFO: {path}" (character device, block device,
/// socket) for an entry of those kinds, Io for other failures. What was copied before a failure stays: the
/// callers copy into folders they remove on failure.
void copy_skill_tree(const std::filesystem::path& source, const std::filesystem::path& destination);

/// Throws what copy_skill_tree would throw for the tree of `source` (a link, an entry that is neither
/// file nor folder), without copying: a tree used where it lies is refused as its copy would be.
void refuse_uncopyable_skill_tree(const std::filesystem::path& source);

/// copy_skill_tree, returning the content digest of the copy, taken from the bytes as they are
/// written (project_state::copy_tree_digesting).
std::string copy_skill_tree_digesting(const std::filesystem::path& source, const std::filesystem::path& destination);

/// copy_skill_tree, taking the signatures of what it copies (project_state::copy_tree_signed).
project_state::SignedCopy copy_skill_tree_signed(const std::filesystem::path& source, const std::filesystem::path& destination);
/// The same copy of what `listed` names, listing no folder (project_state::copy_listed_tree_signed).
std::optional<project_state::SignedCopy> copy_listed_skill_tree_signed(const std::filesystem::path& source,
                                                                      const std::filesystem::path& destination,
                                                                      const model::TreeSignatures& listed);

/// A new folder `prefix` followed by six random characters in `parent`, removed with everything
/// left in it (links removed as links) when the object goes away; removal errors are ignored.
/// Move-only: the folder goes with its last owner.
class StagingFolder {
public:
    /// Whether a program ended by a signal removes the folder: not one that holds what must
    /// survive the run, such as an installed skill parked while its replacement moves in.
    enum class AtEnd { Removed, Kept };
    /// Throws ServiceError Io.
    explicit StagingFolder(const std::filesystem::path& parent, std::string_view prefix = kStagingPrefix,
                           AtEnd at_end = AtEnd::Removed);
    ~StagingFolder();
    StagingFolder(StagingFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    /// The folder was renamed elsewhere: nothing is left here to remove.
    void moved_away();

private:
    std::filesystem::path path_;
};

/// Moves `candidate` to `destination`. What stood there (a folder, a file or a link, also a
/// dangling one) is first parked in a new staging folder beside it and deleted afterwards without
/// following links; when the move fails, it is put back. Throws ServiceError: Io for a failed
/// rename or deletion, InvalidOperation "unsupported storage destination: {path}" for a parked
/// entry that is neither link, folder nor file; a failed deletion leaves the new content in place.
void replace_install_folder(const std::filesystem::path& candidate, const std::filesystem::path& destination);

}  // namespace plumewise::core::placement
