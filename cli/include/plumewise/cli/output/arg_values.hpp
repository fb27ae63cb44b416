#pragma once

// The readers handlers use beside arg_access: optional texts, numbers and lists, and the
// required arguments whose absence means the framework broke its contract.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/cli/output/format_selection.hpp"
#include "plumewise/framework/run_context.hpp"
#include "plumewise/framework/validated_args.hpp"

namespace plumewise::cli {

/// The text under `name`; none when it is missing or not text.
std::optional<std::string> arg_text(const framework::ValidatedArgs& args, std::string_view name);
/// The integer under `name`; none when it is missing or not an integer.
std::optional<std::int64_t> arg_int(const framework::ValidatedArgs& args, std::string_view name);
/// The float under `name`, or an integer taken as a float; none otherwise.
std::optional<double> arg_float(const framework::ValidatedArgs& args, std::string_view name);
/// The text members of the list under `name` in their order (members of another kind skipped);
/// a single text gives a one-member list; anything else an empty one.
std::vector<std::string> arg_text_list(const framework::ValidatedArgs& args, std::string_view name);
/// arg_text_list as paths.
std::vector<std::filesystem::path> arg_path_list(const framework::ValidatedArgs& args, std::string_view name);

/// The global options of the running command line; an empty map when the caller has none.
const framework::ValidatedArgs& global_args_of(const framework::RunContext& invocation);

/// The format the text of `--format` names exactly; none for any other text and when absent.
std::optional<OutputFormat> arg_output_format(const framework::ValidatedArgs& args);

/// The text of a required argument. The framework refuses a command line without it, so a
/// missing value is a programming error: std::logic_error with `missing`, or with `not_text`
/// when the value is of another kind.
std::string required_text(const framework::ValidatedArgs& args, std::string_view name, std::string_view missing,
                          std::string_view not_text);

}  // namespace plumewise::cli
