#pragma once

// The tests the program makes on its raw arguments (program path first) before the framework
// parses them. Every test compares whole arguments, byte for byte.

#include <optional>
#include <string>
#include <vector>

#include "plumewise/cli/run_end/run_mode_flags.hpp"
#include "plumewise/framework/command/command_registry.hpp"

namespace plumewise::cli::main {

/// The refusal line when the first command word (after leading global options) is one of the
/// former top-level skill commands "add", "remove", "update", "list", "read", "search".
std::optional<std::string> moved_skill_command_message(const std::vector<std::string>& args);

/// Joins each option of the addressed command that takes a number to a following word that
/// reads as a negative number ("--limit" "-3" becomes "--limit=-3"): no option is named like
/// that, so the word can only be the value, and the command's own check then reports it instead
/// of the parser taking it for an option. The command is the deepest one of `registry` that the
/// leading command words spell.
void join_negative_numbers(std::vector<std::string>& args, const framework::command::CommandRegistry& registry);

/// Any argument, the program path included, is exactly "--verbose" or "-v".
bool verbose_requested(const std::vector<std::string>& args);

/// The first command word is "mcp" and some command word is "serve": the process speaks a
/// protocol on standard output, so command output must stay off it. Command words are the
/// arguments that do not begin with "-", the value of "--skills-dir" left out.
bool is_mcp_serve_run(const std::vector<std::string>& args);

/// Whether the run shows the core's long steps (clones, downloads, skill installs) on standard
/// error: only when that is a terminal and PLUMEWISE_NO_PROGRESS is not set, outside JSON mode
/// and --verbose, and never in a server (`mcp serve`, or `server serve`, whose standard error is
/// its log).
bool shows_step_progress(const std::vector<std::string>& args, const run_end::RunModeFlags& flags, bool stderr_is_terminal,
                         bool no_progress_variable);

/// The run-mode flags of `args`.
run_end::RunModeFlags derive_run_mode_flags(const std::vector<std::string>& args);

}  // namespace plumewise::cli::main
