/*
 * Builds a scratch folder that holds one skill and optional fixtures, and removes it again unless
 * it is kept. prepare_isolated_workspace reads the skill document, creates the folder, deploys the
 * document, copies the other files and takes the seeded fingerprints last. It returns a workspace,
 * a reason to run without isolation, or a failure. IsolatedWorkspace owns the folder from its
 * construction on, so leaving it early cleans up through the destructor.
 */
#include "plumewise/agents/evals/isolation/isolated_workspace.hpp"

#include <system_error>
#include <vector>

#include "plumewise/agents/evals/isolation/scratch_folders.hpp"
#include "plumewise/agents/evals/suite/case_id.hpp"
#include "plumewise/agents/sdk/catalog/agent_catalog.hpp"
#include "plumewise/agents/sdk/placement/skill_placement.hpp"
#include "plumewise/foundation/files/temp_folder.hpp"
#include "plumewise/foundation/files/atomic_file.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::evals::isolation {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWorkspaceError = "EVAL_ISOLATION_WORKSPACE: cannot ";

// Gives the failures one shape, such as "EVAL_ISOLATION_WORKSPACE: cannot create subdir:
// Permission denied". `what` therefore has to read on from "cannot".
IsolationFailed workspace_failure(std::string_view what, std::string_view detail) {
    return {std::string(kWorkspaceError) + std::string(what) + ": " + std::string(detail)};
}

std::variant<std::string, IsolationFailed> skill_document(const SkillUnderTest& skill) {
    if (const auto* document = std::get_if<SkillDocument>(&skill.source)) return document->text;
    const fs::path path = std::get<SkillFolder>(skill.source).path / "SKILL.md";
    try {
        std::string text = foundation::files::read_file(path);
        // Thrown only to reach the handler below, which turns it into an IsolationFailed like any
        // other read error.
        if (!foundation::text::is_valid_utf8(text)) throw std::runtime_error("stream did not contain valid UTF-8");
        // filesystem_error derives from runtime_error, so its handler has to come first. It uses
        // the bare error text, because what() may repeat the path already in the message.
        return text;
    } catch (const fs::filesystem_error& failure) {
        return IsolationFailed{"EVAL_ISOLATION_SOURCE_UNREADABLE: cannot read " + path.string() + ": " +
                               failure.code().message()};
    } catch (const std::runtime_error& failure) {
        return IsolationFailed{"EVAL_ISOLATION_SOURCE_UNREADABLE: cannot read " + path.string() + ": " + failure.what()};
    }
}

// Every component a plain folder name, so the folder stays below the skills folder.
bool is_safe_skill_name(std::string_view name) {
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = name.find('/', start);
        // "tools/lint" is checked as "tools" and then "lint". A leading, doubled or trailing slash
        // yields an empty component, which is checked as well.
        if (!suite::is_plain_folder_name(name.substr(start, slash - start))) return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

/// The deployed skill folder, a degrade reason, or a failure.
std::variant<fs::path, IsolationDegraded, IsolationFailed> deploy_document(std::string_view agent_key,
                                                                         const fs::path& scratch,
                                                                         const SkillUnderTest& skill,
                                                                         const std::string& document) {
    // This agent's skill folder is laid out here without asking the catalog, so the name has to be
    // checked before it becomes part of a path.
    if (agent_key == "tarnex") {
        if (!is_safe_skill_name(skill.name)) return workspace_failure("materialize skill", "invalid skill name '" + skill.name + "'");
        const fs::path folder = scratch / ".tarnex/skills" / skill.name;
        try {
            fs::create_directories(folder);
            foundation::files::write_file_atomically(folder / "SKILL.md", document);
        } catch (const fs::filesystem_error& failure) {
            return workspace_failure("materialize skill", failure.code().message());
        }
        return folder;
    }
    try {
        // The call yields the path of the skill document; callers need the folder around it, where
        // the other files go.
        return sdk::placement::agent_skill_path(agent_key, scratch, skill.name, document).parent_path();
    } catch (const sdk::catalog::SkillDeployError& failure) {
        using Kind = sdk::catalog::SkillDeployError::Kind;
        const std::string key(agent_key);
        // An agent the catalog cannot place a skill for is no failure: the run can go on without
        // isolation. Any other error means that deployment was possible but went wrong, and is
        // reported as a failure.
        if (failure.kind() == Kind::AgentNotFound)
            return IsolationDegraded{"agent '" + key + "' is not in the deploy catalog; running with the inherited environment instead"};
        if (failure.kind() == Kind::Unsupported)
            return IsolationDegraded{"agent '" + key + "' has no skills path in the deploy catalog; running with the inherited environment instead"};
        return workspace_failure("materialize skill", failure.what());
    }
}

/// Steps after the skill is deployed: its other files, the fixtures, the seeded fingerprints.
std::optional<IsolationFailed> fill_workspace(IsolatedWorkspace& workspace, const SkillUnderTest& skill,
                                              const fs::path& workspace_root,
                                              const std::optional<fs::path>& workspace_subdir,
                                              std::span<const fs::path> left_out) {
    // What the copies read, so that the snapshot reads none of them again.
    CopiedFiles copied;
    const auto* folder = std::get_if<SkillFolder>(&skill.source);
    const auto* document = std::get_if<SkillDocument>(&skill.source);
    // A source that is no folder must be a SkillDocument, as its pointer is read without a test.
    // Its other files are optional.
    const std::optional<fs::path> other_files = folder ? std::optional(folder->path) : document->other_files;
    if (other_files) {
        // The document was already deployed in the form the agent needs. Copying the source's
        // SKILL.md would put a second version in its place.
        const std::string excluded[] = {"SKILL.md"};
        try {
            copy_dir_tree(*other_files, workspace.skill_folder(), excluded, left_out, &copied);
        } catch (const fs::filesystem_error& failure) {
            return workspace_failure("copy skill files", failure.what());
        }
    }
    if (workspace_subdir) {
        std::error_code error;
        // Created even if there are no fixtures, so that the working folder exists for the run.
        fs::create_directories(workspace.work_dir(), error);
        if (error) return workspace_failure("create subdir", error.message());
        const fs::path fixtures = workspace_root / *workspace_subdir;
        // A missing fixtures folder is no error; the working folder then just starts without
        // fixtures.
        if (fs::exists(fixtures, error)) {
            try {
                copy_dir_tree(fixtures, workspace.work_dir(), {}, left_out, &copied);
            } catch (const fs::filesystem_error& failure) {
                return workspace_failure("copy fixtures", failure.what());
            }
        }
    }
    try {
        // Has to be the last step, so that the fingerprints cover all seeded files and a later
        // comparison shows only what changed afterwards. `copied` is given up here.
        workspace.set_seeded(fingerprint_workspace(workspace.scratch(), std::move(copied)));
    } catch (const fs::filesystem_error& failure) {
        return workspace_failure("snapshot seeded workspace", failure.what());
    }
    return std::nullopt;
}

}  // namespace

