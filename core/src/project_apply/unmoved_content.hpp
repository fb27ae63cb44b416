#pragma once

// A skill whose branch (or catalogue) moved on without touching it: its bytes, version, origin
// and dependencies are the locked ones, so its lock entry stays as it was and nothing calls it
// changed. Its locked commit restores the same bytes as the new one.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "plumewise/core/lock/global_lock.hpp"
#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/resolution/resolution_outcome.hpp"

namespace plumewise::core::project_apply {

/// What a lock entry says of one skill's content, its origin as a plan compares it.
struct LockedContent {
    model::Origin origin;
    lock::Resolved resolved;
    std::vector<std::string> dependencies;
};

using LockedContents = std::map<std::string, LockedContent, std::less<>>;

/// The project lock's entries, local origins made absolute against `project_root`.
LockedContents locked_contents(const lock::ProjectLock& lock, const std::filesystem::path& project_root);
LockedContents locked_contents(const lock::GlobalLock& lock);

/// Gives each selected skill that resolved to its locked checksum, version, origin and
/// dependencies at another commit the locked commit again.
void keep_locked_commits_of_unmoved_content(std::vector<resolution::SelectedSkill>& selected, const LockedContents& locked);

}  // namespace plumewise::core::project_apply
