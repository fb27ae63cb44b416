#pragma once

// Placing one installed skill into the service's skills folder: its content is built in a staging
// folder beside the destination and swapped in, then the skill is registered. The staging changes
// nothing that is installed, so a caller placing many skills may stage them side by side and swap
// them in one by one.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "plumewise/core/lock/resolved.hpp"
#include "plumewise/core/model/origin.hpp"
#include "plumewise/core/model/skill_definition.hpp"
#include "plumewise/core/model/skill_id.hpp"
#include "plumewise/core/model/skill_frontmatter.hpp"
#include "plumewise/core/placement/fetched_skill.hpp"
#include "plumewise/core/model/tree_signatures.hpp"
#include "plumewise/core/placement/skill_folder_ops.hpp"

namespace plumewise::core::service {
class PlumewiseService;
}

namespace plumewise::core::placement {

struct PlacementRequest {
    placement::InstalledSkill skill;
    service::PlumewiseService& service;
    /// False: a skill whose id the service already holds is refused.
    bool replace_registered = true;
};

/// The facts of the placed skill, for the caller's own records.
struct PlacementResult {
    model::Origin origin;
    lock::Resolved resolved;
};

/// Places the skill at its folder below the skills folder (a scoped id in its scope's folder) and
/// registers it; an editable local skill becomes a link to the user's own folder. The managed
/// gate was asked when the skill was installed. The fetch workspace is released at the end,
/// whether the placement succeeded or not. Throws ServiceError: the SKILL.md and skill-level
/// manifest failures; AlreadyIndexed with the id; Validation for a scope folder that is a link
/// (placing through it would write elsewhere); InvalidOperation "skill storage path has no
/// parent"; copy and swap failures. Nothing is registered when the folder could not be placed.
PlacementResult place_installed_skill(PlacementRequest request);

/// A skill whose new content stands in a staging folder beside its destination, ready to be
/// swapped in. Dropped uncommitted, it removes what it staged and releases the fetch workspace.
/// Its fields are the placement's own.
struct StagedSkill {
    InstalledSkill skill;
    model::SkillFrontmatter metadata;
    model::SkillId id;
    std::filesystem::path destination;
    StagingFolder staging;
    /// The new content: the staging folder itself, or an entry in it.
    std::filesystem::path candidate;
    /// The candidate's signatures where the copy took them.
    std::optional<model::TreeSignatures> candidate_signatures;
};

/// place_installed_skill up to the swap: the checks, and the new content staged. Several may run
/// at once for different skills. Throws as place_installed_skill does, the swap failures aside.
StagedSkill stage_installed_skill(PlacementRequest request);

/// The rest of place_installed_skill: the swap and the registration. Throws ServiceError for a
/// failed swap; nothing is registered then.
PlacementResult commit_staged_skill(StagedSkill staged, service::PlumewiseService& service);

/// Registers a skill whose installed folder already holds its resolved content (checked by the
/// caller under its lease), as committing its placement would, leaving the folder as it is. Throws
/// as stage_installed_skill does for the SKILL.md and skill-level manifest.
PlacementResult keep_installed_skill(InstalledSkill skill, service::PlumewiseService& service);

/// The skill's folder in the service's skills folder, found as placement finds it, when it still
/// holds the content recorded as `checksum` (the service's recorded file signatures trusted); none
/// when it holds no SKILL.md file or other content. Throws ServiceError: Validation for an invalid
/// id or a linked scope folder, and what the digest throws.
std::optional<std::filesystem::path> installed_folder_holding(const service::PlumewiseService& service,
                                                              std::string_view skill_id, std::string_view checksum);

/// A definition with `skill_file` "./skills/{id}/SKILL.md", created and updated now, and every
/// optional field empty; callers fill in what they know.
model::SkillDefinition new_installed_skill_definition(const model::SkillId& id, std::string name, std::string description,
                                               std::string version, model::Origin origin);

}  // namespace plumewise::core::placement
