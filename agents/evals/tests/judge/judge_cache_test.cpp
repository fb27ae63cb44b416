/*
 * Proves that a stored judgment can be found again by rebuilding its request from the files of the
 * trial. A trace is written to a scratch run, the prompt is rendered from it and hashed into a
 * key, and a judgment is appended under that key. Rendering once more must give the same key, or
 * stored judgments would not be reused. Changes to the judge then show which settings keep the
 * key.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/agents/evals/judge/judge_keys.hpp"
#include "plumewise/agents/evals/judge/judge_template.hpp"
#include "plumewise/agents/evals/judge/judgments_file.hpp"
#include "plumewise/agents/evals/trace/trace_codec.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::evals::judge {
namespace {

namespace fs = std::filesystem;

/// A judged run's trial folder as the judge reads it: its trace, one phase-tagged answer.
fs::path judged_trial(const testing::ScratchDir& run) {
    const std::vector<trace::TraceEvent> events = {
        {0, trace::Message{"working", "assistant", std::nullopt, "delta"}},
        {1, trace::Message{"The answer is 4.", "assistant", "message", "final"}}};
    return run.write("claude/c1/trial-1/trace.jsonl", trace::trace_text(events)).parent_path();
}

/// The request key of judging the trial again, as the judge run builds it.
std::string rendered_key(const ResolvedJudge& judge, const fs::path& trial_dir) {
    std::vector<nlohmann::json> values;
    const std::string text = testing::read_file(trial_dir / "trace.jsonl");
    // Each pass parses one line. The trace text must not end in a newline: the loop also runs at
    // start equal to the size, and parsing the empty rest would throw. After the last line start
    // is one past the size, which ends the loop.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        values.push_back(nlohmann::json::parse(text.substr(start, end - start)));
        start = end + 1;
    }
    const JudgeView view = make_judge_view(judge, make_trial_view({.trial_id = 1}, trial_dir, trial_dir, values),
                                           {.id = "c1", .prompt = "2+2?"});
    const std::vector<LlmMessage> messages = {
        {.role = "user", .content = render_judge_prompt(judge.prompt, view, judge.max_var_bytes).text}};
    return judge_request_cache_key(judge_hash(judge), messages);
}

TEST(JudgeCache, ReRenderingAJudgedTrialFindsItsJudgmentUsable) {
    const testing::ScratchDir run;
    const fs::path trial = judged_trial(run);
    // The placeholders draw on the case, the trial and the criteria, so a change in how any of
    // these is rendered would alter the key.
    const ResolvedJudge judge{.name = "q",
                              .prompt = "{{case.prompt}} {{trial.final_answer}} {{rubric}} {{output_contract}}",
                              .criteria = {{"correct", CriterionKind::Bool, 2, "Right?"}},
                              .model = "m"};
    const std::string key = rendered_key(judge, trial);
    append_judgment(trial, {.judge = "q", .judge_hash = judge_hash(judge), .cache_key = key,
                            .scores = std::map<std::string, double>{{"correct", 1.0}, {"overall", 1.0}},
                            .judged_at = "2026-03-01T09:05:00Z"});

    const std::vector<Judgment> stored = load_judgments(trial);
    const Judgment* latest = find_latest_judgment(stored, "q");
    ASSERT_NE(latest, nullptr);
    // The judgment now lies in the trial folder, and its presence must not affect the key.
    EXPECT_EQ(latest->cache_key, rendered_key(judge, trial));
    EXPECT_EQ(judge_overall_score(*latest), 1.0);

    // The pass mark is applied to scores already given, so raising it needs no new request.
    ResolvedJudge stricter = judge;
    stricter.min_score = 0.9;
    EXPECT_EQ(rendered_key(stricter, trial), key);
    ResolvedJudge reworded = judge;
    reworded.prompt = "Grade: " + judge.prompt;
    EXPECT_NE(rendered_key(reworded, trial), key);
}

}  // namespace
}  // namespace plumewise::agents::evals::judge
