/*
 * Checks the exact text of the judge run summary, captured in a buffer through an OutputScope.
 */
#include "commands/eval/judge_run_summary.hpp"

#include <memory>

#include <gtest/gtest.h>

#include "plumewise/cli/output/line_printer.hpp"

namespace plumewise::cli::eval {
namespace {

TEST(JudgeRunSummary, PrintsJudgesCountsAndTokens) {
    auto buffer = std::make_shared<framework::command::CaptureBuffer>();
    {
        const output::OutputScope scope(buffer);
        // The skipped and judge error counts are not set here, yet they must still be printed, as
        // zeros, rather than left out.
        print_judge_run_summary({.judges = {"a", "b"}, .judged = 2, .skipped_cached = 1, .tokens = {30, 12, 42}});
    }
    EXPECT_EQ(buffer->contents(),
              "  judges: a, b\n"
              "  judged: 2 \u00b7 cached: 1 \u00b7 skipped (errored trials): 0 \u00b7 judge errors: 0\n"
              "  judge tokens: 30 in / 12 out / 42 total\n");
}

}  // namespace
}  // namespace plumewise::cli::eval
