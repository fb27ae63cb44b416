#pragma once

#include <optional>
#include <string_view>

#include "plumewise/cli/output/output_format.hpp"

namespace plumewise::cli::output {


/// The format named exactly (case-sensitively) by the `--format` value; none when absent or unknown.
std::optional<OutputFormat> parse_output_format(std::optional<std::string_view> text);

/// The format a command prints in: the given one, else json with `--json`, else table. Throws
/// CliError Config when both `--format` and `--json` are given, whatever the format.
OutputFormat resolve_output_format(std::optional<OutputFormat> format, bool json_flag);

/// resolve_output_format for the eval commands, which also refuse grid and xml (CliError Config).
OutputFormat resolve_eval_output_format(std::optional<OutputFormat> format, bool json_flag);

}  // namespace plumewise::cli::output
