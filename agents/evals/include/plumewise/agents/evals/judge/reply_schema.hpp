#pragma once

#include <span>

#include <nlohmann/json.hpp>

#include "plumewise/agents/evals/judge/resolved_judge.hpp"

namespace plumewise::agents::evals::judge {

/// The draft-07 JSON Schema of a reply that scores each of `criteria` exactly once: a "criteria"
/// array of one entry per criterion (name, reasoning, answer of its kind and range), an optional
/// "notes" string, nothing else. Members are sorted at every level, so `dump(2)` is the same text
/// for the same criteria: the reply contract shown to the model.
nlohmann::json judge_reply_schema(std::span<const Criterion> criteria);

}  // namespace plumewise::agents::evals::judge
