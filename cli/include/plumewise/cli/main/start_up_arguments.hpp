#pragma once

// The tests the program makes on its raw arguments (program path first) before the framework
// parses them. Every test compares whole arguments, byte for byte.

#include <optional>
#include <string>
#include <vector>

#include "plumewise/cli/main/run_mode_flags.hpp"

namespace plumewise::cli {

/// The refusal line when the first command word (after leading global options) is one of the
/// former top-level skill commands "add", "remove", "update", "list", "read", "search".
std::optional<std::string> moved_skill_command_message(const std::vector<std::string>& args);

/// When "skill" and "search" both occur, joins each `--limit`/`-l` that is followed by a negative
/// whole number to it ("--limit=-5"), so that the command's own range check reports the number
/// instead of the parser taking it for an option.
void rewrite_negative_search_limit(std::vector<std::string>& args);

/// The same joining for the counts of the `analysis` commands (`--limit`/`-l`, `--num-clusters`/
/// `-k`, `--min-size`) when the first command word is "analysis", so that their lower bound
/// names the option.
void rewrite_negative_analysis_counts(std::vector<std::string>& args);

/// Any argument, the program path included, is exactly "--verbose" or "-v".
bool verbose_requested(const std::vector<std::string>& args);

/// The first positional word is "mcp" and some positional word is "serve": the process speaks a
/// protocol on standard output, so command output must stay off it.
bool is_mcp_serve_run(const std::vector<std::string>& args);

/// Whether the run shows the core's long steps (clones, downloads, skill installs) on standard
/// error: only when that is a terminal and PLUMEWISE_NO_PROGRESS is not set, outside JSON mode
/// and --verbose, and never in a server (`mcp serve`, or `server serve`, whose standard error is
/// its log).
bool shows_step_progress(const std::vector<std::string>& args, const RunModeFlags& flags, bool stderr_is_terminal,
                         bool no_progress_variable);

/// The run-mode flags of `args`.
RunModeFlags derive_run_mode_flags(const std::vector<std::string>& args);

}  // namespace plumewise::cli
