#pragma once

// One judge request: the model asked, transport failures retried with back-off, the reply checked
// against the judge's reply schema and asked again with the retry prompt, the accepted reply
// scored. Every problem ends up in the judgment; the call itself never fails.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "plumewise/agents/evals/judge/judge_task.hpp"
#include "plumewise/agents/evals/judge/judgment.hpp"

namespace plumewise::agents::evals::judge {

/// The judgment of `runtime`'s judge on the conversation `messages`. A transport failure that
/// may pass (no answer, an unreadable body, HTTP 429 or 5xx) is retried up to `transport_retries`
/// times over the whole request, after `base_backoff` × 2^n (n the retries so far, at most 16).
/// Matches JudgeCall.
Judgment judge_case(const JudgeRuntime& runtime, const std::vector<LlmMessage>& messages,
                    const std::string& request_key, const std::vector<std::string>& truncated,
                    std::uint32_t transport_retries, std::chrono::milliseconds base_backoff);

/// The scores of an accepted reply: each criterion's, then "overall", their mean. Throws
/// std::runtime_error with the reason it cannot be scored.
std::map<std::string, double> score_reply(const nlohmann::json& reply, const std::vector<Criterion>& criteria);

}  // namespace plumewise::agents::evals::judge
