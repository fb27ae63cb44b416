#pragma once

// The scratch folder an isolated trial runs in: a fresh private folder in the system's temporary
// folder, never in the user's project, holding only the skill under test and the case's fixtures.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "plumewise/agents/evals/isolation/workspace_files.hpp"
#include "plumewise/agents/sdk/runner/run_options.hpp"

namespace plumewise::agents::evals::isolation {

/// A folder holding SKILL.md and the skill's other files.
struct SkillFolder {
    std::filesystem::path path;
};
/// The text of a SKILL.md, and the folder whose other files ship with it, if any (its own SKILL.md
/// is left out).
struct SkillDocument {
    std::string text;
    std::optional<std::filesystem::path> other_files;
};

struct SkillUnderTest {
    std::string name;
    std::variant<SkillFolder, SkillDocument> source;
};

/// An isolated trial's scratch folder, removed when this goes unless it was kept.
class IsolatedWorkspace {
public:
    IsolatedWorkspace(std::filesystem::path scratch, std::filesystem::path work_dir, std::filesystem::path skill_folder);
    ~IsolatedWorkspace();
    IsolatedWorkspace(IsolatedWorkspace&& other) noexcept;
    IsolatedWorkspace& operator=(IsolatedWorkspace&&) = delete;
    IsolatedWorkspace(const IsolatedWorkspace&) = delete;
    IsolatedWorkspace& operator=(const IsolatedWorkspace&) = delete;

    const std::filesystem::path& scratch() const { return scratch_; }
    const std::filesystem::path& work_dir() const { return work_dir_; }
    const std::filesystem::path& skill_folder() const { return skill_folder_; }
    const SeededWorkspace& seeded() const { return seeded_; }
    void set_seeded(SeededWorkspace seeded) { seeded_ = std::move(seeded); }

    /// The folder now lives at `location` (retention moved it) and is no longer removed.
    void keep_at(const std::filesystem::path& location);

private:
    std::filesystem::path scratch_;
    std::filesystem::path work_dir_;
    std::filesystem::path skill_folder_;
    SeededWorkspace seeded_;
    bool kept_ = false;
};

/// Isolation dropped: the trial runs in the inherited environment.
struct IsolationDegraded {
    std::string reason;
};
/// The trial ends as an error with this text.
struct IsolationFailed {
    std::string message;
};

using PreparedIsolation = std::variant<IsolatedWorkspace, IsolationDegraded, IsolationFailed>;

/// Prepares an isolated trial of `agent_key`: reads the skill, makes the scratch folder, deploys
/// SKILL.md where the agent reads project skills, copies the skill's other files and the case's
/// fixtures (`workspace_root` joined with `workspace_subdir`, when that exists), and fingerprints
/// what the agent will find. The project folder is only read. The files and folders of `left_out`
/// (the suite, an eval run's output folder) are copied at no depth, nor are earlier eval runs.
PreparedIsolation prepare_isolated_workspace(std::string_view agent_key, const std::filesystem::path& workspace_root,
                                             const SkillUnderTest& skill,
                                             const std::optional<std::filesystem::path>& workspace_subdir,
                                             std::span<const std::filesystem::path> left_out = {});

/// What the agent run gets of an isolated workspace.
sdk::runner::SkillIsolation isolation_environment(const IsolatedWorkspace& workspace, const SkillUnderTest& skill,
                                                  const std::optional<std::filesystem::path>& codex_home);

/// "warning: skill isolation degraded to inherit on agent '{}': {}".
std::string degrade_warning(std::string_view agent_key, std::string_view reason);

}  // namespace plumewise::agents::evals::isolation
