// What the three analysis commands share: the embedding settings, the index read once and the
// output selectors.

#include <gtest/gtest.h>

#include <fstream>

#include "analysis_project.hpp"

namespace plumewise::e2e {
namespace {

// The second word of each entry also labels the failure messages, as `command[1]`.
const std::vector<std::vector<std::string>> kCommands = {
    {"analysis", "duplicates"}, {"analysis", "matrix"}, {"analysis", "cluster"}};

// Appends to its own copy of `command`, so the shared list stays unchanged between loops.
std::vector<std::string> with(std::vector<std::string> command, const std::vector<std::string>& options) {
    command.insert(command.end(), options.begin(), options.end());
    return command;
}

TEST(AnalysisFirstSteps, AnEmptyIndexIsReportedAsASuccessInEveryFormat) {
    AnalysisProject project;
    for (const auto& command : kCommands) {
        // The first element spells out its type because the nested `{"--json"}` alone gives the
        // loop nothing to deduce from.
        for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--json"}}) {
            const testing::ProgramResult result = project.run(with(command, options));
            EXPECT_EQ(result.exit_code, 0) << command[1] << result.err;
            // The plain sentence is expected under `--json` too, so this output is not JSON.
            EXPECT_EQ(result.out, "No skills indexed. Run 'plumewise index rebuild' first.\n") << command[1];
        }
    }
}

TEST(AnalysisFirstSteps, WithoutEmbeddingSettingsThereIsNothingToAnalyse) {
    // Built by hand because AnalysisProject always writes an embedding section. No index exists
    // here either, yet the result is an error, so the settings are checked before the empty index
    // is reported.
    testing::ScratchHome home;
    std::ofstream(home.home() / "skill-project.toml") << "[tool.plumewise]\nskills_directory = \"skills\"\n";
    for (const auto& command : kCommands) {
        const testing::ProgramResult result = run_plumewise(home, command);
        EXPECT_EQ(result.exit_code, 1) << command[1];
        EXPECT_EQ(result.err,
                  "Error: analyze requires an embedding provider. Run 'plumewise cli doctor' for setup guidance.\n");
    }
}

TEST(AnalysisFirstSteps, TwoOutputSelectorsFailOnlyOnceTheRowsWereRead) {
    AnalysisProject project;
    // This loop has to run before the rows are added: on an empty index the conflicting selectors
    // go unnoticed and the exit code is 0.
    for (const auto& command : kCommands) {
        const testing::ProgramResult empty = project.run(with(command, {"--format", "json", "--json"}));
        EXPECT_EQ(empty.exit_code, 0) << command[1];
    }
    add_graded_rows(project);
    for (const auto& command : kCommands) {
        const testing::ProgramResult result = project.run(with(command, {"--format", "json", "--json"}));
        EXPECT_EQ(result.exit_code, 2) << command[1];
        // The usage error is looked for on standard output, unlike the missing provider's, which
        // goes to standard error.
        EXPECT_NE(result.out.find("--json and --format cannot be used together; use one output selector"),
                  std::string::npos)
            << command[1] << result.out;
    }
}

}  // namespace
}  // namespace plumewise::e2e
