/*
 * Checks how one judging job runs as a task that hands its outcome back through a future.
 * judge_trial_task takes a job, a shared limiter, a shared lock and a function standing for the
 * model call, and writes the returned judgment into the trial directory, where load_judgments
 * reads it back. Stub calls show how permits order calls and writes, and which results or
 * exceptions reach the future. The last test uses the runtime's real client against a scripted
 * model to check the time limit and where the API key travels.
 */
#include "plumewise/agents/evals/judge/judge_task.hpp"

#include <atomic>
#include <condition_variable>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/agents/evals/judge/judge_run_error.hpp"
#include "plumewise/agents/evals/judge/judgments_file.hpp"
#include "plumewise/agents/runtime/chat/vessoy_error.hpp"
#include "plumewise/testing/scripted_model.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::evals::judge {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Distinctive text that tests search for in judgment files and request bodies, where it must not
// appear.
constexpr const char* kKey = "sk-secret-key";

// The key is handed over beside the judge, not inside it, so a request body built from
// runtime.judge has no key to copy.
std::shared_ptr<const JudgeRuntime> runtime_for(std::uint64_t timeout = 120) {
    ResolvedJudge judge{.name = "q", .prompt = "p", .criteria = {{"c", CriterionKind::Bool, 2, "d"}}, .model = "m",
                        .timeout = timeout};
    return JudgeRuntime::create(std::move(judge), kKey);
}

// Builds a successful judgment with both scores at 1.0, so the task's result is 1.0 too. Tests of
// failure clear the scores or set an error on it. The attempt carries a real request body, which
// lets a test search the stored file for the key.
Judgment judgment_for(const JudgeRuntime& runtime, const std::vector<LlmMessage>& messages, const std::string& key) {
    return {.judge = runtime.judge.name,
            .judge_hash = runtime.judge_hash,
            .cache_key = key,
            .identity = judgment_identity(runtime.judge, ""),
            .attempts = {{.kind = AttemptKind::Validation, .request = judge_request_body(runtime.judge, messages)}},
            .scores = std::map<std::string, double>{{"c", 1.0}, {"overall", 1.0}},
            .judged_at = "2026-03-01T09:05:00Z"};
}

// Creates the trial directory and puts the trial number into the message and the request key, so
// that no two trials share either.
JudgeJob job_for(const fs::path& trial_dir, std::uint32_t trial, std::shared_ptr<const JudgeRuntime> runtime) {
    fs::create_directories(trial_dir);
    return {.case_id = "c1", .trial_id = trial, .trial_dir = trial_dir,
            .messages = {{.role = "user", .content = "judge trial " + std::to_string(trial)}},
            .request_key = "key-" + std::to_string(trial), .truncated = {}, .runtime = std::move(runtime)};
}

/// Runs `count` tasks over one judge with `permits`; `call` stands for the model call.
std::vector<std::future<JudgeTaskOutcome>> run_tasks(const testing::ScratchDir& dir, std::uint32_t count,
                                                     std::uint32_t permits, JudgeCall call) {
    const auto runtime = runtime_for();
    // One limiter and one lock serve all the tasks. A limiter per task would leave the calls
    // unbounded.
    const auto limiter = make_judge_limiter(permits);
    const auto lock = std::make_shared<std::mutex>();
    std::vector<std::future<JudgeTaskOutcome>> tasks;
    for (std::uint32_t trial = 1; trial <= count; ++trial) {
        // The stubs capture test locals by reference, so callers have to finish with the futures
        // before those locals go away. The 3 and 1ms are the retry count and backoff that the
        // one-permit test expects to receive.
        tasks.push_back(judge_trial_task(job_for(dir.path() / ("trial-" + std::to_string(trial)), trial, runtime),
                                         limiter, lock, call, 3, 1ms));
    }
    return tasks;
}

// Adds up the judgments under trial-1 to trial-count. A trial with nothing written yet adds zero,
// which the one-permit test relies on when its first call counts 0.
std::size_t judgments_written(const fs::path& root, std::uint32_t count) {
    std::size_t written = 0;
    for (std::uint32_t trial = 1; trial <= count; ++trial)
        written += load_judgments(root / ("trial-" + std::to_string(trial))).size();
    return written;
}

