#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace plumewise::core::search {

/// Where a path of a skill lies, as the resolver may report it.
struct ContextPlace {
    std::optional<std::filesystem::path> path;  ///< canonical; none when it may not be used
    std::string refusal;                        ///< why not, when `path` is none
};

/// The canonical place of `path` as resolve_path_within_skills_root finds it; otherwise the
/// reason it may not be used. Logs nothing.
ContextPlace place_within_skills_root(const std::filesystem::path& skills_root, const std::filesystem::path& path);

}  // namespace plumewise::core::search
