#pragma once

// run_bash and git. A shell reaches the whole machine; git is kept to the allowed roots and runs
// no program that its arguments or the repository's configuration name. Their children never
// see the model's API keys.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/agents/runtime/tools/tool.hpp"

namespace plumewise::agents::runtime::tools {

/// Runs `argv` in the context's folder with its command environment, no input and a deadline of
/// `timeout_secs` (none past any representable time) or the context's deadline when that comes
/// first, keeping the first max_output_bytes of each stream. At the deadline the command's whole
/// process group is killed and reaped.
ToolOutput run_command_with_timeout(const std::vector<std::string>& argv, std::uint64_t timeout_secs,
                                    const foundation::process::Environment& environment, const ToolContext& context);

/// The words of `text` as a POSIX shell splits a simple command, with nothing expanded and no
/// operator recognised; none when a quote is left open.
std::optional<std::vector<std::string>> split_shell_words(std::string_view text);

/// `sh -c <command>`, with the call's timeout_secs when it is a non-negative JSON integer.
class RunBashTool : public Tool {
public:
    std::string_view name() const override { return "run_bash"; }
    chat::ToolDefinition definition() const override;
    ToolOutput execute(nlohmann::json arguments, const ToolContext& context) const override;
};

/// git with the shell-split words of `args`. Words that make git run another program or reach
/// outside the allowed roots are refused, and what the configuration names to run is pinned.
class GitTool : public Tool {
public:
    std::string_view name() const override { return "git"; }
    chat::ToolDefinition definition() const override;
    ToolOutput execute(nlohmann::json arguments, const ToolContext& context) const override;
};

}  // namespace plumewise::agents::runtime::tools
