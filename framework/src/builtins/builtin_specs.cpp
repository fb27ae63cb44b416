/*
 * Builds the declarations of the `spec`, `doctor` and `completion` commands. Each function returns
 * a fresh CommandSpec by value and runs nothing; register_builtins joins it to a path and a
 * handler.
 */
#include "builtins/builtin_specs.hpp"

namespace plumewise::framework::builtins {

spec::CommandSpec spec_command_spec() {
    spec::CommandSpec spec{.summary = "Export the CLI command surface as JSON, YAML, or Markdown"};
    // The default is itself one of the enumerated values, so renaming "json" means changing the
    // list, the default and the help text together.
    spec.args = {
        spec::ArgSpec{.name = "format",
                      .value_type = spec::ValueType::enumeration({"json", "yaml", "markdown"}),
                      .default_value = spec::ArgValue::choice("json"),
                      .help = "Output format: json, yaml, or markdown (default: json)"},
        spec::ArgSpec{.name = "output", .help = "Write output to this file path instead of stdout"},
        spec::builtin_flag("include-hidden", "include-hidden", "Include commands with hidden: true"),
    };
    return spec;
}

spec::CommandSpec doctor_command_spec() {
    // The syntax line is written by hand and has to follow any change to the arguments below.
    spec::CommandSpec spec{.summary = "Run diagnostics and report environment health",
                           .syntax = "doctor [--json] [--check <id>]",
                           .category = "ops"};
    spec.args = {
        spec::builtin_flag("json", "json", "Emit JSON output to stdout"),
        spec::ArgSpec{.name = "check", .help = "Run only the check with this ID"},
    };
    return spec;
}

spec::CommandSpec completion_command_spec() {
    spec::CommandSpec spec{.summary = "Emit a shell completion script for the registered command tree",
                           .hidden_aliases = {"completions"}};
    // The same five shells are spelled out in the help text and in the unsupported_shell messages
    // of AppError and BuiltinCommandError, so a new shell has to be added there too.
    spec.args = {
        spec::ArgSpec{.name = "shell",
                      .kind = spec::ArgKind::Positional,
                      .value_type = spec::ValueType::enumeration({"bash", "zsh", "fish", "powershell", "pwsh"}),
                      .cardinality = spec::Cardinality::Required,
                      .help = "Target shell: bash, zsh, fish, powershell, or pwsh"},
    };
    return spec;
}

}  // namespace plumewise::framework::builtins
