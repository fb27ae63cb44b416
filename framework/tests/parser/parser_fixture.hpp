/*
 * Supplies the sample command tool that the parser tests run against. entry_of() wraps a
 * specification into a registry entry, and ToolFixture fills a registry and a list of globals and
 * then builds the parser definition from them. Expected strings in the tests depend on the names,
 * defaults and versions chosen here, so a change to one of these can alter the outcome of existing
 * tests.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "plumewise/framework/command/command_registry.hpp"
#include "plumewise/framework/parser/parser_definition.hpp"

namespace plumewise::framework::fixtures {

// The specification becomes a const object on the heap, so holders of the pointer share it and
// cannot alter it through that pointer.
inline std::shared_ptr<const spec::CommandSpec> shared(spec::CommandSpec spec) {
    return std::make_shared<const spec::CommandSpec>(std::move(spec));
}

// Fields other than id and spec keep their defaults. The id need not be unique: skill/list and
// repo/list both use "list", and the path tells them apart.
inline command::CommandEntry entry_of(std::string id, spec::CommandSpec spec) {
    return command::CommandEntry{.id = std::move(id), .spec = shared(std::move(spec))};
}

/// A tool with a command of every argument form: groups skill (add, list, remove) and repo
/// (list with the built-in flag --json, alias ls, hidden alias l), an empty group, the top-level command run, and globals
/// --verbose (-v), --skills-dir and --jobs (Int).
struct ToolFixture {
    command::CommandRegistry registry;
    std::vector<spec::ArgSpec> globals;
    // Reflects registry and globals as they stood at the end of the constructor; a test that
    // registers more has to build its own definition.
    parser::ParserDefinition definition;

    // registry and globals must be complete before build_parser reads them, so that call comes
    // last.
    ToolFixture() {
        registry.register_command_group(command::CommandPath::of({"skill"}), spec::GroupSpec{.help_order = 10, .summary = "Manage skills"});
        registry.register_command(
            command::CommandPath::of({"skill", "add"}),
            entry_of("add", spec::CommandSpec{.summary = "Add a skill",
                                              .syntax = "skill add <source>",
                                              .examples = {"tool skill add ./a", "tool skill add b --force"},
                                              .args = {spec::ArgSpec{.name = "force", .kind = spec::ArgKind::Flag, .short_letter = 'f',
                                                                     .value_type = spec::ValueType::boolean(), .help = "Overwrite"},
                                                       spec::ArgSpec{.name = "source", .kind = spec::ArgKind::Positional,
                                                                     .cardinality = spec::Cardinality::Required, .help = "Where from"}}}));
        // The default of limit makes a bare "skill list" yield limit=10; format has none and stays
        // out of the values. Enumeration values are matched by case, so JSON is refused.
        registry.register_command(
            command::CommandPath::of({"skill", "list"}),
            entry_of("list",
                     spec::CommandSpec{.summary = "List skills",
                                       .description = "List the installed skills with their versions.",
                                       .help_order = 1,
                                       .args = {spec::ArgSpec{.name = "limit", .short_letter = 'l', .value_type = spec::ValueType::integer(),
                                                              .default_value = spec::ArgValue::integer(10), .help = "Most to show"},
                                                spec::ArgSpec{.name = "format", .value_type = spec::ValueType::enumeration({"json", "yaml"}),
                                                              .help = "Output format"}}}));
        // Repeated without being required, so "skill remove" matches with no names, and the
        // argument is then left out of the values.
        registry.register_command(
            command::CommandPath::of({"skill", "remove"}),
            entry_of("remove", spec::CommandSpec{.summary = "Remove skills",
                                                 .args = {spec::ArgSpec{.name = "names", .kind = spec::ArgKind::Positional,
                                                                        .cardinality = spec::Cardinality::Repeated, .help = "Skills"}}}));
        // repo is not registered as a group and arises from this path alone. The built-in flag
        // yields json=false when it is not given, whereas force above is left out.
        registry.register_command(command::CommandPath::of({"repo", "list"}),
                                  entry_of("list", spec::CommandSpec{.summary = "List repositories",
                                                                     .aliases = {"ls"},
                                                                     .hidden_aliases = {"l"},
                                                                     .args = {spec::builtin_flag("json", "json", "Emit JSON")}}));
        // No command lies under this group, so the parser leaves it out and typing "empty" is an
        // unknown subcommand.
        registry.register_command_group(command::CommandPath::of({"empty"}), spec::GroupSpec{.summary = "Nothing here"});
        // Gathers the repeated forms: debug counts its flag, tag and id collect values, and files
        // takes the plain words. Each id is converted by itself, so "-i 1 -i zz" fails on zz.
        // Without --name the command is refused.
        registry.register_command(
            command::CommandPath::of({"run"}),
            entry_of("run",
                     spec::CommandSpec{.summary = "Run something",
                                       .args = {spec::ArgSpec{.name = "name", .short_letter = 'n', .cardinality = spec::Cardinality::Required,
                                                              .help = "Run name"},
                                                spec::ArgSpec{.name = "tag", .short_letter = 't', .cardinality = spec::Cardinality::Repeated,
                                                              .help = "Tags"},
                                                spec::ArgSpec{.name = "id", .short_letter = 'i', .value_type = spec::ValueType::integer(),
                                                              .cardinality = spec::Cardinality::Repeated, .help = "Ids"},
                                                spec::ArgSpec{.name = "debug", .kind = spec::ArgKind::Flag, .short_letter = 'd',
                                                              .value_type = spec::ValueType::boolean(),
                                                              .cardinality = spec::Cardinality::Repeated, .help = "More debug output"},
                                                spec::ArgSpec{.name = "files", .kind = spec::ArgKind::Positional,
                                                              .cardinality = spec::Cardinality::Repeated, .help = "Files"}}}));
        // The letter v must stay unused by the commands above, since build_parser throws
        // std::logic_error when a command and a global share a letter.
        globals = {spec::ArgSpec{.name = "verbose", .kind = spec::ArgKind::Flag, .short_letter = 'v', .value_type = spec::ValueType::boolean(),
                                 .help = "Say more"},
                   spec::ArgSpec{.name = "skills-dir", .help = "Skills folder"},
                   spec::ArgSpec{.name = "jobs", .value_type = spec::ValueType::integer(), .help = "Parallel jobs"}};
        definition = parser::build_parser({.name = "tool", .version_text = "tool 0.9.1"}, registry, globals);
    }
};

}  // namespace plumewise::framework::fixtures
