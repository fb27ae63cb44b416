#pragma once

#include <functional>
#include <optional>
#include <string>

#include "plumewise/framework/spec/validated_args.hpp"

namespace plumewise::framework::mcp {

/// How an `mcp serve` run announces itself.
struct McpOutputMode {
    bool quiet = false;
    bool json = false;

    friend bool operator==(const McpOutputMode&, const McpOutputMode&) = default;
};

/// A variable's value when it is set (empty included) and valid UTF-8.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

/// This process's environment, as EnvironmentLookup reads it.
std::optional<std::string> process_environment(const char* name);

/// Quiet when QUIET is set to any value, else the `quiet` flag of `context_args`, else of
/// `command_args`. JSON when OUTPUT_FORMAT, trimmed and lower-cased, is "json", else the `json`
/// flag of either map, else an `output` or `format` text "json" in `context_args`.
McpOutputMode mcp_output_mode(const spec::ValidatedArgs& context_args, const spec::ValidatedArgs& command_args,
                              const EnvironmentLookup& environment = process_environment);

}  // namespace plumewise::framework::mcp