IsolatedWorkspace::IsolatedWorkspace(fs::path scratch, fs::path work_dir, fs::path skill_folder)
    : scratch_(std::move(scratch)), work_dir_(std::move(work_dir)), skill_folder_(std::move(skill_folder)) {}

// The source is marked as kept because a moved-from path has no guaranteed value. Otherwise its
// destructor could delete the folder that now belongs to the new object.
IsolatedWorkspace::IsolatedWorkspace(IsolatedWorkspace&& other) noexcept
    : scratch_(std::move(other.scratch_)),
      work_dir_(std::move(other.work_dir_)),
      skill_folder_(std::move(other.skill_folder_)),
      seeded_(std::move(other.seeded_)),
      kept_(other.kept_) {
    other.kept_ = true;
}

IsolatedWorkspace::~IsolatedWorkspace() {
    if (kept_ || scratch_.empty()) return;
    // The error code overload keeps a failed removal from throwing out of the destructor; what
    // cannot be removed stays behind.
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
}

// Changes only the stored paths and moves no files. `scratch_` is replaced last, since both
// relative paths are taken from its old value: with scratch "/tmp/w", work folder "/tmp/w/app" and
// location "/keep", the work folder becomes "/keep/app". Afterwards the destructor leaves the
// folder alone.
void IsolatedWorkspace::keep_at(const fs::path& location) {
    work_dir_ = location / work_dir_.lexically_relative(scratch_);
    skill_folder_ = location / skill_folder_.lexically_relative(scratch_);
    scratch_ = location;
    kept_ = true;
}

PreparedIsolation prepare_isolated_workspace(std::string_view agent_key, const fs::path& workspace_root,
                                             const SkillUnderTest& skill, const std::optional<fs::path>& workspace_subdir,
                                             std::span<const fs::path> left_out) {
    // Read before anything is created, so an unreadable skill leaves no folder behind.
    std::variant<std::string, IsolationFailed> document = skill_document(skill);
    if (auto* failed = std::get_if<IsolationFailed>(&document)) return std::move(*failed);
    std::error_code error;
    const fs::path scratch = foundation::files::create_owned_temp_folder(kWorkspaceFolderPrefix, error);
    if (error) return workspace_failure("create scratch workspace", error.message());
    auto deployed = deploy_document(agent_key, scratch, skill, std::get<std::string>(document));
    if (!std::holds_alternative<fs::path>(deployed)) {
        // No workspace object owns the folder yet, so it is removed by hand for a degraded run as
        // well as for a failure.
        fs::remove_all(scratch, error);
        if (auto* degraded = std::get_if<IsolationDegraded>(&deployed)) return std::move(*degraded);
        return std::move(std::get<IsolationFailed>(deployed));
    }
    // From here on the object owns the folder, and a failed fill removes it on return. Without a
    // subfolder the agent works in the scratch folder itself.
    IsolatedWorkspace workspace(scratch, workspace_subdir ? scratch / *workspace_subdir : scratch,
                                std::get<fs::path>(deployed));
    // Compared as canonical paths, so another spelling of the same folder is left out as well.
    std::vector<fs::path> canonical_left_out;
    // weakly_canonical also accepts a path whose last parts do not exist.
    for (const fs::path& folder : left_out) canonical_left_out.push_back(fs::weakly_canonical(folder, error));
    if (std::optional<IsolationFailed> failed =
            fill_workspace(workspace, skill, workspace_root, workspace_subdir, canonical_left_out))
        return std::move(*failed);
    return workspace;
}

// The result only names folders. The workspace has to outlive the run that uses them, because its
// destructor deletes them unless it was kept.
sdk::runner::SkillIsolation isolation_environment(const IsolatedWorkspace& workspace, const SkillUnderTest& skill,
                                                  const std::optional<fs::path>& codex_home) {
    return {.scratch_folder = workspace.scratch(), .skill_name = skill.name, .skill_path = workspace.skill_folder(),
            .codex_home = codex_home};
}

std::string degrade_warning(std::string_view agent_key, std::string_view reason) {
    return "warning: skill isolation degraded to inherit on agent '" + std::string(agent_key) + "': " + std::string(reason);
}

}  // namespace plumewise::agents::evals::isolation
