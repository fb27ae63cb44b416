/*
 * Holds a fixed table of coding agents with the folders, relative to a home directory, where each
 * keeps its settings and skills, and answers queries over it. Two lookups walk the table through a
 * cursor that remembers the next row, so repeated calls yield successive matches in table order
 * and then nullopt. One reports settings folders that exist on disk, the other turns selected keys
 * into targets. targets_reading_folder then tells which of a list of targets use a given skills
 * folder.
 */
#include "plumewise/agents/sdk/catalog/user_folders.hpp"

#include <array>
#include <system_error>

namespace plumewise::agents::sdk::catalog {

namespace fs = std::filesystem;

namespace {

using std::nullopt;

constexpr std::array<UserFolderEntry, 19> kUserFolders{{
    {".claude/skills", "claude", ".claude", false},
    {".gemini/skills", "gemini", ".gemini", true},
    {".copilot/skills", "copilot", ".copilot", true},
    {".cursor/skills", "cursor", ".cursor", true},
    {".qwen/skills", "qwen", ".qwen", true},
    {".ostrel/skills", "ostrel", ".ostrel", false},
    {".config/opencode/skills", "opencode", ".config/opencode", true},
    {".codex/skills", "codex", ".codex", true},
    {".pi/agent/skills", "pi", ".pi", true},
    {".codeium/windsurf/skills", "windsurf", ".codeium/windsurf", false},
    {".kilocode/skills", "kilocode", ".kilocode", true},
    {".augment/skills", "auggie", ".augment", true},
    {".roo/skills", "roo", ".roo", true},
    {nullopt, "codebuddy", ".codebuddy", false},
    {nullopt, "qoder", ".qoder", false},
    {nullopt, "amp", ".config/amp", true},
    {nullopt, "shai", ".shai", false},
    {nullopt, "q", ".amazonq", false},
    {nullopt, "bob", ".bob", false},
}};

UserLevelTarget target_of(const UserFolderEntry& row) {
    UserLevelTarget target{.key = row.key,
                           .config_dir = fs::path(row.config_dir),
                           .folders = {},
                           .shares_agents_dir = row.shares_agents_dir,
                           .skip_overlap_check = row.skip_overlap_check};
    // The agent's own folder goes before the shared one. From the table, gemini gets both, claude
    // only .claude/skills, amp only the shared folder, and codebuddy an empty list.
    if (row.skills_dir) target.folders.emplace_back(*row.skills_dir);
    if (row.shares_agents_dir) target.folders.emplace_back(kSharedAgentsSkillsDir);
    return target;
}

}  // namespace

std::span<const UserFolderEntry> user_folder_table() { return kUserFolders; }

std::optional<std::string_view> first_present_agent_folder(UserFolderCursor& cursor, const fs::path& home) {
    while (cursor.position < kUserFolders.size()) {
        // The cursor moves before the row is tested, so the next call resumes after a match
        // instead of returning it again.
        const UserFolderEntry& row = kUserFolders[cursor.position++];
        std::error_code error;
        // With the error_code overload a missing or unreadable path counts as false instead of
        // throwing, and the scan goes on.
        if (fs::is_directory(home / row.config_dir, error)) return row.key;
    }
    return std::nullopt;
}

std::optional<UserLevelTarget> UserFolderTargets::next() {
    while (cursor_.position < kUserFolders.size()) {
        const UserFolderEntry& row = kUserFolders[cursor_.position++];
        if (selected_.contains(row.key)) return target_of(row);
    }
    return std::nullopt;
}

std::vector<std::size_t> targets_reading_folder(std::span<const UserLevelTarget> targets, const fs::path& folder) {
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        for (const fs::path& candidate : targets[i].folders) {
            // Paths are compared by their elements without touching the disk, so the folder must
            // be spelled as in the target.
            if (candidate == folder) {
                positions.push_back(i);
                // One hit is enough; stopping here keeps a position from being listed twice.
                break;
            }
        }
    }
    return positions;
}

}  // namespace plumewise::agents::sdk::catalog
