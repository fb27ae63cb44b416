#include "builtins/builtin_specs.hpp"

namespace plumewise::framework {

CommandSpec spec_command_spec() {
    CommandSpec spec{.summary = "Export the CLI command surface as JSON, YAML, or Markdown"};
    spec.args = {
        ArgSpec{.name = "format",
                .value_type = ValueType::enumeration({"json", "yaml", "markdown"}),
                .default_value = ArgValue::choice("json"),
                .help = "Output format: json, yaml, or markdown (default: json)"},
        ArgSpec{.name = "output", .help = "Write output to this file path instead of stdout"},
        builtin_flag("include-hidden", "include-hidden", "Include commands with hidden: true"),
    };
    return spec;
}

CommandSpec doctor_command_spec() {
    CommandSpec spec{.summary = "Run diagnostics and report environment health",
                     .syntax = "doctor [--json] [--check <id>]",
                     .category = "ops"};
    spec.args = {
        builtin_flag("json", "json", "Emit JSON output to stdout"),
        ArgSpec{.name = "check", .help = "Run only the check with this ID"},
    };
    return spec;
}

CommandSpec completion_command_spec() {
    CommandSpec spec{.summary = "Emit a shell completion script for the registered command tree",
                     .hidden_aliases = {"completions"}};
    spec.args = {
        ArgSpec{.name = "shell",
                .kind = ArgKind::Positional,
                .value_type = ValueType::enumeration({"bash", "zsh", "fish", "powershell", "pwsh"}),
                .cardinality = Cardinality::Required,
                .help = "Target shell: bash, zsh, fish, powershell, or pwsh"},
    };
    return spec;
}

}  // namespace plumewise::framework
