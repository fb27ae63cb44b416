#include "plumewise/agents/runtime/tools/command_tools.hpp"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::runtime::tools {

namespace {

namespace process = foundation::process;

/// Past this a deadline is treated as none, as no clock can represent it.
constexpr std::uint64_t kLongestTimeoutSecs = 100ULL * 365 * 24 * 3600;
/// How long a command's output is still read after its shell has exited.
constexpr std::chrono::milliseconds kReadAfterExit{1000};

int exit_code(const process::ExitStatus& status) {
    if (status.code) return *status.code;
    return 128 + status.signal.value_or(0);
}

std::uint64_t bash_timeout_secs(const nlohmann::json& arguments, const ToolContext& context) {
    if (arguments.is_object()) {
        const auto found = arguments.find("timeout_secs");
        if (found != arguments.end() && found->is_number_unsigned()) return found->get<std::uint64_t>();
        if (found != arguments.end() && found->is_number_integer() && found->get<std::int64_t>() >= 0) {
            return static_cast<std::uint64_t>(found->get<std::int64_t>());
        }
    }
    return static_cast<std::uint64_t>(context.command_timeout.count());
}

}  // namespace

ToolOutput run_command_with_timeout(const std::vector<std::string>& argv, std::uint64_t timeout_secs,
                                    const process::Environment& environment, const ToolContext& context) {
    process::ChildCommand command{.argv = argv, .environment = environment, .working_dir = context.cwd};
    // The extra bytes let a character cut by the cap still show where it began.
    command.stdout_limit = context.max_output_bytes + 3;
    command.stderr_limit = context.max_output_bytes + 3;
    command.over_limit = process::OverLimit::KeepFirst;
    // The command ends when its shell does: what it left running in the background (a server,
    // say), which may hold its output open, is ended with the run, not waited for.
    command.read_after_exit = kReadAfterExit;
    if (timeout_secs <= kLongestTimeoutSecs) command.time_limit = std::chrono::seconds(timeout_secs);
    if (context.deadline) {
        const auto left = std::max(std::chrono::ceil<std::chrono::milliseconds>(*context.deadline - std::chrono::steady_clock::now()),
                                   std::chrono::milliseconds(0));
        command.time_limit = std::min(command.time_limit.value_or(left), left);
    }
    process::ChildResult result;
    try {
        result = process::run_child(command);
    } catch (const process::ProcessError& error) {
        return {std::string("failed to spawn command: ") + error.what(), true};
    }
    if (result.ending == process::Ending::TimedOut) {
        return tool_failure("command timed out after " + std::to_string(timeout_secs) + "s");
    }
    std::string joined = std::move(result.out) + result.err;
    if (joined.size() > context.max_output_bytes) joined.resize(context.max_output_bytes);
    std::string text = foundation::text::to_utf8_lossy(joined);
    const int code = exit_code(result.status);
    if (code == 0) return {std::move(text), false};
    return {"exit code " + std::to_string(code) + ": " + text, true};
}

chat::ToolDefinition RunBashTool::definition() const {
    return function_definition("run_bash", "Execute a shell command",
                               {{"command", {{"type", "string"}}}, {"timeout_secs", {{"type", "integer"}}}}, {"command"});
}

ToolOutput RunBashTool::execute(nlohmann::json arguments, const ToolContext& context) const {
    const std::string script = required_text(arguments, "command");
    return run_command_with_timeout({"sh", "-c", script}, bash_timeout_secs(arguments, context),
                                    context.command_environment, context);
}

}  // namespace plumewise::agents::runtime::tools
