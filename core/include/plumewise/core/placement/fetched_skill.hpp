#pragma once

// The records that pass between the install steps, placement and dependency resolution: what one
// fetch filled, what was installed from it and the dependencies the installed skill declares.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/core/lock/resolved.hpp"
#include "plumewise/core/manifest/skill_identity.hpp"
#include "plumewise/core/model/origin.hpp"
#include "plumewise/core/model/tree_signatures.hpp"
#include "plumewise/core/placement/skill_folder_ops.hpp"
#include "plumewise/core/storage/git_storage.hpp"

namespace plumewise::core::placement {

/// One dependency that an installed skill declares.
struct DependencyRequest {
    model::Origin origin;
    std::string skill_id;
    std::vector<std::string> groups;  ///< empty when the declaration names none

    friend bool operator==(const DependencyRequest&, const DependencyRequest&) = default;
};

/// A private folder in the system's temporary folder that one fetch fills: a git checkout, or a
/// copy of a local folder or an unpacked archive. It is removed with everything in it (links
/// removed, never followed) when its owner goes away, so anything found inside it is valid
/// exactly as long as the owner lives. Move-only.
class FetchWorkspace {
public:
    /// No folder, for a fetch that fills none.
    FetchWorkspace() : folder_(std::filesystem::path()) {}
    /// A new empty folder "plumewise-fetch-{owner}-XXXXXX" (storage::create_package_scratch).
    /// Throws ServiceError (Io).
    static FetchWorkspace create();
    /// A clone that already sits in its own temporary folder becomes the workspace itself.
    explicit FetchWorkspace(storage::TempCheckout checkout) : folder_(std::move(checkout)) {}

    const std::filesystem::path& path() const { return folder_.path(); }

private:
    storage::TempCheckout folder_;
};

/// The content of one origin, fetched online or restored from the content cache.
struct FetchedSkill {
    /// The folder that holds SKILL.md: inside `workspace`, or where it lies for a content cache
    /// entry (which the placement copies out, checking the copy against the digest) and for an
    /// editable local origin, whose folder is the user's own; those two have no workspace.
    std::filesystem::path skill_dir;
    /// The version the skill declares, the commit of a git origin, and the content digest of
    /// `skill_dir` (none for an editable local origin, which may change at any time).
    lock::Resolved resolved;
    FetchWorkspace workspace;
    /// SKILL.md as the fetch last read it, so that the steps after it that read it again parse it
    /// only when it changed; none when no step has read it yet.
    std::optional<SkillMdRead> skill_md;
    /// For a content cache entry: the content cache's record of the signatures that vouched for
    /// `resolved.checksum` when the fetch took it, by which the placement checks its copy; none
    /// where the entry could not be signed.
    std::optional<model::SignedDigest> checksum_record;
    /// The id and version that `skill_md` and the skill-level manifest gave the fetch; none where
    /// the fetch did not apply them.
    std::optional<manifest::SkillIdentity> identity;
    /// The fetch's listing of `skill_dir` showed no skill-project.toml in it.
    bool manifest_listed_absent = false;
};

/// A selected skill after its install step: ready for the resolution to follow its dependencies
/// and for the placement to move or copy it into place, owning the workspace until then.
struct InstalledSkill {
    model::Origin origin;
    FetchedSkill fetched;
    /// The id the fetched metadata gives, after the skill-level manifest is applied.
    std::string skill_id;
    std::vector<DependencyRequest> dependencies;
};

}  // namespace plumewise::core::placement
