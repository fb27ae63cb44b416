#pragma once

// The walk that finds the SKILL.md files to index. Its rules are the index's own, unlike the
// registry's: every entry is walked, top-level links are followed and deeper ones are not, and
// only regular files named exactly SKILL.md count. Like every search for skills, it does not look
// below a skill's own folder (storage::visit_skill_files).

#include <filesystem>
#include <vector>

namespace plumewise::core::index {

/// The files in walk order: the folder's entries in listing order, each walked depth first with
/// a folder before its contents. Unreadable entries below the top are skipped with a warning.
/// Throws ServiceError Io when `directory` itself cannot be listed.
std::vector<std::filesystem::path> find_index_skill_files(const std::filesystem::path& directory);

}  // namespace plumewise::core::index
