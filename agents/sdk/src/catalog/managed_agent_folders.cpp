/*
 * Adapts the walks over user-level agent folders to the table of callbacks that the managed core
 * code takes.
 */
#include "plumewise/agents/sdk/catalog/managed_agent_folders.hpp"

#include <optional>
#include <string>
#include <vector>

#include "plumewise/agents/sdk/catalog/user_folders.hpp"

namespace plumewise::agents::sdk::catalog {
namespace {

namespace fs = std::filesystem;
namespace mm = core::managed;

std::vector<std::string> present_keys(const fs::path& home) {
    std::vector<std::string> keys;
    UserFolderCursor cursor;
    // The cursor keeps the position between calls, so it must outlive the loop; a fresh one each
    // time would start over.
    while (const std::optional<std::string_view> key = first_present_agent_folder(cursor, home)) {
        keys.emplace_back(*key);
    }
    return keys;
}

std::vector<mm::AgentFolderCandidate> candidates(const std::set<std::string, std::less<>>& selected) {
    std::vector<mm::AgentFolderCandidate> found;
    UserFolderTargets walk(selected);
    while (std::optional<UserLevelTarget> target = walk.next()) {
        // The folders are moved out of the target, which is safe because the next turn replaces
        // it.
        found.push_back({.key = std::string(target->key),
                         .folders = std::move(target->folders),
                         .exempt = target->skip_overlap_check});
    }
    return found;
}

}  // namespace

// Stores the functions themselves, so each walk runs when the table's user calls it.
mm::AgentFolderTable managed_agent_folder_table() { return {.present_keys = present_keys, .candidates = candidates}; }

}  // namespace plumewise::agents::sdk::catalog
