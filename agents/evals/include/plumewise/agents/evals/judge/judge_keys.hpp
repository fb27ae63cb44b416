#pragma once

// The two keys of a judgment, and the request body it records: the judge hash says whether the
// judge's settings are the same, the request key whether the model would see the same messages.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "plumewise/agents/evals/judge/judgment.hpp"
#include "plumewise/agents/evals/judge/resolved_judge.hpp"
#include "plumewise/agents/runtime/chat/chat_records.hpp"

namespace plumewise::agents::evals::judge {

using runtime::chat::LlmMessage;

/// The host (and port) of a base address: trimmed, after "://", cut at the first "/", "?" or "#",
/// then after the last "@", so no part of a user's password is ever kept.
std::string endpoint_host_of(std::string_view base_url);

/// SHA-256 (hex) of the sorted compact settings the model's answer depends on; the name, cases,
/// min_score, api_key_env, timeout and max_retries are left out.
std::string judge_hash(const ResolvedJudge& judge);

/// SHA-256 (hex) of the judge hash, a line feed and the messages as a compact array, each message
/// "role" first and "content" second.
std::string judge_request_cache_key(std::string_view judge_hash, std::span<const LlmMessage> messages);

/// The request body an attempt records, members sorted at every level: max_tokens, messages,
/// model, stream (false), temperature and, when configured, top_p.
nlohmann::json judge_request_body(const ResolvedJudge& judge, std::span<const LlmMessage> messages);

/// The identity of `judge`'s judgments, without a reported model.
JudgmentIdentity judgment_identity(const ResolvedJudge& judge, std::string_view base_url);

/// Now in UTC, whole seconds, "Z".
std::string judged_at_now();

}  // namespace plumewise::agents::evals::judge
