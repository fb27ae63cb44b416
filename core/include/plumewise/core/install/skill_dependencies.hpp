#pragma once

// The dependencies a fetched skill declares in the skill-project.toml beside its SKILL.md. A
// relative local path there names a place next to the skill, which has to survive the skill's
// move into the cache: beside a local folder it stays a path, inside a git repository it becomes
// a subdirectory of the same repository and ref, and inside an archive there is nothing durable
// beside it. Downloaded content never gets to name a folder elsewhere on the user's machine.

#include <filesystem>
#include <optional>
#include <vector>

#include "plumewise/core/model/origin.hpp"
#include "plumewise/core/placement/fetched_skill.hpp"

namespace plumewise::core::manifest {
struct ProjectManifest;
}

namespace plumewise::core::install {

/// The requests of the skill's `[dependencies]`. Relative local paths are taken from the folder
/// of a local parent (a relative parent path below `project_root`, else the current folder), or
/// from `skill_dir` for any other parent. Throws ServiceError Validation: composition, a bad
/// version text, a relative path inside an archived package or escaping its git repository, and
/// a local dependency of a package not fetched from a local folder that is absolute or editable;
/// Io when the current folder cannot be read.
std::vector<placement::DependencyRequest> load_skill_dependencies(const std::optional<std::filesystem::path>& project_root,
                                                                   const manifest::ProjectManifest& manifest,
                                                                   const std::filesystem::path& skill_dir,
                                                                   const model::Origin& parent);

/// collect_manifest_dependencies of a manifest that composes no other manifests. Throws
/// ServiceError Validation "Manifest composition is only supported in project manifests, not
/// skill packages" otherwise.
std::vector<placement::DependencyRequest> reject_skill_manifest_composition(const manifest::ProjectManifest& manifest,
                                                                             const std::filesystem::path& base);

/// One request per `[dependencies]` entry, in id order: a version text asks the "default"
/// repository for the skill of that id; an inline entry gives its origin and groups. Relative
/// local paths are joined onto `base`. Throws ServiceError Validation "Invalid version '{text}'
/// for {id}: {error}".
std::vector<placement::DependencyRequest> collect_manifest_dependencies(const manifest::ProjectManifest& manifest,
                                                                         const std::filesystem::path& base);

}  // namespace plumewise::core::install
