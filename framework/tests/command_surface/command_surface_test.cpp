/*
 * Checks the description of a command line that is built from its registry and rendered as JSON,
 * YAML or Markdown. The rendering tests start from surface(), which builds a document from a
 * two-command registry, and compare the whole text. Others drive the handler or
 * export_command_surface to see where the text goes, to the context or to a file, and what a
 * failure leaves behind. The last test covers the JSON schema built from argument specs.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "plumewise/framework/command/app_errors.hpp"
#include "plumewise/framework/command_surface/command_surface.hpp"
#include "plumewise/framework/mcp/tool_input_schema.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "plumewise/testing/recording_context.hpp"

namespace plumewise::framework::command_surface {
namespace {

using testing::RecordingContext;
using testing::args_of;
using testing::entry_of;

namespace fs = std::filesystem;

// One visible command with many of its fields filled, plus one hidden command. The hidden alias
// "l" has no place in the expected renderings, so a leak would show up as a text difference.
command::CommandRegistry surface_registry() {
    command::CommandRegistry registry;
    spec::CommandSpec list{.summary = "List repositories",
                           .syntax = "repo list [--format <f>]",
                           .category = "Sources",
                           .help_order = 20,
                           .aliases = {"ls"},
                           .hidden_aliases = {"l"}};
    list.args = {spec::ArgSpec{.name = "format",
                               .value_type = spec::ValueType::enumeration({"json", "yaml"}),
                               .default_value = spec::ArgValue::choice("json"),
                               .help = "Output | format"}};
    list.exit_codes = {{0, "Success"}};
    registry.register_command(command::CommandPath::of({"repo", "list"}), entry_of("list", list));
    registry.register_command(command::CommandPath::of({"secret"}), entry_of("secret", spec::CommandSpec{.summary = "Hidden", .hidden = true}));
    return registry;
}

// The registry is a temporary that is gone once this returns, so the document must not depend on
// its lifetime.
CliSpecDocument surface(bool include_hidden = false) {
    return build_cli_spec_document(surface_registry(), "demo", "1.2.3", include_hidden);
}

TEST(CommandSurface, JsonKeepsTheFieldOrderAndSortsTheSchema) {
    // Fields appear in the order of the document, such as path before id, while the keys inside
    // inputSchema are alphabetical. Unset values stay in the text as null or []. The optional
    // argument leaves the schema without a "required" list, and its default is shown under args
    // only.
    EXPECT_EQ(render_cli_spec_json(surface()), R"({
  "schemaVersion": "hearthdeck.command-surface.v1",
  "app": {
    "name": "demo",
    "version": "1.2.3"
  },
  "commands": [
    {
      "path": "repo/list",
      "id": "list",
      "summary": "List repositories",
      "syntax": "repo list [--format <f>]",
      "category": "Sources",
      "helpOrder": 20,
      "hidden": false,
      "deprecated": null,
      "aliases": [
        "ls"
      ],
      "args": [
        {
          "name": "format",
          "kind": "option",
          "short": null,
          "long": null,
          "value_type": "enum:json,yaml",
          "cardinality": "optional",
          "default": "json",
          "help": "Output | format"
        }
      ],
      "inputSchema": {
        "properties": {
          "format": {
            "description": "Output | format",
            "enum": [
              "json",
              "yaml"
            ],
            "type": "string"
          }
        },
        "type": "object"
      },
      "examples": [],
      "envVars": [],
      "exitCodes": [
        {
          "code": 0,
          "description": "Success"
        }
      ],
      "notes": null
    }
  ]
})");
}

TEST(CommandSurface, YamlIsTheSameTreeInBlockStyle) {
    // The version is the one quoted scalar here. Empty lists are written as [] on the line of
    // their key, and the inputSchema keys keep the alphabetical order of the JSON.
    EXPECT_EQ(render_cli_spec_yaml(surface()), R"(schemaVersion: hearthdeck.command-surface.v1
app:
  name: demo
  version: "1.2.3"
commands:
  - path: repo/list
    id: list
    summary: List repositories
    syntax: repo list [--format <f>]
    category: Sources
    helpOrder: 20
    hidden: false
    deprecated: null
    aliases:
      - ls
    args:
      - name: format
        kind: option
        short: null
        long: null
        value_type: enum:json,yaml
        cardinality: optional
        default: json
        help: Output | format
    inputSchema:
      properties:
        format:
          description: Output | format
          enum:
            - json
            - yaml
          type: string
      type: object
    examples: []
    envVars: []
    exitCodes:
      - code: 0
        description: Success
    notes: null
)");
}

TEST(CommandSurface, MarkdownShowsTheTablesOfEachCommand) {
    EXPECT_EQ(render_cli_spec_markdown(surface()),
              "# demo 1.2.3\n\n## repo/list\n\nList repositories\n\n**Syntax**: `repo list [--format <f>]`\n\n"
              "**Category**: Sources\n\n"
              "| Name | Kind | Type | Cardinality | Default | Description |\n"
              "|------|------|------|-------------|---------|-------------|\n"
              "| format | option | enum:json,yaml | optional | json | Output | format |\n\n"
              "### Exit Codes\n\n| Code | Description |\n|------|-------------|\n| 0 | Success |\n\n");
    // Without commands only the title and a blank line remain.
    EXPECT_EQ(render_cli_spec_markdown(build_cli_spec_document(command::CommandRegistry{}, "demo", "1", false)), "# demo 1\n\n");
}

TEST(CommandSurface, HiddenCommandsOnlyOnRequest) {
    ASSERT_EQ(surface().commands.size(), 1u);
    const CliSpecDocument all = surface(true);
    // Must stop the test on a mismatch, as commands[1] is read next.
    ASSERT_EQ(all.commands.size(), 2u);
    EXPECT_EQ(all.commands[1].path, "secret");
    EXPECT_TRUE(all.commands[1].hidden);
}

TEST(CommandSurface, YamlQuotesWhatAReaderWouldTakeForSomethingElse) {
    command::CommandRegistry registry;
    // Unquoted, true would be read as a boolean. In notes the ": ", the " #" and the line break
    // would each change the meaning, so the text goes on one line as a double-quoted scalar with
    // the line break and the inner quotes escaped.
    registry.register_command(command::CommandPath::of({"x"}),
                              entry_of("x", spec::CommandSpec{.summary = "true", .notes = "a: b\nc # d \"e\""}));
    const std::string yaml = render_cli_spec_yaml(build_cli_spec_document(registry, "demo", "1", false));
    EXPECT_NE(yaml.find("    summary: \"true\"\n"), std::string::npos) << yaml;
    EXPECT_NE(yaml.find("    notes: \"a: b\\nc # d \\\"e\\\"\"\n"), std::string::npos) << yaml;
}

TEST(CommandSurface, SpecWritesStandardOutputOrTheWholeFile) {
    const command::CommandRegistry registry = surface_registry();
    // The handler gets name and version here and takes the commands from the registry of the
    // context it runs with.
    const auto handler = spec_command_handler("demo", "1.2.3");
    RecordingContext printed(&registry);
    handler->run(args_of({{"format", spec::ArgValue::choice("markdown")}}), printed);
    // The whole document is one recorded entry, not one per line of text.
    EXPECT_EQ(printed.lines, std::vector<std::string>{render_cli_spec_markdown(surface())});

    testing::ScratchDir dir;
    const fs::path file = dir.path() / "surface.json";
    RecordingContext to_file(&registry);
    // No format is given, and the file is expected to hold JSON.
    handler->run(args_of({{"output", spec::ArgValue::string(file.string())}, {"include-hidden", spec::ArgValue::boolean(true)}}),
                 to_file);
    EXPECT_TRUE(to_file.lines.empty());
    EXPECT_EQ(testing::read_file(file), render_cli_spec_json(surface(true)));
}

TEST(CommandSurface, AFailedFileWriteLeavesNothingBehind) {
    testing::ScratchDir dir;
    const fs::path missing = dir.path() / "no-such-folder" / "surface.json";
    const fs::path occupied = dir.path() / "taken";
    // A folder stands where the file should go; the child inside it lets the final count show that
    // it was left in place.
    fs::create_directories(occupied / "inside");
    const std::pair<fs::path, std::string> cases[] = {{missing, "No such file or directory"},
                                                     {occupied, "Is a directory"}};
    for (const auto& [target, reason] : cases) {
        RecordingContext context;
        try {
            export_command_surface("json", target, surface(), context);
            // Without this a write that succeeds would go unnoticed, as the checks sit in the
            // catch block.
            ADD_FAILURE() << "written " << target;
        } catch (const command::AppError& error) {
            EXPECT_EQ(error.kind(), command::AppError::Kind::OutputWrite);
            EXPECT_EQ(error.what(), "CS002: failed to write to '" + target.string() + "': " + reason);
        }
    }
    std::vector<fs::path> left;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) left.push_back(entry.path());
    // Counts taken and taken/inside. A third path would be a partly written file or a newly made
    // no-such-folder.
    EXPECT_EQ(left.size(), 2u) << "only the folder taken/inside may remain";
}

TEST(CommandSurface, RefusesAnUnknownFormat) {
    RecordingContext context;
    try {
        // With no target the text would go to the context, so the empty lines checked below show
        // that the format is refused before anything is printed.
        export_command_surface("xml", std::nullopt, surface(), context);
        ADD_FAILURE() << "accepted";
    } catch (const command::UsageError& error) {
        EXPECT_STREQ(error.what(), "unknown format 'xml'; expected json, yaml, or markdown");
    }
    EXPECT_TRUE(context.lines.empty());
}

TEST(ToolInputSchema, TypesEachArgumentAndListsTheRequiredOnes) {
    // Repeated arguments become arrays, but a repeated flag becomes an integer count. Being
    // required follows from min_values as well as from cardinality: tags with 2 and verbose with 1
    // are listed, extra with 0 is not. The property name is long_name if given, so id appears as
    // skill-id. Properties are sorted by name, while "required" keeps the declaration order: tags,
    // verbose, skill-id.
    const std::vector<spec::ArgSpec> args = {
        spec::ArgSpec{.name = "tags", .cardinality = spec::Cardinality::Repeated, .help = "Tags", .min_values = 2},
        spec::ArgSpec{.name = "verbose", .kind = spec::ArgKind::Flag, .cardinality = spec::Cardinality::Repeated, .min_values = 1},
        spec::ArgSpec{.name = "limit", .value_type = spec::ValueType::integer(), .min_int = 1, .max_int = 100},
        spec::ArgSpec{.name = "ratio", .value_type = spec::ValueType::floating(), .max_float = 0.5},
        spec::ArgSpec{.name = "id", .long_name = "skill-id", .cardinality = spec::Cardinality::Required, .pattern = "^[a-z]+$"},
        spec::ArgSpec{.name = "dry", .kind = spec::ArgKind::Flag, .value_type = spec::ValueType::boolean()},
        spec::ArgSpec{.name = "extra", .kind = spec::ArgKind::Positional, .cardinality = spec::Cardinality::Repeated, .min_values = 0},
    };
    EXPECT_EQ(mcp::arg_spec_to_json_schema(args).dump(),
              R"({"properties":{"dry":{"type":"boolean"},"extra":{"items":{"type":"string"},"type":"array"},)"
              R"("limit":{"maximum":100,"minimum":1,"type":"integer"},"ratio":{"maximum":0.5,"type":"number"},)"
              R"("skill-id":{"pattern":"^[a-z]+$","type":"string"},)"
              R"("tags":{"description":"Tags","items":{"type":"string"},"minItems":2,"type":"array"},)"
              R"("verbose":{"minimum":1,"type":"integer"}},"required":["tags","verbose","skill-id"],"type":"object"})");
    // No arguments still give an empty properties object, but no "required" key.
    EXPECT_EQ(mcp::arg_spec_to_json_schema({}).dump(), R"({"properties":{},"type":"object"})");
}

}  // namespace
}  // namespace plumewise::framework::command_surface
