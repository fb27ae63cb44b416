#pragma once

// How handlers read the validated argument map: a value of another kind than asked for reads as
// absent, never as an error, because handlers do not fail on user input.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "plumewise/framework/command/run_context.hpp"
#include "plumewise/framework/spec/validated_args.hpp"

namespace plumewise::cli {

/// The boolean under `name`; false when it is missing or not a boolean.
bool arg_flag(const framework::ValidatedArgs& args, std::string_view name);
/// The text under `name` as a path; none when it is missing or not text.
std::optional<std::filesystem::path> arg_path(const framework::ValidatedArgs& args, std::string_view name);
/// The text under `name` (a free text or an enumeration word); empty when missing or not text.
std::string arg_text_or_empty(const framework::ValidatedArgs& args, std::string_view name);
/// The text under `name`, else `fallback`.
std::string arg_text_or(const framework::ValidatedArgs& args, std::string_view name, std::string_view fallback);

/// The global options of the running command line; an empty map when the caller has none.
const framework::ValidatedArgs& global_args_of(const framework::RunContext& invocation);
/// The global `--skills-dir` of the running command line; none when not given.
std::optional<std::filesystem::path> global_skills_dir(const framework::RunContext& invocation);
/// The global `--global` flag of the running command line; false when not given.
bool global_scope_option(const framework::RunContext& invocation);

}  // namespace plumewise::cli
