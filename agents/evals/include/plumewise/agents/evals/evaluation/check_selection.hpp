#pragma once

// Which checks apply to a case and which of them a backend can observe at all.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/agents/evals/checks/checks_file.hpp"

namespace plumewise::agents::evals::evaluation {

using checks::CheckDefinition;

/// What check evaluation knows of the backend that produced a trace.
struct ObservabilityContext {
    /// The skill folder placed in the isolated workspace, as text; absent when not isolated.
    std::optional<std::string> document_path;
    std::string agent_key;
    /// Whether the backend's event stream yields `tool_use` records.
    bool decodes_tool_use = true;
    /// Whether the backend offers a tool named "Skill".
    bool has_skill_tool = true;
    /// The folder the agent worked in, as it saw it: relative paths in tool inputs resolve
    /// against it. Absent, only absolute paths are looked for.
    std::optional<std::filesystem::path> work_dir;

    /// The flags of the agent kind `agent_key` names; a key naming no known agent gets both.
    static ObservabilityContext for_agent(std::string_view agent_key, std::optional<std::string> document_path);
    /// No document path, agent "unknown", both flags: every check is observable.
    static ObservabilityContext neutral();
};

/// "trigger_expectation", "command_contains", "skill_invoked", "file_exists" or "max_tool_calls"
/// (also for a check written max_command_count).
std::string_view kind_name(const CheckDefinition& check);
bool is_required(const CheckDefinition& check);
/// True when the check has no case list or its list holds `case_id` byte for byte.
bool applies_to_case(const CheckDefinition& check, std::string_view case_id);

/// The reason `check` cannot be observed in `context`, if it cannot.
std::optional<std::string> unobservable_reason(const CheckDefinition& check, const ObservabilityContext& context);

/// The checks that apply to the case, in file order; when none is a skill_invoked check, an
/// implicit required one expecting `should_trigger` is appended, so every case gets a result.
std::vector<CheckDefinition> checks_for_case(const std::vector<CheckDefinition>& checks, std::string_view case_id,
                                             bool should_trigger);

}  // namespace plumewise::agents::evals::evaluation
