#pragma once

#include <filesystem>

namespace plumewise::core::model {

/// The canonical form of `path` when it lies inside `skills_root`, or inside the target of a link
/// placed directly in the root (a linked checkout, an editable skill): `path` must then begin
/// with the root, as given or in canonical form, and stay inside what that one link points to.
/// Links deeper down get no such allowance. Otherwise throws the PathSecurityError of
/// resolve_path_within_root(path, skills_root).
std::filesystem::path resolve_path_within_skills_root(const std::filesystem::path& path,
                                                      const std::filesystem::path& skills_root);

}  // namespace plumewise::core::model
