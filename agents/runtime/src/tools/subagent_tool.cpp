/*
 * Runs a sub-agent for the spawn_subagent tool. A call's working directory is resolved and checked
 * against the parent's allowed roots, then a narrowed copy of the parent's configuration and tool
 * context is handed to the attached loop. The loop's outcome is returned to the model as a JSON
 * report, whether the child succeeded or failed.
 */
#include <system_error>

#include <nlohmann/json.hpp>

#include "plumewise/agents/runtime/tools/registry_tools.hpp"
#include "plumewise/core/model/path_safety.hpp"

namespace plumewise::agents::runtime::tools {

namespace {

namespace fs = std::filesystem;

/// A non-negative JSON integer written without fraction or exponent, within 32 bits.
std::optional<std::uint32_t> iteration_argument(const nlohmann::json& arguments) {
    const auto found = arguments.find("max_iterations");
    if (found == arguments.end() || !found->is_number_integer()) return std::nullopt;
    // The unsigned test comes first because a value above the signed 64-bit maximum must not be
    // judged by its signed reading. So 4294967295 is accepted, while 4294967296 and -1 give
    // nullopt.
    if (found->is_number_unsigned() || found->get<std::int64_t>() >= 0) {
        const auto value = found->get<std::uint64_t>();
        if (value <= UINT32_MAX) return static_cast<std::uint32_t>(value);
    }
    return std::nullopt;
}

bool within_some_root(const fs::path& canonical, const std::vector<fs::path>& roots) {
    for (const fs::path& root : roots) {
        std::error_code error;
        // Roots are made canonical too, so that links in a root's own path do not spoil the
        // comparison. A root that cannot be resolved is skipped, and an empty list admits nothing.
        const fs::path canonical_root = fs::canonical(root, error);
        if (!error && core::model::is_within_root(canonical, canonical_root)) return true;
    }
    return false;
}

std::string report(bool succeeded, const std::string& final_message, const std::string& key_findings) {
    const nlohmann::json document = {{"changed_files", nlohmann::json::array()},
                                     {"final_message", final_message},
                                     {"key_findings", key_findings},
                                     {"status", succeeded ? "success" : "failed"}};
    return document.dump();
}

}  // namespace

// Starts from a full copy of the parent, so a setting added to AgentConfig reaches the child
// unless it is overridden or reset here.
config::AgentConfig subagent_config(const config::AgentConfig& parent, const fs::path& workdir,
                                    std::optional<std::uint32_t> max_iterations) {
    config::AgentConfig child = parent;
    child.workdir = workdir;
    child.allowed_roots = {workdir};
    child.max_iterations = max_iterations.value_or(parent.max_iterations);
    // Each level has one less to give: a parent at 2 makes a child at 1, and a parent at 0 keeps 0
    // rather than going below it.
    child.max_subagent_depth = parent.max_subagent_depth > 0 ? parent.max_subagent_depth - 1 : 0;
    child.instructions_file.reset();
    child.persona.reset();
    // The child stays under the parent persona's tool limits, but the persona's other fields are
    // not carried over. A persona without either list is dropped altogether.
    if (parent.persona && (parent.persona->tools || parent.persona->disallowed_tools)) {
        child.persona = persona::AgentPersona{.name = parent.persona->name,
                                              .tools = parent.persona->tools,
                                              .disallowed_tools = parent.persona->disallowed_tools};
    }
    child.personas.clear();
    child.host_tools.reset();
    child.harness_snapshot = false;
    return child;
}

ToolOutput SpawnSubagentTool::execute(nlohmann::json arguments, const ToolContext& context) const {
    const std::string workdir = required_text(arguments, "workdir");
    const std::string prompt = required_text(arguments, "prompt");
    const fs::path joined = fs::path(workdir).is_absolute() ? fs::path(workdir) : context.cwd / workdir;
    std::error_code error;
    const fs::path canonical = fs::canonical(joined, error);
    // canonical needs an existing path, so a missing directory ends here with an exception, unlike
    // one outside the roots, which is reported as an error output.
    if (error) {
        throw errors::LoopStepError::unresolvable_workdir(workdir, error.message());
    }
    if (!within_some_root(canonical, context.allowed_roots)) {
        return {std::string(errors::kSubagentLimitCode) + "subagent workdir '" + workdir + "' is outside parent allowed roots", true};
    }
    // system_prompt and tools_allowlist are declared for the model but do not shape the child.
    if (!loop_) return tool_failure("no agent loop is attached to run sub-agents");
    const config::AgentConfig child = subagent_config(parent_, joined, iteration_argument(arguments));
    ToolContext child_context = context;
    child_context.cwd = joined;
    child_context.allowed_roots = {joined};
    const SubagentOutcome outcome = loop_(child, prompt, child_context);
    // On failure the loop's text appears twice: prefixed in final_message and bare in
    // key_findings.
    if (!outcome.succeeded) return {report(false, "Sub-agent failed: " + outcome.text, outcome.text), true};
    return {report(true, outcome.text, outcome.text), false};
}

}  // namespace plumewise::agents::runtime::tools
