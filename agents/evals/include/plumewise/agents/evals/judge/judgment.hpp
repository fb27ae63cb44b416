#pragma once

// A judge's verdict on one trial, with what tells later whether it still applies (the judge hash
// and the request key) and what audits it (every model call, usage, the model's identity).

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/foundation/json/json_value.hpp"

namespace plumewise::agents::evals::judge {

inline constexpr std::string_view kJudgmentSchema = "tarnex.judgment/1";

struct JudgmentIdentity {
    std::string model;
    std::optional<std::string> model_reported;
    std::string endpoint_host;
    double temperature = 0.0;
    std::optional<double> top_p;
    std::uint32_t max_tokens = 0;
    bool operator==(const JudgmentIdentity&) const = default;
};

enum class AttemptKind {
    Transport,   ///< "transport": the call failed, no reply
    Validation,  ///< "validation": a reply arrived and was checked
};

struct LlmUsage {
    std::uint64_t input_tokens = 0;
    std::uint64_t output_tokens = 0;
    std::optional<std::uint64_t> total_tokens;
    bool operator==(const LlmUsage&) const = default;
};

/// One model call.
struct AttemptRecord {
    AttemptKind kind = AttemptKind::Transport;
    /// The request body as sent, members sorted at every level.
    foundation::json::JsonValue request = foundation::json::JsonValue::object();
    std::optional<std::string> response_text;
    std::optional<std::string> finish_reason;
    std::optional<LlmUsage> usage;
    std::optional<std::string> error;
    bool operator==(const AttemptRecord&) const = default;
};

struct JudgmentUsage {
    std::uint64_t input = 0;
    std::uint64_t output = 0;
    std::uint64_t total = 0;
    bool operator==(const JudgmentUsage&) const = default;
};

struct Judgment {
    std::string schema = std::string(kJudgmentSchema);
    std::string judge;
    std::string judge_hash;
    std::string cache_key;
    JudgmentIdentity identity;
    std::vector<AttemptRecord> attempts;
    /// By criterion name, plus "overall"; absent when the judgment failed.
    std::optional<std::map<std::string, double>> scores;
    std::optional<std::string> error;
    JudgmentUsage usage;
    /// Read when a file has it; never written.
    std::optional<double> cost_usd;
    /// Variables cut to the size limit, each once, in the order first met.
    std::vector<std::string> truncated;
    std::string judged_at;
    bool operator==(const Judgment&) const = default;
};

/// The attempts' usage summed: a total counts an attempt's `total_tokens`, else its input plus
/// output; attempts without usage add nothing.
JudgmentUsage sum_attempt_usage(std::span<const AttemptRecord> attempts);

/// The "overall" score; absent when the judgment has no scores or no such member. A judgment is
/// usable when it has one.
std::optional<double> judge_overall_score(const Judgment& judgment);

/// The identity as a judgment carries it: members in table order, absent optionals left out.
nlohmann::ordered_json identity_to_json(const JudgmentIdentity& identity);
/// The identity of an already parsed value, read strictly. Throws json_input::JsonReadError.
JudgmentIdentity read_identity(const nlohmann::json& value);

/// The judgment as the file writes it: members in table order.
nlohmann::ordered_json judgment_to_json(const Judgment& judgment);
/// The judgment of an already parsed value, read strictly. Throws json_input::JsonReadError.
Judgment read_judgment(const nlohmann::json& value);

}  // namespace plumewise::agents::evals::judge
