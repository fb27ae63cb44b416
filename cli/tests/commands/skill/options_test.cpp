/*
 * Checks how parsed command lines become the option structs of the skill commands. CommandLine
 * takes the arguments as typed and read() hands them to one reader; expect_reads does the same for
 * a table of lines and expected structs. Whole structs are compared, so a field not named in an
 * expectation must hold its default, and a reader that sets something extra fails. The readers
 * copy values without judging them: contradictory flags arrive side by side for the command body
 * to deal with.
 */
#include "commands/skill/options.hpp"

#include <gtest/gtest.h>

#include "../command_line.hpp"

namespace plumewise::cli::skill {
namespace {

using testing::CommandLine;
using Line = std::vector<std::string>;
using Texts = std::vector<std::string>;

// Nearly every option is given at once, so a value copied into the wrong field shows up as a
// mismatch.
TEST(SkillOptions, AddCopiesEveryArgumentAndTheGlobalsAndCarriesTheContext) {
    const auto context = std::make_shared<context::CliContext>();
    // The global options stand before "skill", and the command's own options follow "add". The
    // short forms -f, -e and -r stand for force, editable and recursive here; in the search
    // command below, -f selects the format instead.
    const SkillAddOptions options =
        CommandLine({"--global", "--skills-dir", "./skills", "skill", "add", "./my-skill", "--source-type", "local",
                     "--repository", "team", "--branch", "main", "--tag", "v1", "-f", "-e", "--group", "dev", "-r",
                     "--reindex", "--no-reindex", "--offline", "--dry-run", "--json"})
            .read(read_skill_add_options, context);
    // --reindex and --no-reindex set two separate booleans, so giving both leaves both true and
    // neither cancels the other. The globals land in scope, and the context passed to read() must
    // come back in the options.
    EXPECT_EQ(options, (SkillAddOptions{.source = "./my-skill",
                                        .source_type = "local",
                                        .repository = "team",
                                        .branch = "main",
                                        .tag = "v1",
                                        .group = "dev",
                                        .force = true,
                                        .editable = true,
                                        .recursive = true,
                                        .offline = true,
                                        .lifecycle = {.reindex = true, .no_reindex = true, .dry_run = true, .json = true},
                                        .scope = {.skills_dir = std::filesystem::path("./skills"), .global = true},
                                        .context = context}));

    // A minimal line sets the source alone. The word is taken as typed, with no check that it
    // names a path or a known skill.
    EXPECT_EQ(CommandLine({"skill", "add", "pptx"}).read(read_skill_add_options),
              (SkillAddOptions{.source = "pptx"}));
}

TEST(SkillOptions, UpdateDefaultsTheStrategyAndTellsWhetherItWasGiven) {
    // The second and third cases both end with strategy "latest" and differ only in
    // strategy_given, so the text alone cannot tell a default from an explicit choice. The first
    // case shows that the skill id may be left out as well.
    testing::expect_reads<SkillUpdateOptions>(read_skill_update_options, {
        {{"skill", "update"}, {}},
        {{"skill", "update", "pptx"}, {.skill_id = "pptx", .strategy = "latest", .strategy_given = false}},
        {{"skill", "update", "pptx", "--strategy", "latest"},
         {.skill_id = "pptx", .strategy = "latest", .strategy_given = true}},
        {{"skill", "update", "pptx", "--strategy", "minor", "--to-version", "2.0.0"},
         {.skill_id = "pptx", .to_version = "2.0.0", .strategy = "minor", .strategy_given = true}},
        // The deprecated spelling stays apart from --repository: the body warns about it.
        {{"skill", "update", "pptx", "--source", "team"}, {.skill_id = "pptx", .source = "team"}},
        {{"skill", "update", "pptx", "--repository", "team"}, {.skill_id = "pptx", .repository = "team"}},
        // Exclusive in the help, yet left to the body to refuse.
        {{"skill", "update", "--check", "--dry-run"}, {.check = true, .lifecycle = {.dry_run = true}}},
        {{"--global", "skill", "update", "--reindex", "--no-reindex", "--offline", "--json"},
         {.offline = true,
          .lifecycle = {.reindex = true, .no_reindex = true, .json = true},
          .scope = {.global = true}}},
    });
}

TEST(SkillOptions, RemoveKeepsTheIdentifiersInOrderAndLetsAnEmptyListThrough) {
    // Order matters in the comparison, since the ids are held in a list: "docx pptx" would not
    // equal "pptx docx". Giving no id is not a parse error; the reader returns an empty list.
    testing::expect_reads<SkillRemoveOptions>(read_skill_remove_options, {
        {{"skill", "remove", "pptx", "docx", "xlsx"}, {.skill_ids = {"pptx", "docx", "xlsx"}}},
        {{"skill", "remove"}, {.skill_ids = {}}},
        {{"skill", "remove", "pptx", "-f", "--reindex", "--no-reindex", "--dry-run", "--json"},
         {.skill_ids = {"pptx"},
          .force = true,
          .lifecycle = {.reindex = true, .no_reindex = true, .dry_run = true, .json = true}}},
        // The global --skills-dir is the invocation's; the command declares none of its own.
        {{"--skills-dir", "./s", "skill", "remove", "pptx"},
         {.skill_ids = {"pptx"}, .scope = {.skills_dir = std::filesystem::path("./s")}}},
    });
}

TEST(SkillOptions, ListTellsAnAbsentGroupListFromAGivenOne) {
    // The group lists are optional: nullopt means the option was not given, which differs from a
    // list that is empty. Repeating --only appends, so "a" and then "b" give {"a", "b"}. --json
    // sets its own boolean and leaves format alone, which is why the last case ends with both json
    // and Xml.
    testing::expect_reads<SkillListOptions>(read_skill_list_options, {
        {{"skill", "list"}, {.only = std::nullopt, .without = std::nullopt}},
        {{"skill", "list", "--only", "a", "--only", "b"}, {.only = Texts{"a", "b"}}},
        {{"skill", "list", "--without", "dev"}, {.without = Texts{"dev"}}},
        {{"skill", "list", "--details", "--format", "json"}, {.details = true, .format = output::OutputFormat::Json}},
        // Both selectors reach the body, which refuses the pair.
        {{"skill", "list", "--format", "xml", "--json", "--check"},
         {.json = true, .check = true, .format = output::OutputFormat::Xml}},
    });
}

TEST(SkillOptions, ReadAndSearchPassTheirValuesOn) {
    // The id keeps its slash and is not split into scope and name. Unlike in search, --format is
    // turned into the enum value here, and --json beside it does not override it.
    EXPECT_EQ(CommandLine({"skill", "read", "scope/pptx", "--meta", "--tree", "--format", "grid", "--json", "--locked"})
                  .read(read_skill_read_options),
              (SkillReadOptions{.skill_id = "scope/pptx",
                                .meta = true,
                                .tree = true,
                                .json = true,
                                .locked = true,
                                .format = output::OutputFormat::Grid}));

    // The limit is 10 when none is given. The value 9000000000 lies above 2147483647, the largest
    // 32-bit signed number, so it arrives whole only if both parsing and the field use a wider
    // type. --local and --remote are separate booleans, not two values of one setting.
    testing::expect_reads<SkillSearchOptions>(read_skill_search_options, {
        {{"skill", "search", "pdf generation"}, {.query = "pdf generation", .limit = 10}},
        {{"skill", "search", "q", "-l", "5"}, {.query = "q", .limit = 5}},
        // The format is free text here: the body judges it.
        {{"skill", "search", "q", "-f", "yaml", "--json", "--repository", "team", "--remote"},
         {.query = "q", .repository = "team", .format = "yaml", .limit = 10, .remote = true, .json = true}},
        {{"skill", "search", "q", "--local", "--embedding", "auto", "--paths", "--content", "full", "--limit",
          "9000000000"},
         {.query = "q",
          .embedding = "auto",
          .content = "full",
          .limit = 9000000000,
          .local = true,
          .paths = true}},
    });
}

}  // namespace
}  // namespace plumewise::cli::skill
