/*
 * Exercises load_eval_config on small project manifests written to a scratch folder: range checks,
 * path resolution, defaults and the messages for unusable files. The fixture's project writes the
 * manifest together with a prompts file, and failure turns the outcome of loading into text. Later
 * calls of project reuse the same manifest path, so each one has to be loaded before the next is
 * written.
 */
#include "plumewise/agents/evals/settings/eval_settings.hpp"

#include <gtest/gtest.h>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::evals::settings {
namespace {

namespace fs = std::filesystem;

class EvalSettingsTest : public ::testing::Test {
protected:
    /// A project whose eval table holds `lines`, with a prompts file at evals/cases.csv.
    fs::path project(const std::string& lines) {
        project_.write("evals/cases.csv", "id,prompt\n");
        return project_.write("skill-project.toml", "[dependencies]\n\n[tool.plumewise.eval]\n" + lines);
    }
    // Gives the error text, or "loaded" on success, so one comparison covers both outcomes.
    // Exceptions of other types are not caught and fail the test.
    std::string failure(const fs::path& manifest) {
        try {
            load_eval_config(manifest, project_.path());
        } catch (const EvalConfigError& error) {
            return error.what();
        }
        return "loaded";
    }

    plumewise::testing::ScratchDir project_;
};

TEST_F(EvalSettingsTest, ChecksTrialsThenThresholdThenThePromptsFile) {
    const std::string root = project_.path().string();
    // The first row breaks all three rules and reports the trials; the third breaks two and
    // reports the threshold. This fixes the order of the checks. nan has a row of its own because
    // it is neither below 0.0 nor above 1.0, so a test for those two alone would let it through.
    const std::pair<std::string, std::string> cases[] = {
        {"prompts = \"missing.csv\"\ntrials_per_case = 0\npass_threshold = 1.5\n",
         "EVAL_INVALID_TRIALS_CONFIG: trials_per_case must be in range [1, 1000], got 0"},
        {"prompts = \"evals/cases.csv\"\ntrials_per_case = 1001\n",
         "EVAL_INVALID_TRIALS_CONFIG: trials_per_case must be in range [1, 1000], got 1001"},
        {"prompts = \"missing.csv\"\npass_threshold = 1.5\n",
         "EVAL_INVALID_THRESHOLD: pass_threshold must be in range [0.0, 1.0], got 1.5"},
        {"prompts = \"evals/cases.csv\"\npass_threshold = -0.1\n",
         "EVAL_INVALID_THRESHOLD: pass_threshold must be in range [0.0, 1.0], got -0.1"},
        {"prompts = \"evals/cases.csv\"\npass_threshold = 1.01\n",
         "EVAL_INVALID_THRESHOLD: pass_threshold must be in range [0.0, 1.0], got 1.01"},
        {"prompts = \"evals/cases.csv\"\npass_threshold = nan\n",
         "EVAL_INVALID_THRESHOLD: pass_threshold must be in range [0.0, 1.0], got nan"},
        {"prompts = \"missing.csv\"\n", "EVAL_PROMPTS_NOT_FOUND: Prompts CSV not found: " + root + "/missing.csv"},
    };
    for (const auto& [lines, message] : cases) EXPECT_EQ(failure(project(lines)), message) << lines;
}

TEST_F(EvalSettingsTest, AcceptsTheRangeEndsAndResolvesPathsFromTheRoot) {
    // Both ends belong to the ranges: 1 and 1000 trials, thresholds 0.0 and 1.0.
    for (const std::string lines : {"trials_per_case = 1\npass_threshold = 0.0\n", "trials_per_case = 1000\npass_threshold = 1.0\n"}) {
        EXPECT_EQ(failure(project("prompts = \"evals/cases.csv\"\n" + lines)), "loaded") << lines;
    }
    const plumewise::testing::ScratchDir elsewhere;
    const fs::path outside = elsewhere.write("cases.csv", "id,prompt\n");
    const fs::path manifest =
        project("prompts = \"" + outside.string() + "\"\nchecks = \"evals/none.toml\"\nparallel = 3\ntimeout_seconds = 5\n");
    const fs::path before = fs::current_path();
    // Loading from another working directory shows that relative paths are resolved from the
    // project root passed in. The old directory is put back before the results are compared.
    fs::current_path(elsewhere.path());
    const EvalConfig config = load_eval_config(manifest, project_.path());
    fs::current_path(before);
    // An absolute prompts path is kept as it is and may lie outside the project.
    EXPECT_EQ(config.prompts_path, outside);
    // This checks file does not exist, and loading succeeds all the same; only the prompts file
    // has to be present.
    EXPECT_EQ(config.checks_path, project_.path() / "evals/none.toml");
    EXPECT_EQ(config.parallel, 3u);
    EXPECT_EQ(config.timeout_seconds, 5u);
    // The manifest sets none of the next three, so these are the defaults: one trial, which must
    // pass.
    EXPECT_EQ(config.trials_per_case, 1u);
    EXPECT_EQ(config.pass_threshold, 1.0);
    EXPECT_TRUE(config.fail_on_missing_agent);
}

TEST_F(EvalSettingsTest, NamesAMissingTableAndFilesThatCannotBeRead) {
    const fs::path plain = project_.write("plain/skill-project.toml", "[dependencies]\n");
    EXPECT_EQ(failure(plain), "EVAL_CONFIG_MISSING: Eval configuration not found");
    EXPECT_TRUE(failure(project_.path() / "none.toml").starts_with("Failed to read config file: "));
    // The table is there but has no prompts key, which counts as a parse failure and not as a
    // missing configuration.
    const fs::path broken = project_.write("broken/skill-project.toml", "[tool.plumewise.eval]\ntrials_per_case = 2\n");
    EXPECT_TRUE(failure(broken).starts_with("Failed to parse config file: ")) << failure(broken);
}

}  // namespace
}  // namespace plumewise::agents::evals::settings
