/*
 * Checks build_parser, which turns a command registry and a list of globals into a tree of
 * ParserCommand nodes, and build_parser_arg, which translates a single argument specification. The
 * tree tests register commands, build, and read the result through names_of() for the order of
 * children and sub() for one node. They cover ordering, dropped groups, help texts and name
 * clashes, without parsing a command line.
 */
#include <gtest/gtest.h>

#include "parser_fixture.hpp"
#include "plumewise/framework/parser/parse_command_line.hpp"

namespace plumewise::framework::parser {
namespace {

using fixtures::entry_of;

std::vector<std::string> names_of(const ParserCommand& command) {
    std::vector<std::string> names;
    for (const ParserCommand& sub : command.subcommands) names.push_back(sub.name);
    return names;
}

// Returns a reference into the tree, so the definition must be kept in a variable while the result
// is in use. The lookup accepts aliases as well as names.
const ParserCommand& sub(const ParserCommand& command, std::string_view name) {
    const ParserCommand* found = command.find_subcommand(name);
    EXPECT_NE(found, nullptr) << name;
    return *found;
}

// Nothing here registers "version", so the child of that name expected in the tests comes from
// build_parser itself.
ParserDefinition build(const command::CommandRegistry& registry, const std::vector<spec::ArgSpec>& globals = {}) {
    return build_parser({.name = "tool", .version_text = "tool 1.0"}, registry, globals);
}

TEST(BuildParser, OrdersChildrenByHelpOrderThenName) {
    command::CommandRegistry registry;
    registry.register_command(command::CommandPath::of({"skill", "add"}), entry_of("add", {.summary = "a"}));
    registry.register_command(command::CommandPath::of({"skill", "list"}), entry_of("list", {.summary = "l", .help_order = 2}));
    registry.register_command(command::CommandPath::of({"skill", "remove"}), entry_of("remove", {.summary = "r", .help_order = 2}));
    registry.register_command(command::CommandPath::of({"alpha"}), entry_of("alpha", {.summary = "x", .help_order = 5}));
    // The group is registered after its commands, and its order and summary still apply.
    registry.register_command_group(command::CommandPath::of({"skill"}), spec::GroupSpec{.help_order = 1, .summary = "Skills"});
    registry.register_command(command::CommandPath::of({"tools", "x"}), entry_of("x", {.summary = "x"}));

    const ParserDefinition definition = build(registry);
    // skill has order 1 and alpha 5; tools has no order and follows them; the built-in version
    // comes last.
    EXPECT_EQ(names_of(definition.root), (std::vector<std::string>{"skill", "alpha", "tools", "version"}));
    const ParserCommand& skill = sub(definition.root, "skill");
    // list and remove tie at 2 and fall back to the name; add has no order and goes behind both,
    // even though it sorts first by name.
    EXPECT_EQ(names_of(skill), (std::vector<std::string>{"list", "remove", "add"}));
    // display_order is the position after sorting, counted from 0, and not the help_order of the
    // specification: add has none and gets 2.
    EXPECT_EQ(skill.subcommands[2].display_order, 2u);
    EXPECT_EQ(skill.about, "Skills");
    // A group does not run by itself, so it asks for a subcommand and shows help when none is
    // given.
    EXPECT_TRUE(skill.subcommand_required && skill.help_when_empty);
    // tools exists only as the first segment of tools/x, so it gets a fallback text.
    EXPECT_EQ(sub(definition.root, "tools").about, "Command group");
    EXPECT_EQ(definition.root.subcommands.back().display_order, std::nullopt);
}

TEST(BuildParser, LeavesOutGroupsWithoutCommands) {
    command::CommandRegistry registry;
    registry.register_command_group(command::CommandPath::of({"empty"}), spec::GroupSpec{.summary = "Nothing"});
    // The parent "outer" is known only through this path and must vanish together with its empty
    // child.
    registry.register_command_group(command::CommandPath::of({"outer", "inner"}), spec::GroupSpec{.summary = "Nothing either"});
    registry.register_command(command::CommandPath::of({"run"}), entry_of("run", {.summary = "Run"}));
    EXPECT_EQ(names_of(build(registry).root), (std::vector<std::string>{"run", "version"}));
}

TEST(BuildParser, MakesLeavesFromSpecifications) {
    command::CommandRegistry registry;
    registry.register_command(command::CommandPath::of({"doctor"}),
                              entry_of("doctor", {.summary = "Check",
                                                  .description = "Check everything",
                                                  .syntax = "doctor [--json] [--check <id>]",
                                                  .aliases = {"doc"},
                                                  .hidden_aliases = {"dr"}}));
    registry.register_command(command::CommandPath::of({"report"}),
                              entry_of("report", {.summary = "Report", .syntax = "report", .examples = {"ex1", "ex2"}}));
    registry.register_command(command::CommandPath::of({"examples"}), entry_of("examples", {.summary = "E", .examples = {"ex1"}}));
    registry.register_command(command::CommandPath::of({"plain"}), entry_of("plain", {.summary = "P"}));
    const ParserDefinition definition = build(registry);

    const ParserCommand& doctor = sub(definition.root, "doctor");
    EXPECT_EQ(doctor.about, "Check");
    EXPECT_EQ(doctor.long_about, "Check everything");
    // after_help is made of up to two blocks, syntax and examples, with a blank line between them;
    // it has no value when both are missing.
    EXPECT_EQ(doctor.after_help, "Syntax: doctor [--json] [--check <id>]");
    EXPECT_EQ(doctor.visible_aliases, std::vector<std::string>{"doc"});
    EXPECT_EQ(doctor.hidden_aliases, std::vector<std::string>{"dr"});
    // Comparing addresses shows that an alias, even a hidden one, leads to the same node and not
    // to a copy.
    EXPECT_EQ(&sub(definition.root, "dr"), &doctor);
    EXPECT_EQ(sub(definition.root, "report").after_help, "Syntax: report\n\nExamples:\n  ex1\n  ex2");
    EXPECT_EQ(sub(definition.root, "examples").after_help, "Examples:\n  ex1");
    EXPECT_EQ(sub(definition.root, "plain").after_help, std::nullopt);
    EXPECT_FALSE(sub(definition.root, "plain").subcommand_required);
}

// Kind and cardinality together choose the mode: a flag is a Switch, or a Count when repeated; an
// argument that takes a value is Single, or Append when repeated.
TEST(BuildParserArg, TranslatesKindsCardinalitiesAndDefaults) {
    const spec::ValueType formats = spec::ValueType::enumeration({"json", "yaml", "markdown"});
    struct Case {
        spec::ArgSpec spec;
        ValueMode mode;
        bool required;
        std::optional<std::string> shown_default;
        std::string help;
    };
    // A required argument, an empty string and an empty list show no default, and 5.0 is shown as
    // 5. The allowed values are appended to the help of an option but not of a positional, and
    // they stand alone when the option has no help text.
    const Case cases[] = {
        {{.name = "on", .kind = spec::ArgKind::Flag, .help = "h"}, ValueMode::Switch, false, {}, "h"},
        {{.name = "loud", .kind = spec::ArgKind::Flag, .cardinality = spec::Cardinality::Repeated}, ValueMode::Count, false, {}, ""},
        {{.name = "must", .kind = spec::ArgKind::Flag, .cardinality = spec::Cardinality::Required}, ValueMode::Switch, true, {}, ""},
        {{.name = "limit", .value_type = spec::ValueType::integer(), .default_value = spec::ArgValue::integer(10)},
         ValueMode::Single, false, "10", ""},
        {{.name = "limit", .value_type = spec::ValueType::integer(), .cardinality = spec::Cardinality::Required,
          .default_value = spec::ArgValue::integer(10)},
         ValueMode::Single, true, {}, ""},
        {{.name = "ratio", .value_type = spec::ValueType::floating(), .default_value = spec::ArgValue::floating(5.0)},
         ValueMode::Single, false, "5", ""},
        {{.name = "blank", .default_value = spec::ArgValue::string("")}, ValueMode::Single, false, {}, ""},
        {{.name = "list", .cardinality = spec::Cardinality::Repeated, .default_value = spec::ArgValue::list({})},
         ValueMode::Append, false, {}, ""},
        {{.name = "format", .value_type = formats, .help = "Output format"},
         ValueMode::Single, false, {}, "Output format [possible: json|yaml|markdown]"},
        {{.name = "format", .value_type = formats}, ValueMode::Single, false, {}, "[possible: json|yaml|markdown]"},
        {{.name = "shell", .kind = spec::ArgKind::Positional, .value_type = formats, .cardinality = spec::Cardinality::Required,
          .help = "Shell"},
         ValueMode::Single, true, {}, "Shell"},
        {{.name = "files", .kind = spec::ArgKind::Positional, .cardinality = spec::Cardinality::Repeated}, ValueMode::Append, false, {}, ""},
    };
    for (const Case& c : cases) {
        const ParserArg arg = build_parser_arg(c.spec);
        EXPECT_EQ(arg.id, c.spec.name);
        EXPECT_EQ(arg.mode, c.mode) << c.spec.name;
        EXPECT_EQ(arg.required, c.required) << c.spec.name;
        EXPECT_EQ(arg.shown_default, c.shown_default) << c.spec.name;
        EXPECT_EQ(arg.help, c.help) << c.spec.name;
        EXPECT_EQ(arg.positional, c.spec.kind == spec::ArgKind::Positional) << c.spec.name;
        // Positionals have no long name; options and flags have one even when the specification
        // sets none.
        EXPECT_EQ(arg.long_name.has_value(), c.spec.kind != spec::ArgKind::Positional) << c.spec.name;
    }
    EXPECT_EQ(build_parser_arg({.name = "skills-dir", .long_name = "dir"}).long_name, "dir");
}

TEST(BuildParser, RefusesTwoArgumentsWithOneName) {
    const spec::ArgSpec verbose{.name = "verbose", .kind = spec::ArgKind::Flag, .short_letter = 'v'};
    struct Case {
        std::vector<spec::ArgSpec> args;
        std::vector<spec::ArgSpec> globals;
    };
    // In order: the same long name, the same letter, a letter already used by a global, the
    // built-in --help, the built-in -V, and a global listed twice beside a command that has no
    // arguments of its own.
    const Case cases[] = {
        {{{.name = "a", .long_name = "same"}, {.name = "b", .long_name = "same"}}, {}},
        {{{.name = "a", .short_letter = 'x'}, {.name = "b", .short_letter = 'x'}}, {}},
        {{{.name = "loud", .short_letter = 'v'}}, {verbose}},
        {{{.name = "help"}}, {}},
        {{{.name = "show", .short_letter = 'V'}}, {}},
        {{}, {verbose, verbose}},
    };
    for (const Case& c : cases) {
        command::CommandRegistry registry;
        // Registration stands outside EXPECT_THROW, so the clash has to be found by build_parser,
        // not by the registry.
        registry.register_command(command::CommandPath::of({"run"}), entry_of("run", {.summary = "Run", .args = c.args}));
        EXPECT_THROW(build(registry, c.globals), std::logic_error);
    }
}

}  // namespace
}  // namespace plumewise::framework::parser
