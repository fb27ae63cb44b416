#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "plumewise/agents/evals/artifacts/artifact_records.hpp"

namespace plumewise::agents::evals::isolation {

/// What a trial's isolation request became.
struct IsolationOutcome {
    bool requested = false;
    /// Why isolation was dropped and the trial ran inherited.
    std::optional<std::string> degrade_reason;
    /// The folder the agent worked in, when the trial ran isolated.
    std::optional<std::filesystem::path> work_dir;
    /// Whether codex got a scratch CODEX_HOME.
    bool scratch_codex_home = false;
};

/// The trial's isolation report: the scopes each agent can isolate, and the agent's version and
/// (for claude) ambient skills from the first init line of its standard output.
artifacts::IsolationReport build_isolation_report(std::string_view agent_key, const IsolationOutcome& outcome,
                                                  std::string_view agent_stdout);
/// The same with the init line already found (agent_init_line), or none.
artifacts::IsolationReport build_isolation_report_from_init(std::string_view agent_key, const IsolationOutcome& outcome,
                                                            const std::optional<nlohmann::json>& init);

/// The first line of `bytes` that is a JSON object of type "system" and subtype "init".
std::optional<nlohmann::json> agent_init_line(std::string_view bytes);

/// Where a failed trial's scratch folder was kept, and the line that says so.
struct RetainedWorkspace {
    std::filesystem::path location;
    std::string notice;
};

/// Moves `scratch` to `workspace-{case_id}` (then `-2`, `-3`, ...) in `retain_dir`, creating it.
/// When the move fails (another file system, say) the folder stays where it is.
RetainedWorkspace retain_failed_workspace(const std::filesystem::path& scratch, std::string_view case_id,
                                          const std::filesystem::path& retain_dir);

}  // namespace plumewise::agents::evals::isolation
