/*
 * Checks how a metrics file's suite entries become a list of benchmark files, and which error
 * comes back when a suite is incomplete. The fixture builds a complete suite on disk, then the
 * tests call benchmark_files with a MetricsFile made in memory, so the empty m.toml serves only as
 * the base for relative entries. The refusal test damages one shared folder step by step, so its
 * expectations depend on running in the written order.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/agents/evals/scorecard/metrics_file.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::evals::scorecard {
namespace {

namespace fs = std::filesystem;

// The inline judge names no file and so adds nothing to the expected list; the second judge adds
// three paths, in the order prompt, system prompt, retry prompt.
const std::string kJudges = R"([[judge]]
name = "inline"
prompt = "Rate it."
[[judge]]
name = "files"
prompt_file = "p.md"
system_prompt_file = "s.md"
retry_prompt_file = "r.md"
)";

// A suite folder "bench" beside the folder "evals" that holds the metrics file.
struct Fixture {
    // Must stay the first member: metrics and suite are initialised from dir.path(), and members
    // are built in declaration order.
    testing::ScratchDir dir;
    fs::path metrics = dir.path() / "evals" / "m.toml";
    // Keeps the ".." because paths compare by their text: "evals/../bench" and "bench" are unequal
    // even though they name one folder.
    fs::path suite = dir.path() / "evals" / ".." / "bench";

    Fixture() {
        dir.write("evals/m.toml", "");
        dir.write("bench/checks.toml", kJudges);
        dir.write("bench/prompts.csv", "id,prompt\n");
        for (const char* name : {"p.md", "s.md", "r.md"}) dir.write(fs::path("bench") / name, "x");
    }

    // Returns the error text, or "no failure" when the suite is accepted, so a wrongly accepted
    // suite shows up as a text mismatch.
    std::string failure(const fs::path& entry) const {
        try {
            benchmark_files(metrics, MetricsFile{.metric = {}, .suites = {entry}});
            return "no failure";
        } catch (const errors::EvalError& error) {
            EXPECT_EQ(error.kind(), errors::EvalError::Kind::ScorecardConfig);
            return error.what();
        }
    }
};

TEST(BenchmarkFiles, ListsEachSuitesFilesAgainstTheMetricsFolder) {
    Fixture fixture;
    const std::vector<fs::path> expected{fixture.suite / "checks.toml", fixture.suite / "prompts.csv",
                                         fixture.suite / "p.md", fixture.suite / "s.md", fixture.suite / "r.md"};
    EXPECT_EQ(benchmark_files(fixture.metrics, MetricsFile{.metric = {}, .suites = {"../bench"}}), expected);
    // An absolute entry is used as it stands and is not joined to the metrics folder.
    const fs::path absolute = fixture.dir.path() / "bench";
    EXPECT_EQ(benchmark_files(fixture.metrics, MetricsFile{.metric = {}, .suites = {absolute}}).front(),
              absolute / "checks.toml");
}

TEST(BenchmarkFiles, RefusesSuitesThatLackTheirFiles) {
    Fixture fixture;
    const std::string prefix = "EVAL_SCORECARD_CONFIG: ";
    const std::string m = fixture.metrics.string();
    const fs::path suite = fixture.suite;
    const fs::path checks = suite / "checks.toml";
    fixture.dir.write("evals/x", "a file");

    EXPECT_EQ(fixture.failure("x"), prefix + "metrics file '" + m + "' declares suite 'x', which is not a directory at '" +
                                        (fixture.metrics.parent_path() / "x").string() + "'");
    fs::remove(fixture.dir.path() / "bench" / "p.md");
    EXPECT_EQ(fixture.failure("../bench"), prefix + "judge 'files' in '" + checks.string() +
                                               "' references 'p.md', which is not a file at '" + (suite / "p.md").string() + "'");
    fixture.dir.write("bench/checks.toml", "[[check]]\nname = 7\n");
    // Only the start is compared, since what follows is the reader's own description of the bad
    // content.
    EXPECT_EQ(fixture.failure("../bench").rfind(prefix + "cannot read '" + checks.string() + "': ", 0), 0u);
    // checks.toml is still malformed here, yet the missing prompts.csv is reported, so presence is
    // tested before the content is read.
    fs::remove(fixture.dir.path() / "bench" / "prompts.csv");
    EXPECT_EQ(fixture.failure("../bench"), prefix + "suite '" + suite.string() + "' has no prompts.csv at '" +
                                               (suite / "prompts.csv").string() + "'");
    fs::remove(checks);
    // A directory under the right name does not count as the file. prompts.csv is still gone too,
    // which shows that checks.toml is looked for first.
    fs::create_directory(checks);
    EXPECT_EQ(fixture.failure("../bench"),
              prefix + "suite '" + suite.string() + "' has no checks.toml at '" + checks.string() + "'");
}

}  // namespace
}  // namespace plumewise::agents::evals::scorecard