// The permit must be held until the judgment is on disk, not just until the call returns. If it
// were released earlier, the next call could start and count one judgment too few.
TEST(JudgeTrialTask, WithOnePermitEachCallStartsAfterThePreviousJudgmentIsWritten) {
    const testing::ScratchDir dir;
    std::mutex mutex;
    std::vector<std::size_t> written_at_start;
    const auto call = [&](const JudgeRuntime& runtime, const std::vector<LlmMessage>& messages, const std::string& key,
                          const std::vector<std::string>&, std::uint32_t retries, std::chrono::milliseconds backoff) {
        EXPECT_EQ(retries, 3U);
        EXPECT_EQ(backoff, 1ms);
        // Calls run on task threads, so the vector needs a lock of its own.
        const std::lock_guard<std::mutex> guard(mutex);
        written_at_start.push_back(judgments_written(dir.path(), 4));
        return judgment_for(runtime, messages, key);
    };
    // get() rethrows whatever a task threw, so a failed task ends the test here.
    for (auto& task : run_tasks(dir, 4, 1, call)) EXPECT_EQ(std::get<double>(task.get().result), 1.0);
    // The counts stand in the order the calls started, whichever trial came first: with one
    // permit, the third call finds exactly 2 judgments.
    EXPECT_EQ(written_at_start, (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(judgments_written(dir.path(), 4), 4U);
    for (std::uint32_t trial = 1; trial <= 4; ++trial) {
        const std::string text = testing::read_file(judgments_path(dir.path() / ("trial-" + std::to_string(trial))));
        EXPECT_EQ(text.find(kKey), std::string::npos);
        // Finding part of the request shows that the body really was stored, so the missing key
        // above is not owed to an empty record.
        EXPECT_NE(text.find("\"stream\": false"), std::string::npos);
    }
}

TEST(JudgeTrialTask, WithFourPermitsTheCallsOverlap) {
    const testing::ScratchDir dir;
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int most = 0;
    const auto call = [&](const JudgeRuntime& runtime, const std::vector<LlmMessage>& messages, const std::string& key,
                          const std::vector<std::string>&, std::uint32_t, std::chrono::milliseconds) {
        std::unique_lock<std::mutex> guard(mutex);
        // Keeps the highest number of calls seen inside at once; both counters change only under
        // the mutex.
        most = std::max(most, ++running);
        changed.notify_all();
        // Every call waits for the others; without overlap the bound ends the wait.
        changed.wait_for(guard, 10s, [&] { return most == 4; });
        --running;
        return judgment_for(runtime, messages, key);
    };
    for (auto& task : run_tasks(dir, 4, 4, call)) task.get();
    EXPECT_EQ(most, 4);
}

TEST(JudgeTrialTask, ReportsTheOutcomeAndTheTaskErrors) {
    const testing::ScratchDir dir;
    const auto runtime = runtime_for(0);
    // Zero permits must still let a task run, or the get() calls below would never return.
    const auto limiter = make_judge_limiter(0);
    const auto lock = std::make_shared<std::mutex>();
    const auto answering = [](std::optional<std::string> error, bool scored) {
        // Captures by value, since error and scored are gone once the outer lambda has returned.
        return [=](const JudgeRuntime& r, const std::vector<LlmMessage>& m, const std::string& k,
                   const std::vector<std::string>&, std::uint32_t, std::chrono::milliseconds) {
            Judgment judgment = judgment_for(r, m, k);
            if (!scored) judgment.scores.reset();
            judgment.error = error;
            return judgment;
        };
    };
    // Each case has its own trial directory, so judgments from one cannot affect another.
    const auto result_of = [&](const fs::path& trial_dir, JudgeCall call) {
        return judge_trial_task(job_for(trial_dir, 1, runtime), limiter, lock, std::move(call), 3, 1ms).get().result;
    };
    // A judgment's error text becomes the result. With neither error nor scores, the result is the
    // fixed text "no scores".
    EXPECT_EQ(std::get<std::string>(result_of(dir.path() / "a", answering("HTTP 500", false))), "HTTP 500");
    EXPECT_EQ(std::get<std::string>(result_of(dir.path() / "b", answering(std::nullopt, false))), "no scores");

    // Valid JSON, but not a list of judgment records. The call itself succeeds here, so the
    // failure has to come from adding to this file.
    const fs::path corrupt = dir.write("c/judgments.json", "[1]");
    auto refused = judge_trial_task(job_for(dir.path() / "c", 1, runtime), limiter, lock, answering(std::nullopt, true),
                                    3, 1ms);
    // The catch block is needed to inspect the message. Only its start is compared, which leaves
    // the parser's detail free to change.
    try {
        refused.get();
        ADD_FAILURE() << "the append was not refused";
    } catch (const JudgmentsFileError& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with("EVAL_JUDGMENTS_CORRUPT: " + corrupt.string() + ": "))
            << error.what();
    }
    // A refused append must leave the existing file as it was, not replace it.
    EXPECT_EQ(testing::read_file(corrupt), "[1]");

    // The return type is spelled out because a lambda that only throws would be deduced as void
    // and would not convert to JudgeCall.
    const JudgeCall throwing = [](const JudgeRuntime&, const std::vector<LlmMessage>&, const std::string&,
                                  const std::vector<std::string>&, std::uint32_t,
                                  std::chrono::milliseconds) -> Judgment { throw std::runtime_error("lost thread"); };
    auto failed = judge_trial_task(job_for(dir.path() / "d", 1, runtime), limiter, lock, throwing, 3, 1ms);
    // The inner handler checks the kind and text, then rethrows so that EXPECT_THROW still sees
    // the exception. Any exception from the call arrives wrapped as a JudgeRunError of kind Task.
    EXPECT_THROW(
        try { failed.get(); } catch (const JudgeRunError& error) {
            EXPECT_EQ(error.kind(), JudgeRunError::Kind::Task);
            EXPECT_STREQ(error.what(), "EVAL_JUDGE_TASK: lost thread");
            throw;
        },
        JudgeRunError);
    // A call that threw has no judgment to store, so no file may appear.
    EXPECT_FALSE(fs::exists(judgments_path(dir.path() / "d")));
}

/// One model call over the runtime's own client, recorded as the judgment's only attempt.
Judgment call_the_endpoint(const JudgeRuntime& runtime, const std::vector<LlmMessage>& messages, const std::string& key,
                           const std::vector<std::string>&, std::uint32_t, std::chrono::milliseconds) {
    Judgment judgment = judgment_for(runtime, messages, key);
    // No scoring takes place here, so the ready-made scores must not pass for a result.
    judgment.scores.reset();
    AttemptRecord& attempt = judgment.attempts.at(0);
    // Needs a judge whose base_url is set, since the optional is dereferenced; runtime_with sees
    // to that.
    const runtime::chat::ChatRequest request{.model = runtime.judge.model, .base_url = *runtime.judge.base_url,
                                             .api_key = runtime.api_key, .messages = messages,
                                             .temperature = runtime.judge.temperature, .top_p = runtime.judge.top_p,
                                             .max_tokens = runtime.judge.max_tokens};
    try {
        attempt.response_text = runtime.client->chat_blocking(request).content;
    } catch (const runtime::chat::VessoyError& failure) {
        // A transport failure is recorded, not thrown, so the task still writes a judgment that
        // the test can read back.
        attempt.kind = AttemptKind::Transport;
        attempt.error = failure.what();
        judgment.error = failure.what();
    }
    return judgment;
}

TEST(JudgeTrialTask, TheJudgesClientKeepsItsLimitAndSendsTheKeyOnlyAsAHeader) {
    testing::ScriptedModel model;
    const testing::ScratchDir dir;
    // An unstreamed body in two pieces 600 ms apart: past a 1 s limit, well inside none.
    testing::ScriptedReply slow{.events = {R"({"choices":[{"message":)", R"({"role":"assistant","content":"ok"}}]})"},
                                .delay_before_each_event = 600ms};
    // Replies are used in the order queued: the quick one for "answered", then a slow one each for
    // "stalled" and "unlimited". A further call needs its reply queued at the matching place.
    model.enqueue(testing::ScriptedReply::json(R"({"choices":[{"message":{"role":"assistant","content":"ok"}}]})"));
    model.enqueue(slow);
    model.enqueue(slow);
    // A runtime is handed out as const, so a new timeout means copying the judge and creating
    // another runtime with its own client.
    const auto runtime_with = [&](std::uint64_t timeout) {
        ResolvedJudge judge = runtime_for()->judge;
        judge.timeout = timeout;
        judge.base_url = model.base_url();
        return JudgeRuntime::create(std::move(judge), kKey);
    };
    const auto limiter = make_judge_limiter(1);
    const auto lock = std::make_shared<std::mutex>();
    // Waits for the task before loading, and returns the record read from disk, so the checks
    // below see what was stored.
    const auto judge_in = [&](const char* trial, std::uint64_t timeout) {
        judge_trial_task(job_for(dir.path() / trial, 1, runtime_with(timeout)), limiter, lock, call_the_endpoint, 3, 1ms)
            .get();
        return load_judgments(dir.path() / trial).at(0);
    };

    EXPECT_EQ(judge_in("answered", 120).attempts.at(0).response_text, "ok");
    EXPECT_EQ(model.requests().at(0).header("Authorization"), std::string("Bearer ") + kKey);
    EXPECT_EQ(model.requests().at(0).body.find(kKey), std::string::npos);
    EXPECT_EQ(testing::read_file(judgments_path(dir.path() / "answered")).find(kKey), std::string::npos);

    // The pieces arrive at about 600 ms and 1200 ms. Each gap is shorter than the 1 s limit, so a
    // timeout here shows that the limit spans the whole reply and does not restart with each
    // piece.
    const Judgment stalled = judge_in("stalled", 1);
    EXPECT_EQ(stalled.attempts.at(0).kind, AttemptKind::Transport);
    EXPECT_NE(stalled.error->find("request timed out"), std::string::npos) << *stalled.error;
    // A timeout of 0 is no limit, never one that has already run out.
    const Judgment unlimited = judge_in("unlimited", 0);
    EXPECT_EQ(unlimited.attempts.at(0).response_text, "ok") << unlimited.error.value_or("");
}

}  // namespace
}  // namespace plumewise::agents::evals::judge
