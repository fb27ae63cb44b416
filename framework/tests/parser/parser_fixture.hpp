#pragma once

#include <memory>
#include <string>
#include <vector>

#include "plumewise/framework/command/command_registry.hpp"
#include "plumewise/framework/parser/parser_definition.hpp"

namespace plumewise::framework::fixtures {

inline std::shared_ptr<const CommandSpec> shared(CommandSpec spec) {
    return std::make_shared<const CommandSpec>(std::move(spec));
}

inline CommandEntry entry_of(std::string id, CommandSpec spec) {
    return CommandEntry{.id = std::move(id), .spec = shared(std::move(spec))};
}

/// A tool with a command of every argument form: groups skill (add, list, remove) and repo
/// (list with the built-in flag --json, alias ls, hidden alias l), an empty group, the top-level command run, and globals
/// --verbose (-v), --skills-dir and --jobs (Int).
struct ToolFixture {
    CommandRegistry registry;
    std::vector<ArgSpec> globals;
    ParserDefinition definition;

    ToolFixture() {
        registry.register_command_group(CommandPath::of({"skill"}), GroupSpec{.help_order = 10, .summary = "Manage skills"});
        registry.register_command(
            CommandPath::of({"skill", "add"}),
            entry_of("add", CommandSpec{.summary = "Add a skill",
                                        .syntax = "skill add <source>",
                                        .examples = {"tool skill add ./a", "tool skill add b --force"},
                                        .args = {ArgSpec{.name = "force", .kind = ArgKind::Flag, .short_letter = 'f',
                                                         .value_type = ValueType::boolean(), .help = "Overwrite"},
                                                 ArgSpec{.name = "source", .kind = ArgKind::Positional,
                                                         .cardinality = Cardinality::Required, .help = "Where from"}}}));
        registry.register_command(
            CommandPath::of({"skill", "list"}),
            entry_of("list",
                     CommandSpec{.summary = "List skills",
                                 .description = "List the installed skills with their versions.",
                                 .help_order = 1,
                                 .args = {ArgSpec{.name = "limit", .short_letter = 'l', .value_type = ValueType::integer(),
                                                  .default_value = ArgValue::integer(10), .help = "Most to show"},
                                          ArgSpec{.name = "format", .value_type = ValueType::enumeration({"json", "yaml"}),
                                                  .help = "Output format"}}}));
        registry.register_command(
            CommandPath::of({"skill", "remove"}),
            entry_of("remove", CommandSpec{.summary = "Remove skills",
                                           .args = {ArgSpec{.name = "names", .kind = ArgKind::Positional,
                                                            .cardinality = Cardinality::Repeated, .help = "Skills"}}}));
        registry.register_command(CommandPath::of({"repo", "list"}),
                                  entry_of("list", CommandSpec{.summary = "List repositories",
                                                               .aliases = {"ls"},
                                                               .hidden_aliases = {"l"},
                                                               .args = {builtin_flag("json", "json", "Emit JSON")}}));
        registry.register_command_group(CommandPath::of({"empty"}), GroupSpec{.summary = "Nothing here"});
        registry.register_command(
            CommandPath::of({"run"}),
            entry_of("run",
                     CommandSpec{.summary = "Run something",
                                 .args = {ArgSpec{.name = "name", .short_letter = 'n', .cardinality = Cardinality::Required,
                                                  .help = "Run name"},
                                          ArgSpec{.name = "tag", .short_letter = 't', .cardinality = Cardinality::Repeated,
                                                  .help = "Tags"},
                                          ArgSpec{.name = "id", .short_letter = 'i', .value_type = ValueType::integer(),
                                                  .cardinality = Cardinality::Repeated, .help = "Ids"},
                                          ArgSpec{.name = "debug", .kind = ArgKind::Flag, .short_letter = 'd',
                                                  .value_type = ValueType::boolean(),
                                                  .cardinality = Cardinality::Repeated, .help = "More debug output"},
                                          ArgSpec{.name = "files", .kind = ArgKind::Positional,
                                                  .cardinality = Cardinality::Repeated, .help = "Files"}}}));
        globals = {ArgSpec{.name = "verbose", .kind = ArgKind::Flag, .short_letter = 'v', .value_type = ValueType::boolean(),
                           .help = "Say more"},
                   ArgSpec{.name = "skills-dir", .help = "Skills folder"},
                   ArgSpec{.name = "jobs", .value_type = ValueType::integer(), .help = "Parallel jobs"}};
        definition = build_parser({.name = "tool", .version_text = "tool 0.9.1"}, registry, globals);
    }
};

}  // namespace plumewise::framework::fixtures
