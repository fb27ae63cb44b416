#pragma once

#include <string_view>

namespace plumewise::core::model {

/// The manifest of a project or of a single skill.
inline constexpr std::string_view kProjectManifestFileName = "skill-project.toml";
/// The lock beside a project's manifest.
inline constexpr std::string_view kLockFileName = "skills.lock";

}  // namespace plumewise::core::model
