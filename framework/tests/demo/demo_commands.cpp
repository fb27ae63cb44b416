#include "demo_commands.hpp"

#include <memory>

namespace plumewise::framework::demo {

namespace {

// The demo dispatches by itself until the application runner exists, so entries carry no handler.
CommandEntry entry(std::string id, CommandSpec spec) {
    return CommandEntry{.id = std::move(id), .spec = std::make_shared<const CommandSpec>(std::move(spec))};
}

CommandSpec skill_add() {
    return CommandSpec{
        .summary = "Add a skill to the project",
        .syntax = "skill add <source> [--force]",
        .examples = {"demo skill add ./skills/review", "demo skill add review --force"},
        .args = {ArgSpec{.name = "force", .kind = ArgKind::Flag, .short_letter = 'f', .value_type = ValueType::boolean(),
                         .help = "Replace a skill that is already installed"},
                 ArgSpec{.name = "source", .kind = ArgKind::Positional, .cardinality = Cardinality::Required,
                         .help = "Skill name, folder or URL"}},
    };
}

CommandSpec skill_list() {
    return CommandSpec{
        .summary = "List installed skills",
        .help_order = 1,
        .args = {ArgSpec{.name = "limit", .value_type = ValueType::integer(), .default_value = ArgValue::integer(10),
                         .help = "Maximum number of skills", .min_int = 1, .max_int = 100},
                 ArgSpec{.name = "format", .value_type = ValueType::enumeration({"json", "yaml"}),
                         .help = "Output format"}},
    };
}

CommandSpec skill_remove() {
    return CommandSpec{
        .summary = "Remove a skill",
        .args = {ArgSpec{.name = "name", .kind = ArgKind::Positional, .cardinality = Cardinality::Required,
                         .help = "Skill to remove"}},
    };
}

}  // namespace

CommandRegistry demo_registry() {
    CommandRegistry registry;
    registry.register_command_group(CommandPath::of({"skill"}),
                                    GroupSpec{.help_order = 10, .summary = "Manage the project's skills"});
    registry.register_command(CommandPath::of({"skill", "add"}), entry("add", skill_add()));
    registry.register_command(CommandPath::of({"skill", "list"}), entry("list", skill_list()));
    registry.register_command(CommandPath::of({"skill", "remove"}), entry("remove", skill_remove()));
    registry.register_command_group(CommandPath::of({"repo"}),
                                    GroupSpec{.help_order = 20, .summary = "Manage skill repositories"});
    registry.register_command(CommandPath::of({"repo", "list"}),
                              entry("list", CommandSpec{.summary = "List configured repositories", .aliases = {"ls"}}));
    return registry;
}

std::vector<ArgSpec> demo_global_options() {
    return {ArgSpec{.name = "verbose", .kind = ArgKind::Flag, .short_letter = 'v', .value_type = ValueType::boolean(),
                    .help = "Show more detail"}};
}

CommandEntry bare_command(std::string id) { return entry(std::move(id), CommandSpec{.summary = "Extra command"}); }

}  // namespace plumewise::framework::demo
