#pragma once

// What a command handler reads when it builds its options record, and the one place that reads
// the validated argument map. The readers never fail on user input: a value of another kind than
// asked for reads as absent, because handlers do not fail on user input.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/cli/output/format_selection.hpp"
#include "plumewise/framework/command/run_context.hpp"
#include "plumewise/framework/spec/validated_args.hpp"

namespace plumewise::cli::context {
class CliContext;
}  // namespace plumewise::cli::context

namespace plumewise::cli::common {

/// One dispatch as a handler sees it: the command's own arguments, the invocation (for the
/// global options) and the shared command context (null unless the command uses the service).
struct CommandInput {
    const framework::spec::ValidatedArgs& args;
    const framework::command::RunContext& invocation;
    std::shared_ptr<context::CliContext> context;
};

/// The global --skills-dir and --global of the running command line.
struct GlobalScope {
    std::optional<std::filesystem::path> skills_dir;
    bool global = false;

    bool operator==(const GlobalScope&) const = default;
};

GlobalScope read_global_scope(const framework::command::RunContext& invocation);

/// The global options of the running command line; an empty map when the caller has none.
const framework::spec::ValidatedArgs& global_args_of(const framework::command::RunContext& invocation);
/// The global `--skills-dir` of the running command line; none when not given.
std::optional<std::filesystem::path> global_skills_dir(const framework::command::RunContext& invocation);
/// The global `--global` flag of the running command line; false when not given.
bool global_scope_option(const framework::command::RunContext& invocation);

/// The switches of the commands that change installed skills or bundles.
struct LifecycleSwitches {
    bool reindex = false;
    bool no_reindex = false;  ///< the body refuses it together with reindex
    bool dry_run = false;
    bool json = false;

    bool operator==(const LifecycleSwitches&) const = default;
};

LifecycleSwitches read_lifecycle_switches(const framework::spec::ValidatedArgs& args);

/// The boolean under `name`; false when it is missing or not a boolean.
bool arg_flag(const framework::spec::ValidatedArgs& args, std::string_view name);
/// The text under `name` as a path; none when it is missing or not text.
std::optional<std::filesystem::path> arg_path(const framework::spec::ValidatedArgs& args, std::string_view name);
/// The text under `name` (a free text or an enumeration word); empty when missing or not text.
std::string arg_text_or_empty(const framework::spec::ValidatedArgs& args, std::string_view name);
/// The text under `name`, else `fallback`.
std::string arg_text_or(const framework::spec::ValidatedArgs& args, std::string_view name, std::string_view fallback);

/// The text under `name` (free text or an enumeration word); none when missing or not text.
std::optional<std::string> arg_text(const framework::spec::ValidatedArgs& args, std::string_view name);

/// The text under a required `name`. The framework guarantees it before dispatch, so its absence
/// is a broken framework contract: std::logic_error with `fault`, never a user error.
std::string required_text(const framework::spec::ValidatedArgs& args, std::string_view name, std::string_view fault);

/// required_text with a fault of its own for a value of another kind than text (`not_text`)
/// beside the one for a missing value (`missing`).
std::string required_text(const framework::spec::ValidatedArgs& args, std::string_view name, std::string_view missing,
                          std::string_view not_text);

/// The text members of the list under `name`, in order; none when the name is missing, the value
/// is not a list, or no member is text. For the group lists, where "not given" differs from empty.
std::optional<std::vector<std::string>> arg_text_list(const framework::spec::ValidatedArgs& args, std::string_view name);

/// The text members of the list under `name`, a single text as a one-element list, else empty.
std::vector<std::string> arg_text_items(const framework::spec::ValidatedArgs& args, std::string_view name);

/// arg_text_items as paths.
std::vector<std::filesystem::path> arg_path_items(const framework::spec::ValidatedArgs& args, std::string_view name);

/// The integer under `name`; none when missing or not an integer.
std::optional<std::int64_t> arg_integer(const framework::spec::ValidatedArgs& args, std::string_view name);

/// The float under `name`, or an integer taken as a float; none otherwise.
std::optional<double> arg_float(const framework::spec::ValidatedArgs& args, std::string_view name);

/// The integer under `name` when it fits an unsigned 32-bit number. The declarations give such
/// options the matching limits, so the framework has refused any other value already.
std::optional<std::uint32_t> arg_u32(const framework::spec::ValidatedArgs& args, std::string_view name);

/// The `--format` text under `name` mapped exactly by parse_output_format; none otherwise.
std::optional<output::OutputFormat> arg_output_format(const framework::spec::ValidatedArgs& args, std::string_view name);

}  // namespace plumewise::cli::common
