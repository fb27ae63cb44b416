/*
 * Runs single judge requests in the background and delivers each result through a future. A
 * JudgeRuntime holds what the requests of one judge share, and a JudgeLimiter bounds how many run
 * at once. A task takes a permit, makes the call, appends the judgment under a common lock and
 * then fulfils its promise.
 */
#include "plumewise/agents/evals/judge/judge_task.hpp"

#include <algorithm>
#include <limits>

#include "plumewise/agents/evals/judge/judge_run_error.hpp"
#include "plumewise/agents/evals/judge/judgments_file.hpp"
#include "plumewise/core/runtime/process_runtime.hpp"

namespace plumewise::agents::evals::judge {

namespace {

constexpr std::uint64_t kConnectTimeoutSecs = 30;
// The chat client takes its limit in seconds and has no "none"; a century stands for no limit.
constexpr std::uint64_t kNoLimitSecs = 100ULL * 365 * 24 * 3600;

/// Releases the permit however the task ends.
class Permit {
public:
    // Blocks the worker thread until a permit is free.
    explicit Permit(JudgeLimiter& limiter) : limiter_(limiter) { limiter_.acquire(); }
    ~Permit() { limiter_.release(); }
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;

private:
    JudgeLimiter& limiter_;
};

// A score wins over an error text, and "no scores" remains when the judgment has neither.
JudgeTaskOutcome outcome_of(const JudgeJob& job, const Judgment& judgment) {
    JudgeTaskOutcome outcome{.case_id = job.case_id, .judge = job.runtime->judge.name, .trial_id = job.trial_id,
                             .result = std::string("no scores")};
    if (const std::optional<double> overall = judge_overall_score(judgment)) {
        outcome.result = *overall;
    } else if (judgment.error) {
        outcome.result = *judgment.error;
    }
    return outcome;
}

}  // namespace

std::shared_ptr<const JudgeRuntime> JudgeRuntime::create(ResolvedJudge judge, std::string api_key) {
    // A timeout of 0 means no limit, which the client can't express, so it becomes the century
    // value.
    const std::uint64_t limit = judge.timeout == 0 ? kNoLimitSecs : judge.timeout;
    auto client = std::make_shared<const runtime::chat::LlmClient>(
        runtime::chat::LlmClient::create(limit, kConnectTimeoutSecs));
    // Must be computed before `judge` is moved from in the next statement.
    std::string hash = judge::judge_hash(judge);
    return std::make_shared<const JudgeRuntime>(
        JudgeRuntime{std::move(judge), std::move(hash), std::move(api_key), std::move(client)});
}

std::shared_ptr<JudgeLimiter> make_judge_limiter(std::uint32_t parallel) {
    // With 0 permits every task would wait forever, so 0 is raised to 1.
    return std::make_shared<JudgeLimiter>(std::max<std::ptrdiff_t>(1, parallel));
}

std::future<JudgeTaskOutcome> judge_trial_task(JudgeJob job, std::shared_ptr<JudgeLimiter> limiter,
                                               std::shared_ptr<std::mutex> judgments_lock, JudgeCall call,
                                               std::uint32_t transport_retries, std::chrono::milliseconds base_backoff) {
    auto promise = std::make_shared<std::promise<JudgeTaskOutcome>>();
    std::future<JudgeTaskOutcome> future = promise->get_future();
    // The lambda is noexcept, so its failures must travel through the promise. The promise is
    // shared so that the handler below can still reach it after the task has been moved away.
    auto task = [=, job = std::move(job), call = std::move(call)]() noexcept {
        try {
            const Permit permit(*limiter);
            Judgment judgment;
            try {
                judgment = call(*job.runtime, job.messages, job.request_key, job.truncated, transport_retries,
                                base_backoff);
            } catch (const std::exception& failure) {
                // Only failures of the call are wrapped; an error from the append keeps its type,
                // which the waiting side tells apart.
                throw JudgeRunError::task(failure.what());
            }
            {
                // Held for the append alone, so slow model calls still overlap.
                const std::lock_guard<std::mutex> lock(*judgments_lock);
                append_judgment(job.trial_dir, judgment);
            }
            // Set after the append, so a ready result means the judgment has been written.
            promise->set_value(outcome_of(job, judgment));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    };
    try {
        core::runtime::post_blocking(std::move(task));
    } catch (const std::exception& failure) {
        // When posting fails the caller still gets a usable future, one that throws on get.
        promise->set_exception(std::make_exception_ptr(JudgeRunError::task(failure.what())));
    }
    return future;
}

}  // namespace plumewise::agents::evals::judge
