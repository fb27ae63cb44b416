/*
 * Converts judgment records to and from JSON and derives the two figures other code takes from
 * them: summed token usage and the overall score. The writers build ordered JSON, so keys appear
 * in the order they are added here. The readers follow one pattern: they name each field with its
 * target and converter, then call read() last, and read_judgment hands nested parts to the smaller
 * readers. A field name appears as a literal on both sides, so renaming one means changing its
 * writer and its reader together.
 */
#include <algorithm>

#include "plumewise/agents/evals/judge/judgment.hpp"
#include "plumewise/foundation/json/json_record.hpp"

namespace plumewise::agents::evals::judge {

namespace {

namespace json_input = foundation::json;
using json_input::RecordReader;
using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;

// One table serves both directions, so the word written for a kind is the word accepted for it. It
// is built on first use and then shared.
const json_input::EnumNames<AttemptKind>& attempt_kind_names() {
    static const json_input::EnumNames<AttemptKind> names(
        {{AttemptKind::Transport, "transport"}, {AttemptKind::Validation, "validation"}});
    return names;
}

// Leaves the key out when there is no value, instead of writing null.
template <class T>
void put_if(Ordered& out, const char* key, const std::optional<T>& value) {
    if (value) out[key] = *value;
}

}  // namespace

// Keys come out in this order, with model_reported and top_p present only when they are set.
Ordered identity_to_json(const JudgmentIdentity& identity) {
    Ordered out = {{"model", identity.model}};
    put_if(out, "model_reported", identity.model_reported);
    out["endpoint_host"] = identity.endpoint_host;
    out["temperature"] = identity.temperature;
    put_if(out, "top_p", identity.top_p);
    out["max_tokens"] = identity.max_tokens;
    return out;
}

namespace {

Ordered to_json(const LlmUsage& usage) {
    return {{"input_tokens", usage.input_tokens},
            {"output_tokens", usage.output_tokens},
            {"total_tokens", usage.total_tokens ? Ordered(*usage.total_tokens) : Ordered(nullptr)}};
}

Ordered to_json(const AttemptRecord& attempt) {
    Ordered out = {{"kind", std::string(attempt_kind_names().name(attempt.kind))}, {"request", Ordered(attempt.request.get())}};
    put_if(out, "response_text", attempt.response_text);
    put_if(out, "finish_reason", attempt.finish_reason);
    // Needs its own test because usage is a struct that must go through to_json first, which
    // put_if does not do.
    if (attempt.usage) out["usage"] = to_json(*attempt.usage);
    put_if(out, "error", attempt.error);
    return out;
}

}  // namespace

// Has the same required and optional split as identity_to_json, where only model_reported and
// top_p may be left out.
JudgmentIdentity read_identity(const Json& value) {
    JudgmentIdentity identity;
    RecordReader record(value, "struct JudgmentIdentity");
    record.required("model", identity.model);
    record.optional("model_reported", identity.model_reported);
    record.required("endpoint_host", identity.endpoint_host);
    record.required("temperature", identity.temperature);
    record.optional("top_p", identity.top_p);
    record.required("max_tokens", identity.max_tokens);
    record.read();
    return identity;
}

namespace {

LlmUsage read_llm_usage(const Json& value) {
    LlmUsage usage;
    RecordReader record(value, "struct LlmUsage");
    record.defaulted("input_tokens", usage.input_tokens, json_input::as_count);
    record.defaulted("output_tokens", usage.output_tokens, json_input::as_count);
    record.optional("total_tokens", usage.total_tokens);
    record.read();
    return usage;
}

AttemptRecord read_attempt(const Json& value) {
    AttemptRecord attempt;
    RecordReader record(value, "struct AttemptRecord");
    record.required("kind", attempt.kind, [](const Json& word) { return attempt_kind_names().read(word); });
    record.required("request", attempt.request, [](const Json& request) {
        // Only the outer shape of the request is checked. Its content is kept as parsed, so fields
        // this code does not know survive.
        if (!request.is_object()) json_input::fail_invalid_type(request, "a map");
        return request;
    });
    record.optional("response_text", attempt.response_text);
    record.optional("finish_reason", attempt.finish_reason);
    record.optional("usage", attempt.usage, read_llm_usage);
    record.optional("error", attempt.error);
    record.read();
    return attempt;
}

JudgmentUsage read_usage(const Json& value) {
    JudgmentUsage usage;
    RecordReader record(value, "struct JudgmentUsage");
    record.defaulted("input", usage.input, json_input::as_count);
    record.defaulted("output", usage.output, json_input::as_count);
    record.defaulted("total", usage.total, json_input::as_count);
    record.read();
    return usage;
}

// Read from the parsed value, where a repeated name has kept its last score.
std::map<std::string, double> read_scores(const Json& value) {
    if (!value.is_object()) json_input::fail_invalid_type(value, "a map");
    std::map<std::string, double> scores;
    for (const auto& [name, score] : value.items()) scores[name] = json_input::as_double(score);
    return scores;
}

}  // namespace

// Adds up all attempts, failed ones included, as long as they carry usage. An attempt's own total
// is preferred; without it, input and output are added, so 100 in and 20 out count as 120. With a
// stated total of 130 the sum takes 130, and so the total need not equal input plus output.
JudgmentUsage sum_attempt_usage(std::span<const AttemptRecord> attempts) {
    JudgmentUsage sum;
    for (const AttemptRecord& attempt : attempts) {
        if (!attempt.usage) continue;
        sum.input += attempt.usage->input_tokens;
        sum.output += attempt.usage->output_tokens;
        sum.total += attempt.usage->total_tokens.value_or(attempt.usage->input_tokens + attempt.usage->output_tokens);
    }
    return sum;
}

// Gives null both when there are no scores and when they lack "overall". Folding uses this as its
// one test of whether a judgment counts as scored.
std::optional<double> judge_overall_score(const Judgment& judgment) {
    if (!judgment.scores) return std::nullopt;
    const auto overall = judgment.scores->find("overall");
    return overall == judgment.scores->end() ? std::nullopt : std::optional<double>(overall->second);
}

Ordered judgment_to_json(const Judgment& judgment) {
    Ordered out = {{"schema", judgment.schema},
                   {"judge", judgment.judge},
                   {"judge_hash", judgment.judge_hash},
                   {"cache_key", judgment.cache_key},
                   {"identity", identity_to_json(judgment.identity)}};
    // The array is written even when there are no attempts, whereas an empty truncated list is
    // left out further down.
    Ordered attempts = Ordered::array();
    for (const AttemptRecord& attempt : judgment.attempts) attempts.push_back(to_json(attempt));
    out["attempts"] = std::move(attempts);
    // Scores sit in a std::map, so they are written sorted by name, not in the order of the
    // judge's criteria.
    if (judgment.scores) out["scores"] = Ordered(*judgment.scores);
    put_if(out, "error", judgment.error);
    out["usage"] = {{"input", judgment.usage.input}, {"output", judgment.usage.output}, {"total", judgment.usage.total}};
    if (!judgment.truncated.empty()) out["truncated"] = judgment.truncated;
    out["judged_at"] = judgment.judged_at;
    return out;
}

Judgment read_judgment(const Json& value) {
    Judgment judgment;
    RecordReader record(value, "struct Judgment");
    record.required("schema", judgment.schema);
    record.required("judge", judgment.judge);
    record.required("judge_hash", judgment.judge_hash);
    record.required("cache_key", judgment.cache_key);
    record.required("identity", judgment.identity, read_identity);
    // The list and the nested records go through the readers above, so a wrong shape deep inside
    // an attempt is caught while the judgment is being read.
    record.defaulted("attempts", judgment.attempts, json_input::list_of(read_attempt));
    record.optional("scores", judgment.scores, read_scores);
    record.optional("error", judgment.error);
    record.defaulted("usage", judgment.usage, read_usage);
    record.optional("cost_usd", judgment.cost_usd);
    record.defaulted("truncated", judgment.truncated, json_input::as_strings);
    record.required("judged_at", judgment.judged_at);
    record.read();
    return judgment;
}

}  // namespace plumewise::agents::evals::judge
