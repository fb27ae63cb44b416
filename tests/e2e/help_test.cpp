#include <gtest/gtest.h>

#include "help_sections.hpp"
#include "plumewise_run.hpp"

namespace plumewise::e2e {
namespace {

using Words = std::vector<std::string>;

TEST(TopLevelHelp, ListsTheGroupsUnderTheFourHeadingsInOrder) {
    testing::ScratchHome home;
    const auto result = run_plumewise(home, {"--help"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string& help = result.out;
    const std::size_t skills = help.find("\nSkills and projects:\n");
    const std::size_t sources = help.find("\nSources and distribution:\n");
    const std::size_t quality = help.find("\nQuality:\n");
    const std::size_t operations = help.find("\nOperations:\n");
    ASSERT_NE(skills, std::string::npos) << help;
    EXPECT_LT(skills, sources);
    EXPECT_LT(sources, quality);
    EXPECT_LT(quality, operations);

    EXPECT_EQ(first_words(section(help, "Skills and projects:")), (Words{"skill", "bundle", "project"}));
    EXPECT_EQ(first_words(section(help, "Sources and distribution:")), (Words{"repo", "marketplace"}));
    EXPECT_EQ(first_words(section(help, "Quality:")), (Words{"analysis", "eval", "optimization"}));
    EXPECT_EQ(first_words(section(help, "Operations:")), (Words{"index", "cache", "server", "mcp", "cli", "managed"}));
}

TEST(TopLevelHelp, ShowsTheGlobalOptionsAndTheEnvironmentTableByName) {
    testing::ScratchHome home;
    const auto result = run_plumewise(home, {"--help"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::vector<std::string> options = section(result.out, "Options:");
    const auto has_option = [&](const std::string& start, const std::string& help) {
        for (const std::string& line : options) {
            if (line.starts_with(start) && line.ends_with(help)) return true;
        }
        return false;
    };
    EXPECT_TRUE(has_option("  --skills-dir <skills-dir>", "Override the installation directory for this invocation"));
    EXPECT_TRUE(has_option("  --global", "Use global skills directory (~/.config/plumewise/skills)"));
    EXPECT_TRUE(has_option("  --verbose, -v", "Enable verbose output"));

    const std::vector<std::string> variables = section(result.out, "Environment Variables:");
    EXPECT_EQ(first_words(variables),
              (Words{"FORCE_COLOR", "NO_COLOR", "OPENAI_API_KEY", "OPENAI_BASE_URL", "PAT_TOKEN", "PLUMEWISE_CACHE_DIR",
                     "PLUMEWISE_EMBEDDING_MODEL", "PLUMEWISE_LOG", "PLUMEWISE_NO_PROGRESS", "REGISTRY_INDEX_PATH",
                     "XDG_CONFIG_HOME"}));
    ASSERT_EQ(variables.size(), 11U);
    EXPECT_TRUE(variables[7].ends_with("Override the Plumewise logging filter"));
}

TEST(BuiltinCommands, LiveUnderTheCliNamespaceBesideTheRootInstall) {
    testing::ScratchHome home;
    const auto cli = run_plumewise(home, {"cli", "--help"});
    ASSERT_EQ(cli.exit_code, 0) << cli.err;
    EXPECT_EQ(first_words(section(cli.out, "Commands:")),
              (Words{"doctor", "completion", "self", "spec", "help"}));
    const auto mcp = run_plumewise(home, {"mcp", "--help"});
    ASSERT_EQ(mcp.exit_code, 0) << mcp.err;
    EXPECT_EQ(first_words(section(mcp.out, "Commands:")), (Words{"serve", "install", "list", "help"}));
    const auto top = run_plumewise(home, {"--help"});
    EXPECT_NE(top.out.find("\n  install  "), std::string::npos) << top.out;
}

}  // namespace
}  // namespace plumewise::e2e
