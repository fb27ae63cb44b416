/*
 * Checks how a TOML metrics file is loaded into a MetricsFile, and how a bad one is refused. The
 * tests write text to a scratch file through load_in, which yields either the loaded value or the
 * error text, and error_text reduces that to one string for comparison. The expected messages
 * separate three stages: reading the file, parsing it, and checking for unknown settings or
 * missing metrics.
 */
#include "plumewise/agents/evals/scorecard/metrics_file.hpp"

#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::evals::scorecard {
namespace {

namespace fs = std::filesystem;

using Outcome = std::variant<MetricsFile, std::string>;

// Writes the same m.toml on each call, so rows in a table replace one another and share one path
// in their messages. Exceptions of other types are not caught and fail the test.
Outcome load_in(const testing::ScratchDir& dir, const std::string& text) {
    try {
        return load_metrics_file(dir.write("m.toml", text));
    } catch (const errors::EvalError& error) {
        EXPECT_EQ(error.kind(), errors::EvalError::Kind::ScorecardConfig);
        return std::string(error.what());
    }
}

// "loaded" stands for success, so a table row can expect it just like an error message.
std::string error_text(const Outcome& outcome) {
    return std::holds_alternative<std::string>(outcome) ? std::get<std::string>(outcome) : "loaded";
}

TEST(MetricsFile, RefusesUnknownKeysAndFilesWithoutMetrics) {
    testing::ScratchDir dir;
    const std::string m = (dir.path() / "m.toml").string();
    // Unknown settings are named by their path from the root, with a metric's position counted
    // from zero.
    const auto unknown = [&](const std::string& paths) {
        return "EVAL_SCORECARD_CONFIG: metrics file '" + m +
               "' has settings that Plumewise does not recognise: " + paths +
               ". Check the spelling, or remove them if they are meant for a newer Plumewise.";
    };
    const std::string rate = "[[metric]]\nname = \"r\"\nkind = \"check_rate\"\nchecks = [\"a\"]\nmin_rate = 0.5\n";
    const std::string none = "EVAL_SCORECARD_CONFIG: metrics file '" + m + "' declares no [[metric]] entries";
    // A setting of another kind, such as max on a check_rate, counts as unknown. Several are
    // reported together in sorted order, so colour comes before min-rate although it is written
    // later. An unknown table is named once, without its keys, and an empty one is accepted. The
    // title must come before the metric, or TOML would place it inside that entry.
    const struct {
        std::string text;
        std::string expected;
    } rows[] = {
        {rate + "max = 3\n", unknown("metrics.metric.0.max")},
        {rate + "criterion = \"c\"\n", unknown("metrics.metric.0.criterion")},
        {"title = \"t\"\n" + rate, unknown("metrics.title")},
        {rate + "min-rate = 1\ncolour = 2\n", unknown("metrics.metric.0.colour, metrics.metric.0.min-rate")},
        {rate + "[extras]\nkey = 1\n", unknown("metrics.extras")},
        {rate + "[extras]\n", "loaded"},
        {"suites = [\"a\"]\n", none},
        {"", none},
    };
    for (const auto& row : rows) EXPECT_EQ(error_text(load_in(dir, row.text)), row.expected) << row.text;
}

TEST(MetricsFile, ParseFailuresNameTheFileAndTheProblem) {
    testing::ScratchDir dir;
    const std::string prefix = "EVAL_SCORECARD_CONFIG: cannot parse metrics file '" + (dir.path() / "m.toml").string() + "': ";
    const struct {
        std::string text;
        std::vector<std::string> words;
    } rows[] = {
        {"[[metric]]\nname = \"x\"\nkind = \"rate\"\n", {"`check_rate`", "`tool_calls_p95`", "`judge_score`", "line 3"}},
        {"[[metric]]\nname = \"x\"\nkind = \"tool_calls_p95\"\nmax = 12.0\n", {"12.0", "line 4"}},
        {"[[metric]]\nname = \"x\"\nkind = \"tool_calls_p95\"\nmax = -1\n", {"-1"}},
        {"[[metric]]\nname = \"x\"\n", {"`kind`"}},
        {"[[metric]]\nkind = \"judge_score\"\nname = \"x\"\njudges = []\n", {"`min_score`"}},
        {"[[metric\n", {"line 1"}},
    };
    for (const auto& row : rows) {
        const std::string got = error_text(load_in(dir, row.text));
        // Position 0 limits rfind to the start, so this is a prefix test.
        EXPECT_EQ(got.rfind(prefix, 0), 0u) << got;
        for (const std::string& word : row.words) EXPECT_NE(got.find(word), std::string::npos) << got << " lacks " << word;
    }
}

TEST(MetricsFile, ReadsEveryKindInFileOrder) {
    testing::ScratchDir dir;
    // The suites line has to come before the first [[metric]], or TOML would make it a key of that
    // metric. The integer 1 is accepted for min_rate, and an empty cases list equals leaving it
    // out.
    const Outcome got = load_in(dir, R"(suites = ["../bench", "/abs"]
[[metric]]
name = "rate"
kind = "check_rate"
checks = ["file_exists"]
min_rate = 1
[[metric]]
name = "calls"
cases = []
kind = "tool_calls_p95"
max = 12
[[metric]]
name = "score"
cases = ["a*"]
kind = "judge_score"
judges = ["j"]
criterion = "clarity"
min_score = 0.7
)");
    // Has to stop the test here, because std::get below throws if loading failed.
    ASSERT_TRUE(std::holds_alternative<MetricsFile>(got)) << error_text(got);
    // Suites stay as written, relative or absolute; loading does not join them to the folder of
    // the file.
    const MetricsFile expected{
        .metric = {{"rate", {}, CheckRate{{"file_exists"}, 1.0}},
                   {"calls", {}, ToolCallsP95{12}},
                   {"score", {"a*"}, JudgeScore{{"j"}, "clarity", 0.7}}},
        .suites = {"../bench", "/abs"},
    };
    EXPECT_TRUE(std::get<MetricsFile>(got) == expected);
}

TEST(MetricsFile, UnreadableFileIsAReadFailure) {
    testing::ScratchDir dir;
    const fs::path missing = dir.path() / "absent.toml";
    try {
        // A return without an exception would otherwise pass unnoticed, so the next line fails the
        // test.
        load_metrics_file(missing);
        FAIL() << "loaded a missing file";
    } catch (const errors::EvalError& error) {
        EXPECT_EQ(error.kind(), errors::EvalError::Kind::ScorecardConfig);
        EXPECT_EQ(std::string(error.what()), "EVAL_SCORECARD_CONFIG: cannot read metrics file '" + missing.string() +
                                                 "': No such file or directory");
    }
    // Bytes that aren't UTF-8 count as a read failure, not a parse failure, so the text is checked
    // before TOML parsing has a say.
    EXPECT_EQ(error_text(load_in(dir, "name = \"\xff\"\n")),
              "EVAL_SCORECARD_CONFIG: cannot read metrics file '" + (dir.path() / "m.toml").string() +
                  "': stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace plumewise::agents::evals::scorecard
