/*
 * Exercises the step that turns raw observations into metric reports: choosing observations by
 * case and check, reducing them to a rate, a mean score or a percentile, and comparing that with
 * the threshold. The tests build Observations by hand and pass them to evaluate_metrics with a
 * count of targets, then inspect the reports. Helpers that work on the results or on the checks,
 * such as failing_metrics and list_unclaimed_checks, are covered on the same kind of data.
 */
#include "plumewise/agents/evals/scorecard/metric_evaluation.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace plumewise::agents::evals::scorecard {
namespace {

TEST(MetricEvaluation, WildcardPatternsMatchWholeNames) {
    // An empty pattern list matches any name. The star is the only wildcard, so "?" is literal,
    // and case matters. "a*c" rejects "acb" because the whole name must match, and the first star
    // in "a*b*c" may take "X" while the second takes "YbZ". The last row has half of a two-byte
    // letter before the star, and it must not match the complete letter.
    const struct {
        std::vector<std::string> patterns;
        std::string name;
        bool matches;
    } rows[] = {
        {{}, "anything", true},       {{"*"}, "abc", true},        {{"*"}, "", true},
        {{"ab*"}, "ab", true},        {{"ab*"}, "abc", true},      {{"ab*"}, "xab", false},
        {{"a*c"}, "abc", true},       {{"a*c"}, "ac", true},       {{"a*c"}, "acb", false},
        {{"A*"}, "abc", false},       {{"x", "a*"}, "abc", true},  {{"x"}, "abc", false},
        {{"a*b*c"}, "aXbYbZc", true}, {{"*"}, "*", true},          {{"é*"}, "équipe", true},
        {{"?bc"}, "abc", false},      {{"a\xC3*"}, "a\xC3\xA9", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(wildcard_match_any(row.patterns, row.name), row.matches) << row.name;
    }
}

// The empty case list means the metric covers the observations of any case.
MetricSpec rate_metric(std::string name, std::vector<std::string> checks, double min_rate) {
    return {std::move(name), {}, CheckRate{std::move(checks), min_rate}};
}

// In each observation the first flag says whether the check passed and the second whether it gates
// the trial. Plain checks count either way, so file_exists has 2 passes in 3 results over 2 cases,
// and 0.667 falls short of 0.7.
TEST(MetricEvaluation, CheckRateCountsSelectedResultsOnly) {
    const Observations seen{.checks = {
                                {"a", "file_exists", true, true},
                                {"b", "file_exists", true, false},
                                {"b", "file_exists", false, true},
                                {"a", "judge:j", true, true},
                                {"b", "judge:j", false, false},
                                {"a", "other", false, true},
                            }};
    const MetricResults got = evaluate_metrics(
        std::vector{rate_metric("files", {"file_exists"}, 0.7), rate_metric("judged", {"judge:j"}, 1.0)}, seen, 1);
    ASSERT_EQ(got.reports.size(), 2u);
    const MetricReport& files = got.reports[0];
    EXPECT_DOUBLE_EQ(*files.rate, 2.0 / 3.0);
    EXPECT_EQ(files.passed, 2u);
    EXPECT_EQ(files.observed, 3u);
    EXPECT_EQ(files.cases, 2u);
    EXPECT_EQ(files.threshold, ">= 70%");
    EXPECT_EQ(files.verdict, "BELOW THRESHOLD");
    // Fields that belong to the other kinds stay unset, and one target can't be a mix.
    EXPECT_FALSE(files.p95_tool_calls || files.score || files.mixed_targets || files.mixed_judges);
    // The judge's result that does not gate the trial is left out.
    EXPECT_EQ(got.reports[1].observed, 1u);
    // Had the failed, non-gating result been counted, the rate would be 0.5 and the metric would
    // miss its floor of 1.0.
    EXPECT_EQ(got.reports[1].verdict, "PASS");
}

TEST(MetricEvaluation, ThresholdTextsRoundToEvenOnTies) {
    // One observation of each sort, since a metric without observations gets no report and would
    // have no threshold text to check.
    const Observations seen{.checks = {{"a", "c", true, true}},
                            .tool_counts = {{"a", 1}},
                            .judgments = {{"a", "j", "h", {{"overall", 1.0}}}}};
    // 0.125 and 0.375 are exact in binary, so they are true ties at two decimals and go to the
    // even digit: 0.12 and 0.38.
    const struct {
        MetricKind kind;
        std::string threshold;
    } rows[] = {
        {CheckRate{{"c"}, 0.8}, ">= 80%"},     {CheckRate{{"c"}, 0.75}, ">= 75%"},
        {JudgeScore{{"j"}, {}, 0.7}, ">= 0.70"}, {JudgeScore{{"j"}, {}, 0.125}, ">= 0.12"},
        {JudgeScore{{"j"}, {}, 0.375}, ">= 0.38"}, {ToolCallsP95{12}, "<= 12"},
    };
    for (const auto& row : rows) {
        const MetricResults got = evaluate_metrics(std::vector{MetricSpec{"m", {}, row.kind}}, seen, 1);
        ASSERT_EQ(got.reports.size(), 1u) << row.threshold;
        EXPECT_EQ(got.reports[0].threshold, row.threshold);
    }
}

TEST(MetricEvaluation, JudgeScoreTakesTheCriterionOfScoredJudgments) {
    const Observations seen{.judgments = {
                                {"a", "j", "h1", {{"overall", 0.9}, {"clarity", 0.2}}},
                                {"b", "j", "h2", {{"overall", 0.5}}},
                                {"c", "j", "h1", {}},  // failed: no scores
                                {"c", "k", "h1", {{"overall", 0.0}}},
                            }};
    // An empty criterion selects the "overall" score.
    const std::vector metrics{MetricSpec{"overall", {}, JudgeScore{{"j"}, {}, 0.7}},
                              MetricSpec{"clarity", {}, JudgeScore{{"j"}, "clarity", 0.1}}};
    const MetricResults got = evaluate_metrics(metrics, seen, 2);
    ASSERT_EQ(got.reports.size(), 2u);
    // The mean is (0.9 + 0.5) / 2 = 0.7. The failed judgment is left out instead of counting as
    // zero, and judge k is not selected.
    EXPECT_DOUBLE_EQ(*got.reports[0].score, 0.7);
    EXPECT_EQ(got.reports[0].observed, 2u);
    // Counts single scores that reach the minimum: 0.9 does and 0.5 does not. The verdict comes
    // from the mean, so it can pass although one score fell short.
    EXPECT_EQ(got.reports[0].passed, 1u);
    EXPECT_EQ(got.reports[0].verdict, "PASS");
    // Judge j appears with the hashes h1 and h2, so the mean blends two identities.
    EXPECT_TRUE(got.reports[0].mixed_judges);
    // Follows from the target count of 2 passed in, not from the observations.
    EXPECT_TRUE(got.reports[0].mixed_targets);
    EXPECT_DOUBLE_EQ(*got.reports[1].score, 0.2);
    // Only the h1 judgment has a clarity score, so h2 plays no part in this metric.
    EXPECT_FALSE(got.reports[1].mixed_judges);
    EXPECT_TRUE(got.reports[1].mixed_targets);
    EXPECT_EQ(mixed_judge_metrics(got.reports), std::vector<std::string>{"overall"});

    // Two judges folded on purpose, each with one identity, are no mix; one of them with two is.
    const std::vector both{MetricSpec{"both", {}, JudgeScore{{"j", "k"}, {}, 0.5}}};
    const Observations one_each{.judgments = {{"a", "j", "h1", {{"overall", 0.9}}}, {"a", "k", "h3", {{"overall", 0.4}}}}};
    EXPECT_FALSE(evaluate_metrics(both, one_each, 1).reports[0].mixed_judges);
    Observations two_of_one = one_each;
    two_of_one.judgments.push_back({"b", "k", "h4", {{"overall", 0.6}}});
    EXPECT_TRUE(evaluate_metrics(both, two_of_one, 1).reports[0].mixed_judges);
}

// The expected values fit an index of 0.95 × (n − 1), rounded, into the sorted counts. Four counts
// give 2.85, so index 3; two give 0.95, so index 1; one gives index 0.
TEST(MetricEvaluation, ToolCallPercentileRoundsItsIndexHalfAwayFromZero) {
    const auto p95_of = [](std::vector<std::uint64_t> counts, std::size_t max) {
        Observations seen;
        for (const std::uint64_t count : counts) seen.tool_counts.push_back({"c", count});
        return evaluate_metrics(std::vector{MetricSpec{"calls", {}, ToolCallsP95{max}}}, seen, 1).reports.at(0);
    };
    const MetricReport four = p95_of({5, 1, 9, 3}, 8);
    EXPECT_EQ(four.p95_tool_calls, 9u);
    EXPECT_EQ(four.verdict, "OVER CEILING");
    // The counts 5, 1 and 3 are within the ceiling of 8, while 9 is over it.
    EXPECT_EQ(four.passed, 3u);
    // A percentile equal to the ceiling still passes.
    EXPECT_EQ(p95_of({5, 1, 9, 3}, 9).verdict, "PASS");
    EXPECT_EQ(p95_of({7}, 0).p95_tool_calls, 7u);
    EXPECT_EQ(p95_of({4, 2}, 9).p95_tool_calls, 4u);
    std::vector<std::uint64_t> eleven, twenty;
    // Added in falling order, so the result depends on sorting. Index 9.5 rounds up to 10, which
    // holds 100; rounding down would give 99.
    for (std::uint64_t i = 0; i < 11; ++i) eleven.push_back(100 - i);
    for (std::uint64_t i = 0; i < 20; ++i) twenty.push_back(i);
    EXPECT_EQ(p95_of(eleven, 9).p95_tool_calls, 100u);
    // 0.95 × 19 = 18.05 rounds to index 18, so the largest value, 19, is not chosen.
    EXPECT_EQ(p95_of(twenty, 9).p95_tool_calls, 18u);
}

TEST(MetricEvaluation, EmptyMetricsGetNoReport) {
    const Observations seen{.checks = {{"a", "file_exists", false, true}}};
    // A check name nobody reported and a case pattern that fits nothing both leave a metric empty.
    // It is then listed by name and gets no report, so it can't show up among the failing metrics.
    const std::vector metrics{rate_metric("first", {"file_exists"}, 0.5), rate_metric("misspelt", {"file_exist"}, 0.5),
                              MetricSpec{"elsewhere", {"zz*"}, ToolCallsP95{1}},
                              rate_metric("third", {"file_exists"}, 0.0)};
    const MetricResults got = evaluate_metrics(metrics, seen, 1);
    ASSERT_EQ(got.reports.size(), 2u);
    EXPECT_EQ(got.reports[0].name, "first");
    EXPECT_EQ(got.reports[1].name, "third");
    EXPECT_EQ(got.empty_metrics, (std::vector<std::string>{"misspelt", "elsewhere"}));
    // The only result failed, so the rate is 0: below 0.5 for "first", but enough for the minimum
    // of 0.0 in "third".
    EXPECT_EQ(failing_metrics(got.reports), std::vector<std::string>{"first"});
}

TEST(MetricEvaluation, UnclaimedChecksAreCountedByCase) {
    const std::vector<CheckObservation> checks{
        {"a", "file_exists", true, true}, {"b", "file_exists", true, true}, {"b", "file_exists", false, true},
        {"a", "claimed", true, true},     {"a", "judge:j", true, false},    {"a", "judge:k", true, false},
        {"x", "claimed", true, true},
    };
    // A claim holds only for the cases its metric covers, so "claimed" in case x stays unclaimed.
    // A judge score metric for j claims the check "judge:j", and a tool call metric claims none.
    const std::vector metrics{MetricSpec{"m", {"a"}, CheckRate{{"claimed"}, 1}},
                              MetricSpec{"s", {}, JudgeScore{{"j"}, {}, 1}}, MetricSpec{"t", {}, ToolCallsP95{1}}};
    // The list is sorted by name and counts distinct cases: file_exists has three results but only
    // two cases.
    EXPECT_EQ(list_unclaimed_checks(metrics, checks),
              (std::vector<std::string>{"claimed (1 case(s))", "file_exists (2 case(s))", "judge:k (1 case(s))"}));
}

}  // namespace
}  // namespace plumewise::agents::evals::scorecard
