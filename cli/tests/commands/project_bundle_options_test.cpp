/*
 * Feeds whole command lines for the project and bundle commands through the argument parser to
 * each command's reader, and compares the options that come out with expected values. A line may
 * put global options such as --global or --skills-dir before the command, and these land in the
 * scope or, for project init, in a field of its own. Conflicting or out-of-range values are
 * expected to arrive unchanged, because the command bodies judge them. Tables of lines go through
 * expect_reads, while single lines use CommandLine and can also pass a context along.
 */
#include <gtest/gtest.h>

#include "command_line.hpp"
#include "commands/bundle/options.hpp"
#include "commands/project/options.hpp"

namespace plumewise::cli {
namespace {

using namespace bundle;
using namespace project;

using testing::CommandLine;
using Line = std::vector<std::string>;
using Texts = std::vector<std::string>;
using std::filesystem::path;

TEST(ProjectOptions, InstallHandsGroupListsOnlyWhenGivenAndTheDepthUnchecked) {
    // An absent list must be nullopt and not an empty vector, so the body can tell "not given"
    // from "given". A repeated flag adds to its list in order: --without dev --without test gives
    // {"dev", "test"}. The depth 4294967296 is 2^32, one more than 32 bits can hold, so a narrower
    // field would turn it into 0.
    testing::expect_reads<ProjectInstallOptions>(read_project_install_options, {
        {{"project", "install"}, {.without = std::nullopt, .only = std::nullopt}},
        {{"project", "install", "--without", "dev", "--without", "test"}, {.without = Texts{"dev", "test"}}},
        {{"project", "install", "--only", "docs"}, {.only = Texts{"docs"}}},
        // Out-of-range depths reach the body, which refuses them with its own message; nothing is cut.
        {{"project", "install", "--depth", "0"}, {.depth = 0}},
        {{"project", "install", "--depth", "4294967296"}, {.depth = 4294967296}},
        {{"--global", "--skills-dir", "./s", "project", "install", "--lock", "--offline", "--dry-run", "--json",
          "--reindex", "--no-reindex"},
         {.lock = true,
          .offline = true,
          .lifecycle = {.reindex = true, .no_reindex = true, .dry_run = true, .json = true},
          .scope = {.skills_dir = path("./s"), .global = true}}},
    });
}

// For init, the global --skills-dir goes to skills_dir_override, while skills_directory stays
// empty; mixing up the two would break the second case.
TEST(ProjectOptions, InitAndRepinCopyTheirValues) {
    EXPECT_EQ(CommandLine({"project", "init", "--yes"}).read(read_project_init_options),
              (ProjectInitOptions{.yes = true}));
    // init reads the global --skills-dir as display text and ignores --global.
    EXPECT_EQ(CommandLine({"--global", "--skills-dir", "./skills", "project", "init", "--force", "--set-version",
                           "1.2.0", "--description", "My skill", "--author", "Ann", "--download-url",
                           "https://example.com/s.zip"})
                  .read(read_project_init_options),
              (ProjectInitOptions{.version = "1.2.0",
                                  .description = "My skill",
                                  .author = "Ann",
                                  .download_url = "https://example.com/s.zip",
                                  .skills_directory = std::nullopt,
                                  .force = true,
                                  .skills_dir_override = "./skills"}));
    // Repin has --check and --json of its own, and no scope is set when no global option is given.
    EXPECT_EQ(CommandLine({"project", "repin", "--check", "--json"}).read(read_project_repin_options),
              (ProjectRepinOptions{.check = true, .json = true}));
    // Unlike init, repin keeps --global, in its scope.
    EXPECT_EQ(CommandLine({"--global", "project", "repin"}).read(read_project_repin_options),
              (ProjectRepinOptions{.scope = {.global = true}}));
}

// Add and update are read with a context and must carry it; build and remove are read without one.
TEST(BundleOptions, HandlersCopyTheirValuesAndCarryTheContext) {
    // Shared pointers compare by address, so the expected options match only if the reader passes
    // on this very context and not a copy.
    const auto context = std::make_shared<context::CliContext>();
    EXPECT_EQ(CommandLine({"bundle", "build", "--output", "dist"}).read(read_bundle_build_options),
              (BundleBuildOptions{.output = path("dist")}));
    // Without --output the field stays empty, so the reader picks no default folder.
    EXPECT_EQ(CommandLine({"--global", "bundle", "build"}).read(read_bundle_build_options),
              (BundleBuildOptions{.output = std::nullopt, .scope = {.global = true}}));
    // Both --reindex and --no-reindex are set here, and the reader must keep both flags instead of
    // letting one cancel the other.
    EXPECT_EQ(CommandLine({"--skills-dir", "./s", "bundle", "add", "./team.zip", "--reindex", "--no-reindex",
                           "--offline", "--dry-run", "--json"})
                  .read(read_bundle_add_options, context),
              (BundleAddOptions{.artifact = "./team.zip",
                                .offline = true,
                                .lifecycle = {.reindex = true, .no_reindex = true, .dry_run = true, .json = true},
                                .scope = {.skills_dir = path("./s")},
                                .context = context}));
    // --from stays plain text here, whereas bundle override reads its --from as a path.
    EXPECT_EQ(CommandLine({"bundle", "update", "payments-team", "--from", "./p.zip", "--check", "--dry-run"})
                  .read(read_bundle_update_options, context),
              (BundleUpdateOptions{.bundle_id = "payments-team",
                                   .from = "./p.zip",
                                   .check = true,
                                   .lifecycle = {.dry_run = true},
                                   .context = context}));
    // The short flag -f sets force, and it may stand before the bundle id.
    EXPECT_EQ(CommandLine({"bundle", "remove", "-f", "payments-team"}).read(read_bundle_remove_options),
              (BundleRemoveOptions{.bundle_id = "payments-team", .force = true}));
}

TEST(BundleOptions, ListMapsTheFormatWordAndOverrideLeavesBothModesToTheBody) {
    // The word after --format becomes an enum value, and --json is kept in a separate flag, so the
    // last row expects both to be set.
    testing::expect_reads<BundleListOptions>(read_bundle_list_options, {
        {{"bundle", "list"}, {.format = std::nullopt}},
        {{"bundle", "list", "--format", "grid"}, {.format = output::OutputFormat::Grid}},
        {{"bundle", "list", "--format", "json", "--json"}, {.json = true, .format = output::OutputFormat::Json}},
    });

    // With neither mode chosen the reader still succeeds, leaving from empty and reset false for
    // the body to deal with.
    EXPECT_EQ(CommandLine({"bundle", "override", "my-skill"}).read(read_bundle_override_options),
              (BundleOverrideOptions{.skill_id = "my-skill", .from = std::nullopt, .reset = false}));
    // Both modes at once also pass through unchanged: --from does not clear --reset, nor the other
    // way round.
    EXPECT_EQ(CommandLine({"bundle", "override", "my-skill", "--from", "./mine", "--reset", "--dry-run", "--json"})
                  .read(read_bundle_override_options),
              (BundleOverrideOptions{.skill_id = "my-skill",
                                     .from = path("./mine"),
                                     .reset = true,
                                     .lifecycle = {.dry_run = true, .json = true}}));
}

}  // namespace
}  // namespace plumewise::cli
