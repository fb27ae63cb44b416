#pragma once

// Where a tool call's output is captured, despite the name: the MCP server runs the same command
// bodies as the command line, and what a body prints is gathered here and handed to the call.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/framework/command/run_context.hpp"

namespace plumewise::cli::registration {

/// A command body with its options bound: prints through print_line, throws on failure.
using CommandBody = std::function<void()>;

/// Runs one command: the managed gate first when `gated` (a refusal throws CliError Config and
/// the body never runs), then the body in the right output scope. Under machine output without
/// a capture buffer (a command run by the MCP server) the body's lines are captured and handed
/// to `invocation` line by line once it ends, also when it fails. The body's error propagates.
void run_command_scope(std::string_view command_name, bool gated, framework::command::RunContext& invocation,
                       const CommandBody& body);

/// The captured text as lines without their line feed (and a carriage return before it); a last
/// line without a line feed counts; an empty text has none.
std::vector<std::string> split_captured_lines(std::string_view text);

}  // namespace plumewise::cli::registration
