/*
 * Puts a skill text where a given agent looks for it under a root folder. SkillArtifact fixes
 * text, name and agent at construction; materialize hands them to deploy_skill, then copies any
 * other files next to the deployed skill. A refused deployment goes out as a TextgradError of kind
 * MaterializeFailed, while an empty list of checks is a SkilloptError.
 */
#include "plumewise/agents/skillopt/artifact/skill_artifact.hpp"

#include <algorithm>

#include "plumewise/agents/evals/isolation/workspace_files.hpp"
#include "plumewise/agents/sdk/catalog/agent_catalog.hpp"
#include "plumewise/agents/sdk/placement/skill_placement.hpp"
#include "plumewise/agents/skillopt/config/skill_name.hpp"
#include "plumewise/agents/skillopt/config/skillopt_error.hpp"
#include "plumewise/agents/skillopt/config/textgrad_error.hpp"
#include "plumewise/agents/skillopt/edits/apply_edit.hpp"
#include "plumewise/foundation/text/debug_text.hpp"

namespace plumewise::agents::skillopt::artifact {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void refuse_deploy(const std::string& why) {
    throw config::TextgradError(config::TextgradError::Kind::MaterializeFailed, "deploy_skill failed: " + why);
}

}  // namespace

fs::path deploy_skill(std::string_view agent_key, const fs::path& root, std::string_view skill_name,
                      std::string_view text) {
    const auto entry = sdk::catalog::lookup_agent_entry(agent_key);
    if (!entry) refuse_deploy(sdk::catalog::SkillDeployError::agent_not_found(agent_key).what());
    if (!entry->skills_dir) {
        refuse_deploy(sdk::catalog::SkillDeployError::unsupported(agent_key, sdk::catalog::ArtifactKind::Skill).what());
    }
    // The name is tested before the placement call, so one such as "../x" is refused here and does
    // not reach agent_skill_path.
    if (!config::is_plain_skill_name(skill_name)) {
        refuse_deploy("invalid skill name " + foundation::text::debug_quoted(skill_name));
    }
    try {
        return sdk::placement::agent_skill_path(agent_key, root, skill_name, text);
    } catch (const sdk::catalog::SkillDeployError& error) {
        refuse_deploy(error.what());
    }
}

// The text is kept as ensure_protected_region returns it, so text_ may differ from the argument.
SkillArtifact::SkillArtifact(std::string_view text, std::string name, std::string agent)
    : text_(edits::ensure_protected_region(text)), name_(std::move(name)), agent_(std::move(agent)) {}

void SkillArtifact::materialize(const fs::path& folder) const {
    const fs::path skill = deploy_skill(agent_, folder, name_, text_);
    if (!other_files_) return;
    // The skill text comes from text_, so a SKILL.md among the other files is left out of the
    // copy.
    const std::string excluded[] = {"SKILL.md"};
    try {
        evals::isolation::copy_dir_tree(*other_files_, skill.parent_path(), excluded);
    } catch (const fs::filesystem_error& error) {
        refuse_deploy(error.what());
    }
}

void ensure_checks_non_empty(std::size_t check_count) {
    if (check_count > 0) return;
    throw config::SkilloptError::empty_checks();
}

}  // namespace plumewise::agents::skillopt::artifact
