/*
 * Decides whether a run is quiet and whether it answers in JSON, from global arguments, command
 * arguments and environment variables. The sources are joined with `or`, so none of them can
 * switch off what another asks for.
 */
#include "plumewise/cli/commands/mcp_output_mode.hpp"

#include <cstdlib>
#include <string_view>

#include "plumewise/cli/commands/command_input.hpp"

namespace plumewise::cli {

namespace {

// Maps an unset variable to an empty view, so callers treat unset and empty alike.
std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string_view(value) : std::string_view();
}

bool asks_quiet(const framework::ValidatedArgs& args) { return arg_flag(args, "quiet"); }

bool asks_json(const framework::ValidatedArgs& args) {
    return arg_flag(args, "json") || arg_text_or_empty(args, "output") == "json" ||
           arg_text_or_empty(args, "format") == "json";
}

}  // namespace

McpOutputMode mcp_output_mode(const framework::ValidatedArgs& global_args,
                              const framework::ValidatedArgs& command_args) {
    // Unset, empty, `0` and `false` mean not quiet; other values do, even `no` or `FALSE`, as the
    // comparison is exact.
    const std::string_view quiet = environment("QUIET");
    return McpOutputMode{
        .quiet = asks_quiet(global_args) || asks_quiet(command_args) ||
                 !(quiet.empty() || quiet == "0" || quiet == "false"),
        .json = asks_json(global_args) || asks_json(command_args) || environment("OUTPUT_FORMAT") == "json",
    };
}

}  // namespace plumewise::cli
