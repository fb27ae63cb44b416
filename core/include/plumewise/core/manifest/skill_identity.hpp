#pragma once

// Which skill a folder holds and at which version: its SKILL.md, overridden by a skill-level
// skill-project.toml beside it.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/core/model/skill_id.hpp"
#include "plumewise/core/model/skill_md.hpp"

namespace plumewise::core::manifest {

struct SkillIdentity {
    model::SkillId id;
    std::string version;

    friend bool operator==(const SkillIdentity&, const SkillIdentity&) = default;
};

/// Reads `folder`/SKILL.md leniently and applies the folder's manifest. Throws ServiceError: Io
/// for an unreadable SKILL.md (a link, not a regular file, or past the outside-file cap too), then the failures of parse_skill_md and apply_skill_level_manifest.
SkillIdentity load_skill_identity(const std::filesystem::path& folder);

/// The id is the manifest's [metadata] id, else the frontmatter's metadata id, else its name; the
/// version is the manifest's [metadata] version, else the frontmatter's metadata version, else its
/// version, else "1.0.0". Throws ServiceError: Io for an unreadable manifest (refused like SKILL.md
/// above), Validation "Failed to
/// parse skill-project.toml: {error}", or the id's validation failure.
SkillIdentity apply_skill_level_manifest(const std::filesystem::path& folder, const model::SkillFrontmatter& frontmatter);

/// Whether the folder's skill-project.toml is to be looked for: a caller that listed the folder
/// moments before and saw none need not look again.
enum class SkillManifestLookup { Look, ListedAbsent };

/// apply_skill_level_manifest, without a look for the manifest where the caller's listing saw none.
SkillIdentity apply_skill_level_manifest(const std::filesystem::path& folder, const model::SkillFrontmatter& frontmatter,
                                         SkillManifestLookup lookup);

/// What an installed skill's own files say beside its folder-given id.
struct SkillLevelFacts {
    /// In the order of apply_skill_level_manifest.
    std::string version;
    /// The frontmatter's list; when that names none, the keys of the manifest's [dependencies].
    std::optional<std::vector<std::string>> dependencies;
};

/// The version and dependencies of the skill in `folder`, read as apply_skill_level_manifest
/// reads them but without taking an id, so a folder-named skill need not have a valid name.
/// Throws as apply_skill_level_manifest does for the manifest.
SkillLevelFacts skill_level_facts(const std::filesystem::path& folder, const model::SkillFrontmatter& frontmatter);

}  // namespace plumewise::core::manifest
