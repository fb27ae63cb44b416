#pragma once

// A repository that holds its skills below its root, given without the folder of one: the user
// is shown what it holds and how to add one, rather than given whatever sits at the top.

#include <filesystem>

#include "plumewise/core/install/new_source.hpp"
#include "plumewise/core/model/origin.hpp"

namespace plumewise::core::install {

/// Refuses the tree of `origin` when its root holds no SKILL.md and skill folders lie below it
/// beyond the one direct child that the single-root rule would pick: ServiceError Validation
/// listing them by path (the first twenty, then a count) and how to add the first of them where
/// `scope` adds it: for a project, the manifest entry with its folder as `subdir`; for the global
/// skills, which keep no manifest, a checkout of the repository and a global add of that folder.
void refuse_unchosen_skill_folders(const std::filesystem::path& tree, const model::GitOrigin& origin, NewSource scope);

}  // namespace plumewise::core::install
