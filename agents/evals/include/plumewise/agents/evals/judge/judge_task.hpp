#pragma once

// Judging one trial with one judge: a permit of the run's limiter, the model call on the blocking
// pool, then the judgment appended under the run's one judgments lock. The permit is held until
// the judgment is in its file, so one permit means one judgment written before the next call.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <variant>
#include <vector>

#include "plumewise/agents/evals/judge/judge_keys.hpp"
#include "plumewise/agents/evals/judge/judgment.hpp"
#include "plumewise/agents/evals/judge/resolved_judge.hpp"
#include "plumewise/agents/runtime/chat/llm_client.hpp"

namespace plumewise::agents::evals::judge {

/// What every task of one judge shares, read-only: the judge, its hash and its endpoint's client.
struct JudgeRuntime {
    ResolvedJudge judge;
    std::string judge_hash;
    /// Sent only in the Authorization header, never recorded.
    std::string api_key;
    std::shared_ptr<const runtime::chat::LlmClient> client;

    /// A client whose calls end after the judge's `timeout` (0: no limit) and whose connections
    /// must be made within 30 seconds.
    static std::shared_ptr<const JudgeRuntime> create(ResolvedJudge judge, std::string api_key);
};

/// One trial to judge with one judge.
struct JudgeJob {
    std::string case_id;
    std::uint32_t trial_id = 0;
    std::filesystem::path trial_dir;
    std::vector<LlmMessage> messages;
    std::string request_key;
    std::vector<std::string> truncated;
    std::shared_ptr<const JudgeRuntime> runtime;
};

/// The model call: never fails as such, every problem becomes the judgment's `error`.
using JudgeCall = std::function<Judgment(const JudgeRuntime& runtime, const std::vector<LlmMessage>& messages,
                                         const std::string& request_key, const std::vector<std::string>& truncated,
                                         std::uint32_t transport_retries, std::chrono::milliseconds base_backoff)>;

struct JudgeTaskOutcome {
    std::string case_id;
    std::string judge;
    std::uint32_t trial_id = 0;
    /// The overall score, else the judgment's error, else "no scores".
    std::variant<double, std::string> result;
};

using JudgeLimiter = std::counting_semaphore<>;

/// A limiter of `parallel` permits, at least 1.
std::shared_ptr<JudgeLimiter> make_judge_limiter(std::uint32_t parallel);

/// Starts the task on the blocking pool. The future holds the outcome, a JudgmentsFileError when
/// the judgment cannot be appended, or JudgeRunError Task when the call or its thread failed
/// without a judgment written. Concurrent calls are bounded by the pool's 512 threads besides the limiter.
std::future<JudgeTaskOutcome> judge_trial_task(JudgeJob job, std::shared_ptr<JudgeLimiter> limiter,
                                               std::shared_ptr<std::mutex> judgments_lock, JudgeCall call,
                                               std::uint32_t transport_retries, std::chrono::milliseconds base_backoff);

}  // namespace plumewise::agents::evals::judge
