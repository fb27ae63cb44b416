/*
 * Runs command lines of the repo, cache and managed groups through the parser and compares what
 * each reader returns with a full options value. A field missing from the expected value must
 * therefore still have its default, which catches a reader that fills in too much. The groups
 * treat format words differently: repo skills wants the exact spelling, while cache info accepts
 * capitals too. The managed commands share a single record and a single reader.
 */
#include <gtest/gtest.h>

#include "command_line.hpp"
#include "commands/cache/declarations.hpp"
#include "commands/managed/declarations.hpp"
#include "commands/repo/options.hpp"

namespace plumewise::cli {
namespace {

using namespace cache;
using namespace managed;
using namespace repo;

using testing::CommandLine;
using Line = std::vector<std::string>;
using Texts = std::vector<std::string>;

// One long line sets most of the add options at once, so a value copied into the wrong field shows
// up as a mismatch.
TEST(RepoOptions, AddCopiesEveryValueAndKeepsCredentialArgumentsInOrder) {
    // The form --credential-arg=-x ties the value to its flag, so "-x" is not taken for an option;
    // "y" follows it in the list. 4294967295 is the largest 32-bit unsigned number and must
    // survive whole. The key path keeps its "~" because the reader does not expand it.
    EXPECT_EQ(CommandLine({"repo", "add", "private", "https://registry.example.com/index", "--repo-type",
                           "http-registry", "--priority", "4294967295", "--auth-type", "command",
                           "--credential-command", "my-login", "--credential-arg=-x", "--credential-arg", "y",
                           "--user", "--auth-key-path", "~/.ssh/id", "--auth-username", "ann", "--auth-env", "TOKEN"})
                  .read(read_repo_add_options),
              (RepoAddOptions{.name = "private",
                              .url_or_path = "https://registry.example.com/index",
                              .repo_type = "http-registry",
                              .priority = 4294967295U,
                              .auth_type = "command",
                              .auth_env = "TOKEN",
                              .auth_key_path = std::filesystem::path("~/.ssh/id"),
                              .auth_username = "ann",
                              .credential_command = "my-login",
                              .credential_args = {"-x", "y"},
                              .user = true}));
    // Without --priority the field is empty and not 0, so the body can tell that none was chosen.
    // The reader also does not question a local path given with a git type.
    EXPECT_EQ(CommandLine({"repo", "add", "my-repo", "./skills", "--repo-type", "git-marketplace", "--tag", "v1"})
                  .read(read_repo_add_options),
              (RepoAddOptions{.name = "my-repo",
                              .url_or_path = "./skills",
                              .repo_type = "git-marketplace",
                              .priority = std::nullopt,
                              .tag = "v1",
                              .credential_args = {}}));
}

TEST(RepoOptions, SkillsPrefersTheOptionAndFormatsAreReadExactly) {
    // The positional name and --repository fill the same field, so the body has one place to look.
    // --format and --json are kept apart, as the row with both shows.
    testing::expect_reads<RepoSkillsOptions>(read_repo_skills_options, {
        {{"repo", "skills"}, {.repository = std::nullopt}},
        {{"repo", "skills", "my-repo"}, {.repository = "my-repo"}},
        {{"repo", "skills", "--repository", "other", "--scope", "acme", "--all-versions", "--include-pre-release"},
         {.repository = "other", .scope = "acme", .all_versions = true, .include_pre_release = true}},
        {{"repo", "skills", "--format", "xml", "--json"}, {.json = true, .format = output::OutputFormat::Xml}},
        // Free text: an unknown word or another letter case reads as no format.
        {{"repo", "skills", "--format", "JSON"}, {.format = std::nullopt}},
    });
    // "yaml" is not a known format and causes no error, so the result equals the default options.
    EXPECT_EQ(CommandLine({"repo", "list", "--format", "yaml"}).read(read_repo_list_options), RepoListOptions{});
    // --json does not replace the chosen format; both values reach the body.
    EXPECT_EQ(CommandLine({"repo", "list", "--format", "grid", "--json"}).read(read_repo_list_options),
              (RepoListOptions{.json = true, .format = output::OutputFormat::Grid}));
    EXPECT_EQ(CommandLine({"repo", "info", "my-repo", "--format", "table"}).read(read_repo_info_options),
              (RepoInfoOptions{.name = "my-repo", .format = output::OutputFormat::Table}));
}

TEST(RepoOptions, TheOtherCommandsCopyNameAndOptions) {
    // Only what is given on an update is filled in. An empty field can then mean "leave as it is",
    // which a default value could not express.
    EXPECT_EQ(CommandLine({"repo", "update", "my-repo", "--branch", "main", "--priority", "1"})
                  .read(read_repo_update_options),
              (RepoUpdateOptions{.name = "my-repo", .branch = "main", .priority = 1U}));
    EXPECT_EQ(CommandLine({"repo", "remove", "private", "--user"}).read(read_repo_remove_options),
              (RepoRemoveOptions{.name = "private", .user = true}));
    EXPECT_EQ(CommandLine({"repo", "test", "my-repo"}).read(read_repo_test_options), (RepoTestOptions{.name = "my-repo"}));
    // The name is optional for refresh: without it the options equal the defaults, and with it, as
    // in the next case, the name is filled.
    EXPECT_EQ(CommandLine({"repo", "refresh"}).read(read_repo_refresh_options), RepoRefreshOptions{});
    EXPECT_EQ(CommandLine({"repo", "refresh", "my-repo"}).read(read_repo_refresh_options),
              (RepoRefreshOptions{.name = "my-repo"}));
    // show and versions share one reader and one options type, so a change to either command's
    // fields affects both.
    EXPECT_EQ(CommandLine({"repo", "show", "pptx", "--repository", "my-repo"}).read(read_repo_skill_options),
              (RepoSkillOptions{.skill_id = "pptx", .repository = "my-repo"}));
    EXPECT_EQ(CommandLine({"repo", "versions", "pptx"}).read(read_repo_skill_options),
              (RepoSkillOptions{.skill_id = "pptx"}));
}

TEST(CacheOptions, InfoReadsTheFormatInAnyCaseAndCleanTheSourceWord) {
    // "JSON" in capitals reads as Json here, whereas repo skills reads the same word as no format.
    // An unknown word such as "yaml" still gives an empty format, and --json beside it is kept.
    testing::expect_reads<CacheInfoOptions>(read_cache_info_options, {
        {{"cache", "info"}, {}},
        {{"cache", "info", "--format", "JSON"}, {.format = output::OutputFormat::Json}},
        {{"cache", "info", "--format", "grid"}, {.format = output::OutputFormat::Grid}},
        {{"cache", "info", "--format", "yaml", "--json"}, {.json = true, .format = std::nullopt}},
    });
    EXPECT_EQ(CommandLine({"cache", "clean"}).read(read_cache_clean_options), CacheCleanOptions{});
    // The source stays a plain word; the reader does not turn it into an enum or check it.
    EXPECT_EQ(CommandLine({"cache", "clean", "--source", "git", "--json"}).read(read_cache_clean_options),
              (CacheCleanOptions{.source = "git", .json = true}));
}

// The reader looks arguments up by name, and a command declares just some of them. An argument
// that the command at hand does not have must read as its default and not fail.
TEST(ManagedArgs, EveryCommandReadsTheOneRecordByName) {
    // The rows for hooks without --system and for unenroll expect an untouched record, so nothing
    // may carry over from the flags of other commands.
    const std::vector<testing::LineCase<ManagedArgs>> cases = {
        {{"managed", "enroll", "--json"}, {.json = true}},
        {{"managed", "apply", "--hook", "claude"}, {.hook = "claude"}},
        {{"managed", "apply", "--timer", "--json"}, {.json = true, .timer = true}},
        {{"managed", "status", "--json", "--report"}, {.json = true, .report = true}},
        {{"managed", "hooks"}, {.system = false}},
        {{"managed", "hooks", "--system"}, {.system = true}},
        {{"managed", "unenroll"}, {}},
    };
    // The vector above already has its element type, so the options type need not be spelled out
    // in this call as it is for the braced tables.
    testing::expect_reads(read_managed_args, cases);
}

}  // namespace
}  // namespace plumewise::cli
