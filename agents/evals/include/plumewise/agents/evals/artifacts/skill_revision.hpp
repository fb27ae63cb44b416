#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace plumewise::agents::evals::artifacts {

/// The standard output of `git -C <folder> <first> <second>`, or nothing when git cannot be
/// started, exits with another status than 0 or runs past a short time limit. Git runs without
/// the repository variables of this process (GIT_DIR and the like), so it always reports on
/// `folder`'s own repository.
std::optional<std::string> git_output(const std::filesystem::path& folder, std::string_view first,
                                      std::string_view second);

struct SkillRevision {
    std::string git_sha;  ///< 40 hexadecimal digits
    bool dirty = false;   ///< uncommitted changes
};

/// The revision of the project in `project_root`, or nothing when git gives no full revision
/// or no status.
std::optional<SkillRevision> skill_revision(const std::filesystem::path& project_root);

}  // namespace plumewise::agents::evals::artifacts
