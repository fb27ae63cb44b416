#pragma once

// The settings of one agent run, shared by the argument builder, the process transport and the
// built-in agent.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/foundation/json/json_value.hpp"

namespace plumewise::agents::sdk::runner {

enum class SandboxPolicy { ReadOnly, BoundedWrite, Unrestricted };

/// "read-only", "bounded-write" or "unrestricted", as messages name the policy.
std::string_view sandbox_policy_name(SandboxPolicy policy);

/// A run whose user-level skills are kept away from the agent. The eval trial runner fills it.
struct SkillIsolation {
    std::filesystem::path scratch_folder;  // carried, not read, by the runner
    std::string skill_name;                // carried, not read, by the runner
    std::filesystem::path skill_path;      // the isolated skill's folder
    std::optional<std::filesystem::path> codex_home;  // a scratch Codex home
};

struct AgentRunOptions {
    std::vector<std::filesystem::path> extra_writable_roots;
    std::optional<std::string> model;
    std::optional<std::filesystem::path> cwd;
    std::optional<std::string> session_id;  // resume this session
    // Each of the three policy_* settings only switches on the policy arguments of the vector.
    std::optional<std::filesystem::path> policy_root;
    std::optional<SkillIsolation> isolation;
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<foundation::json::JsonValue> persona;
    std::optional<foundation::json::JsonValue> policy_document;
    std::map<std::string, foundation::json::JsonValue> agents;
    bool yolo = false;  // the agent may use its tools without asking
    bool stream = false;
    bool usage_events = true;
    bool raw_line_events = false;
    bool harness_snapshot = false;  // the built-in loop reports its set-up first
    bool policy_arguments = false;
    bool bare = false;
    bool no_session = false;
    bool skip_git_repo_check = false;
    std::optional<SandboxPolicy> sandbox;
    /// Added to the environment of the agent program, or of the built-in agent's commands: the
    /// marker that ties the run's processes to its job.
    std::map<std::string, std::string> extra_environment;
};

}  // namespace plumewise::agents::sdk::runner
