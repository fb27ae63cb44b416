#pragma once

// Where each known agent keeps its user-level configuration and skills below the home folder:
// which agents a user has, and the folders to deploy their skills into.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plumewise::agents::sdk::catalog {

/// The folder that several agents read skills from besides their own.
inline constexpr std::string_view kSharedAgentsSkillsDir = ".agents/skills";

/// One row of the user-folder table; folders are home-relative, with forward slashes.
struct UserFolderEntry {
    std::optional<std::string_view> skills_dir;
    std::string_view key;
    std::string_view config_dir;  ///< its presence shows the agent is installed for this user
    bool shares_agents_dir = false;
    bool skip_overlap_check = false;
};

/// The nineteen rows, in the catalog's order.
std::span<const UserFolderEntry> user_folder_table();

/// A position in the user-folder table, owned by the caller; starts at the first row.
struct UserFolderCursor {
    std::size_t position = 0;
};

/// Advances `cursor` to the next row whose configuration folder is an existing folder below
/// `home` (links followed) and gives its key; none once the table is exhausted.
std::optional<std::string_view> first_present_agent_folder(UserFolderCursor& cursor, const std::filesystem::path& home);

/// The user-level folders of one agent, relative to the home folder.
struct UserLevelTarget {
    std::string_view key;
    std::filesystem::path config_dir;
    /// The agent's own skills folder when it has one, then the shared one when it reads that.
    std::vector<std::filesystem::path> folders;
    bool shares_agents_dir = false;
    bool skip_overlap_check = false;
};

/// The targets of the selected keys, in table order.
class UserFolderTargets {
public:
    explicit UserFolderTargets(const std::set<std::string, std::less<>>& selected) : selected_(selected) {}

    /// The next selected row's target; none at the end.
    std::optional<UserLevelTarget> next();

private:
    const std::set<std::string, std::less<>>& selected_;
    UserFolderCursor cursor_;
};

/// The positions, ascending, of the targets that read `folder` (paths compared component by component).
std::vector<std::size_t> targets_reading_folder(std::span<const UserLevelTarget> targets,
                                                const std::filesystem::path& folder);

}  // namespace plumewise::agents::sdk::catalog
