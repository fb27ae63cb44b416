/*
 * Checks how the eval command readers turn parsed command-line arguments into option structs. Each
 * test builds arguments with args_of, passes them through read_with to one or more readers, and
 * compares the fields that come out. The readers are lenient about optional values, so text of the
 * wrong case or a value of the wrong type reads as absent, while a missing required directory
 * raises std::logic_error. Choices that conflict or make no sense, such as zero trials, pass
 * through for the command body to judge.
 */
#include "commands/eval/declarations.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "../read_with.hpp"

namespace plumewise::cli::eval {
namespace {

using framework::spec::ArgValue;
using plumewise::testing::args_of;
using testing::read_with;
using framework::spec::ValidatedArgs;
using Paths = std::vector<std::filesystem::path>;
using Texts = std::vector<std::string>;

// The match is exact: "json" gives Json, but "JSON" leaves the format empty and raises no error.
// The word "html" also leaves the format empty and instead sets a separate flag on the scorecard
// options.
TEST(EvalHandlers, FormatTextBecomesAFormatOnlyForTheFourWords) {
    struct Case {
        std::optional<ArgValue> format;
        std::optional<output::OutputFormat> expected;
        bool html;
    };
    const std::vector<Case> cases = {
        {ArgValue::string("table"), output::OutputFormat::Table, false},
        {ArgValue::string("json"), output::OutputFormat::Json, false},
        {ArgValue::string("grid"), output::OutputFormat::Grid, false},
        {ArgValue::string("xml"), output::OutputFormat::Xml, false},
        {ArgValue::string("html"), std::nullopt, true},
        {ArgValue::string("JSON"), std::nullopt, false},
        {std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        // Some of these readers throw when their directory is absent, so one argument set carries
        // both directories and can be fed to all six.
        ValidatedArgs args = args_of({{"output-dir", ArgValue::string("runs")}, {"run-dir", ArgValue::string("r")}});
        // The last case leaves the argument out altogether, which must read the same as an unknown
        // word.
        if (c.format) args.set("format", *c.format);
        EXPECT_EQ(read_with(read_eval_validate_options, args).format, c.expected);
        EXPECT_EQ(read_with(read_eval_run_options, args).format, c.expected);
        EXPECT_EQ(read_with(read_eval_judge_options, args).format, c.expected);
        EXPECT_EQ(read_with(read_eval_report_options, args).format, c.expected);
        EXPECT_EQ(read_with(read_eval_score_options, args).format, c.expected);
        const EvalScorecardOptions scorecard = read_with(read_eval_scorecard_options, args);
        EXPECT_EQ(scorecard.format, c.expected);
        // The flag is what tells "html" apart from "JSON" here, since both leave format empty.
        EXPECT_EQ(scorecard.html, c.html);
    }
}

// Two argument sets are read: one with nearly everything given in a usable type, then a sparse one
// whose values have the wrong type.
TEST(EvalHandlers, RunReadsAgentsNumbersAndFlags) {
    const EvalRunOptions run = read_with(read_eval_run_options, args_of({
        {"agent", ArgValue::list({ArgValue::string("claude"), ArgValue::integer(3), ArgValue::string("codex")})},
        {"all", ArgValue::boolean(true)},
        {"output-dir", ArgValue::string("./eval-runs")},
        {"case", ArgValue::string("c1")},
        {"trials", ArgValue::integer(0)},
        {"threshold", ArgValue::integer(1)},
        {"no-fail", ArgValue::boolean(true)},
        {"no-isolation", ArgValue::boolean(true)},
    }));
    // The integer 3 between the two names is dropped without an error, and the names keep their
    // order.
    EXPECT_EQ(run.agents, (Texts{"claude", "codex"}));
    EXPECT_TRUE(run.all);
    EXPECT_EQ(run.output_dir, "./eval-runs");
    EXPECT_EQ(run.case_id, "c1");
    EXPECT_EQ(run.tag, std::nullopt);
    EXPECT_EQ(run.trials, 0);  // the body refuses it
    // An integer is accepted for this floating-point option, so 1 becomes 1.0.
    EXPECT_EQ(run.threshold, 1.0);
    EXPECT_TRUE(run.no_fail);
    EXPECT_TRUE(run.no_isolation);
    EXPECT_FALSE(run.ci);

    // Text is not parsed as a number, so trials "3" reads as absent. A lone integer for agent
    // yields an empty list, not a failure.
    const EvalRunOptions sparse = read_with(read_eval_run_options, args_of(
        {{"output-dir", ArgValue::string("o")}, {"trials", ArgValue::string("3")}, {"agent", ArgValue::integer(1)}}));
    EXPECT_TRUE(sparse.agents.empty());
    EXPECT_EQ(sparse.trials, std::nullopt);
    EXPECT_EQ(sparse.threshold, std::nullopt);
}

TEST(EvalHandlers, ScorecardTakesScorecardFilesInOrderAndPaths) {
    const EvalScorecardOptions two = read_with(read_eval_scorecard_options, args_of({
        {"from", ArgValue::list({ArgValue::string("a.json"), ArgValue::string("b.json")})},
        {"output", ArgValue::string("report.html")},
        {"allow-mixed-judges", ArgValue::boolean(true)},
    }));
    EXPECT_EQ(two.from, (Paths{"a.json", "b.json"}));
    EXPECT_EQ(two.output, std::filesystem::path("report.html"));
    EXPECT_EQ(two.root, std::nullopt);
    EXPECT_TRUE(two.allow_mixed_judges);
    EXPECT_FALSE(two.allow_duplicate_cases);

    // A single string is accepted where a list is also allowed and becomes a list of one path.
    EXPECT_EQ(read_with(read_eval_scorecard_options, args_of({{"from", ArgValue::string("one.json")}})).from,
              (Paths{"one.json"}));
    // Without "from" the list is empty, not an error, even though a root is given instead.
    const EvalScorecardOptions roots =
        read_with(read_eval_scorecard_options,
                  args_of({{"root", ArgValue::string("r")}, {"metrics", ArgValue::string("m.toml")}}));
    EXPECT_TRUE(roots.from.empty());
    EXPECT_EQ(roots.metrics, std::filesystem::path("m.toml"));
}

// The reader does not treat naming an agent together with "all" as a conflict. Both values must
// survive, or the body could not see that they were combined.
TEST(EvalHandlers, ValidateKeepsBothAgentAndAllForTheBodyToRefuse) {
    const EvalValidateOptions options = read_with(read_eval_validate_options,
        args_of({{"agent", ArgValue::list({ArgValue::string("claude")})}, {"all", ArgValue::boolean(true)}}));
    EXPECT_EQ(options.agents, (Texts{"claude"}));
    EXPECT_TRUE(options.all);
}

TEST(EvalHandlers, JudgeReadsItsOptions) {
    const EvalJudgeOptions judge =
        read_with(read_eval_judge_options, args_of({{"run-dir", ArgValue::string("runs/x")},
                                                    {"judge-parallel", ArgValue::integer(4)},
                                                    {"rejudge", ArgValue::boolean(true)}}));
    EXPECT_EQ(judge.run_dir, "runs/x");
    EXPECT_EQ(judge.judge_parallel, 4);
    EXPECT_TRUE(judge.rejudge);
    // An option that was not given stays empty, so the body can tell it from a given value.
    EXPECT_EQ(judge.checks, std::nullopt);
}

TEST(EvalHandlers, AMissingRequiredDirectoryIsAFrameworkFault) {
    // Returns the text of the logic_error a reader throws, or "no fault" when it returns normally,
    // so a reader that wrongly accepts its input shows up as a text mismatch.
    const auto message_of = [](auto read, const ValidatedArgs& args) {
        try {
            read_with(read, args);
        } catch (const std::logic_error& error) {
            return std::string(error.what());
        }
        return std::string("no fault");
    };
    const ValidatedArgs none;
    // Both directories are present here but hold integers, which separates a wrong type from a
    // missing argument.
    const ValidatedArgs number = args_of({{"output-dir", ArgValue::integer(1)}, {"run-dir", ArgValue::integer(1)}});
    EXPECT_EQ(message_of(read_eval_run_options, none), "fw bug: missing output-dir");
    // For run the two faults differ: an absent output-dir is named in the message, a mistyped one
    // gives the bare text. The judge reader below reports a mistyped run-dir as missing.
    EXPECT_EQ(message_of(read_eval_run_options, number), "fw bug");
    EXPECT_EQ(message_of(read_eval_judge_options, number), "fw bug: missing run-dir");
    EXPECT_EQ(message_of(read_eval_report_options, none), "fw bug: missing run-dir");
    EXPECT_EQ(message_of(read_eval_score_options, number), "fw bug");
}

}  // namespace
}  // namespace plumewise::cli::eval
