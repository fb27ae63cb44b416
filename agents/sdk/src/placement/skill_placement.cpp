/*
 * Installs a skill for one agent by replacing its folder with a fresh one that holds the given
 * SKILL.md. agent_skill_path finds the agent's skills directory, checks the name and then the
 * joined path, and only after that removes and writes, so a refused request has changed nothing on
 * disk. Service and filesystem errors caught on the way are rethrown as SkillDeployError.
 */
#include "plumewise/agents/sdk/placement/skill_placement.hpp"

#include <system_error>

#include "plumewise/agents/sdk/catalog/agent_catalog.hpp"
#include "plumewise/agents/sdk/hooks/settings_writer.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/path_safety.hpp"
#include "plumewise/core/model/skill_id.hpp"
#include "plumewise/core/project_state/managed_paths.hpp"
#include "plumewise/foundation/files/atomic_file.hpp"

namespace plumewise::agents::sdk::placement {

namespace fs = std::filesystem;

namespace {

// The old folder goes first so that files of an earlier install do not linger beside the new
// SKILL.md; the folder must exist again before the write.
void replace_skill_folder(const fs::path& folder, std::string_view skill_md) {
    try {
        core::project_state::remove_path_no_follow(folder);
        fs::create_directories(folder);
        foundation::files::write_file_atomically(folder / "SKILL.md", skill_md);
    } catch (const core::ServiceError& error) {
        // The system's own message is preferred when the error carries one.
        throw catalog::SkillDeployError::filesystem(error.io_error() ? error.io_error()->message() : error.what());
    } catch (const fs::filesystem_error& error) {
        throw catalog::SkillDeployError::filesystem(hooks::describe_file_error(error));
    }
}

}  // namespace

// The name comes from project files a cloned repository sets ("../../x"); only a skill
// identifier may be joined, so the removal below can never reach outside the skills folder.
void check_skill_name(std::string_view name) {
    try {
        core::model::validate_skill_id(std::string(name));
    } catch (const core::ServiceError& error) {
        throw catalog::SkillDeployError::invalid_skill_name(name, error.detail());
    }
}

fs::path agent_skill_path(std::string_view key, const fs::path& root, std::string_view skill_name,
                          std::string_view skill_md) {
    const std::optional<catalog::AgentTableEntry> entry = catalog::lookup_agent_entry(key);
    if (!entry) throw catalog::SkillDeployError::agent_not_found(key);
    if (!entry->skills_dir) throw catalog::SkillDeployError::unsupported(key, catalog::ArtifactKind::Skill);
    check_skill_name(skill_name);

    // Both paths are normalised as text so that ".." is folded before they are compared: "../../x"
    // below /p/a/skills becomes /p/x, which is outside.
    const fs::path skills = (root / *entry->skills_dir).lexically_normal();
    const fs::path folder = (skills / skill_name).lexically_normal();
    // A second guard behind the name check. The skills folder itself is refused as well, since
    // replacing it would delete every other skill in it.
    if (folder == skills || !core::model::is_within_root(folder, skills)) {
        throw catalog::SkillDeployError::invalid_skill_name(skill_name, "the folder would lie outside " + skills.string());
    }
    replace_skill_folder(folder, skill_md);
    return folder / "SKILL.md";
}

}  // namespace plumewise::agents::sdk::placement
