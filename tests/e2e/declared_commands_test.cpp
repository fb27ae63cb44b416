// What the declarations of the eval, optimization, marketplace, index, analysis and server
// commands refuse before any body runs, and what passes them reaches the body.

#include <gtest/gtest.h>

#include "plumewise_run.hpp"

namespace plumewise::e2e {
namespace {

struct Refusal {
    std::vector<std::string> args;
    std::string code;
    std::string detail;
};

TEST(DeclaredCommands, TheFrameworkRefusesWhatTheDeclarationsForbid) {
    testing::ScratchHome home;
    const std::vector<Refusal> refusals = {
        {{"eval", "scorecard", "--from", "a.json", "--root", "r"}, "E005", "--from"},
        {{"eval", "scorecard", "--from", "a.json", "--metrics", "m.toml"}, "E005", "--from"},
        {{"eval", "run", "--agent", "claude"}, "E003", "--output-dir"},
        {{"eval", "run", "--output-dir", "o", "--trials", "many"}, "E004", "--trials"},
        {{"optimization", "inspect", "run", "--step", "three"}, "E004", "--step"},
        {{"optimization", "inspect", "run"}, "E003", "--step"},
        // The step is kept in 32 bits: a wider number is refused, never cut down.
        {{"optimization", "inspect", "run", "--step", "4294967296"}, "E004", "above maximum 4294967295"},
        {{"optimization", "inspect", "run", "--step=-1"}, "E004", "below minimum 0"},
        {{"optimization", "inspect", "run", "--step", "1", "--show", "everything"}, "E004", "'show'"},
        {{"analysis", "matrix", "--limit", "ten"}, "E004", "--limit"},
        // The analysis counts are unsigned: a negative one is refused, never wrapped around.
        {{"analysis", "matrix", "-l", "-2"}, "E004", "--limit"},
        {{"analysis", "duplicates", "--limit", "-1"}, "E004", "--limit"},
        {{"analysis", "cluster", "--num-clusters=-1"}, "E004", "--num-clusters"},
        {{"analysis", "cluster", "--min-size", "-3"}, "E004", "--min-size"},
        {{"mcp", "serve", "--transport", "pipe"}, "E004", "'transport'"},
    };
    for (const Refusal& refusal : refusals) {
        const auto result = run_plumewise(home, refusal.args);
        const std::string shown = refusal.args[0] + " " + refusal.args[1] + " ... " + refusal.code;
        EXPECT_EQ(result.exit_code, 1) << shown;
        const std::string output = result.out + result.err;
        EXPECT_NE(output.find(refusal.code), std::string::npos) << shown << "\n" << output;
        EXPECT_NE(output.find(refusal.detail), std::string::npos) << shown << "\n" << output;
    }
}

TEST(DeclaredCommands, ValuesAtTheirLimitsReachTheBody) {
    testing::ScratchHome home;
    const std::vector<std::vector<std::string>> cases = {
        {"optimization", "export", "run", "--out", "SKILL.md"},
        {"optimization", "inspect", "run", "--step", "4294967295"},
    };
    for (const auto& args : cases) {
        const auto result = run_plumewise(home, args);
        EXPECT_EQ(result.exit_code, 2) << args[1];
        EXPECT_EQ(result.out, "") << args[1];
        EXPECT_EQ(result.err, "Error: Configuration error: OPTIMIZE_RUN_DIR_MISSING: run directory not found: run\n")
            << args[1];
    }
}

}  // namespace
}  // namespace plumewise::e2e
