/*
 * Puts one set of messages to the judge model and turns the reply into scores. judge_case builds a
 * Request and runs it: the loop sends the conversation, records an attempt, then either retries,
 * fails or hands the accepted JSON to score_reply. The attempts, identity and scores gather in one
 * Judgment, which finish completes and moves out, so a Request serves a single run. Transport
 * failures, rejected replies and scoring errors come back as text in that Judgment's error, not as
 * exceptions.
 */
#include "plumewise/agents/evals/judge/judge_call.hpp"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "plumewise/agents/evals/judge/judge_keys.hpp"
#include "plumewise/agents/evals/judge/judge_template.hpp"
#include "plumewise/agents/evals/judge/reply_schema.hpp"
#include "plumewise/agents/runtime/chat/vessoy_error.hpp"
#include "plumewise/agents/sdk/structured/json_block.hpp"
#include "plumewise/foundation/text/join.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::evals::judge {

namespace {

using runtime::chat::VessoyError;
using sdk::structured::ValidationFailed;

// Caps the doubling at 65536 times the base wait; without a cap, a large retry count would shift a
// 64-bit value by 64 or more, which is undefined.
constexpr unsigned kMaxBackoffExponent = 16;

// A request that failed outright, a 429 and any 5xx count as temporary; another error status, such
// as 400, ends the run at once.
bool may_pass_on_retry(const VessoyError& error) {
    if (error.kind() == VessoyError::Kind::LlmRequestFailed) return true;
    return error.kind() == VessoyError::Kind::LlmErrorResponse &&
           (error.status() == 429 || (error.status() >= 500 && error.status() <= 599));
}

/// The schema's text, or why it cannot check a reply.
std::string schema_text_or_problem(const std::vector<Criterion>& criteria, std::optional<std::string>& problem) {
    const std::string text = judge_reply_schema(criteria).dump();
    try {
        // The "{}" is a probe that makes the validator parse and compile the schema before any
        // request is sent. It may well fail validation itself, so the loop below picks out just
        // the errors about the schema and ignores the rest.
        sdk::structured::extract_json_block("{}", text);
    } catch (const ValidationFailed& failure) {
        for (const std::string& each : failure.errors()) {
            constexpr std::string_view kParse = "Schema parse error: ";
            constexpr std::string_view kCompile = "Schema compilation error: ";
            if (each.starts_with(kParse)) problem = "schema is not JSON: " + each.substr(kParse.size());
            if (each.starts_with(kCompile)) problem = "schema does not compile: " + each.substr(kCompile.size());
        }
    }
    return text;
}

/// The problems of a reply; empty when it is accepted, and then `accepted` holds its JSON.
std::vector<std::string> reply_problems(const runtime::chat::ChatReply& reply, const std::string& schema,
                                        nlohmann::json& accepted) {
    std::vector<std::string> problems;
    if (reply.finish_reason == "length") problems.emplace_back("reply truncated: finish_reason is \"length\"");
    if (!reply.content || foundation::text::trim_unicode_white_space(*reply.content).empty()) {
        problems.emplace_back("empty reply");
    }
    // A truncated or blank reply stops here, so the retry prompt names that cause and not the JSON
    // errors that would follow from it.
    if (!problems.empty()) return problems;
    try {
        accepted = sdk::structured::extract_json_block(*reply.content, schema);
    } catch (const ValidationFailed& failure) {
        return failure.errors();
    } catch (const std::exception& failure) {
        // Other exceptions become a problem text too, so they go through the same retry path as a
        // failed validation.
        return {failure.what()};
    }
    return {};
}

std::optional<LlmUsage> usage_of(const runtime::chat::ChatReply& reply) {
    if (!reply.usage) return std::nullopt;
    return LlmUsage{reply.usage->input_tokens, reply.usage->output_tokens, reply.usage->total_tokens};
}

// Keeps a reference to the runtime, which must outlive the object, but its own copy of the
// messages, because validation retries append to them.
class Request {
public:
    Request(const JudgeRuntime& runtime, const std::vector<LlmMessage>& messages, const std::string& request_key,
            const std::vector<std::string>& truncated)
        : runtime_(runtime), conversation_(messages) {
        judgment_.judge = runtime.judge.name;
        judgment_.judge_hash = runtime.judge_hash;
        // The key stays the one the caller gave for the opening messages, even when retries
        // lengthen the conversation.
        judgment_.cache_key = request_key;
        judgment_.identity = judgment_identity(runtime.judge, runtime.judge.base_url.value_or(""));
        judgment_.truncated = truncated;
    }

    // Transport and validation retries have separate budgets, and neither count is reset. With 2
    // transport retries and max_retries 1, at most 1 + 2 + 1 = 4 requests go out.
    Judgment run(std::uint32_t transport_retries, std::chrono::milliseconds base_backoff) {
        std::optional<std::string> schema_problem;
        const std::string schema = schema_text_or_problem(runtime_.judge.criteria, schema_problem);
        if (schema_problem) return finish("reply schema: " + *schema_problem);
        std::uint32_t transport_retried = 0;
        std::uint32_t validation_retried = 0;
        while (true) {
            // The body is taken before the call, so a failed attempt also records exactly the
            // conversation it was sent with.
            AttemptRecord attempt{.request = judge_request_body(runtime_.judge, conversation_)};
            runtime::chat::ChatReply reply;
            try {
                reply = runtime_.client->chat_blocking(chat_request());
            } catch (const VessoyError& failure) {
                attempt.error = failure.what();
                judgment_.attempts.push_back(std::move(attempt));
                if (!may_pass_on_retry(failure) || transport_retried >= transport_retries) {
                    return finish(std::string("transport: ") + failure.what());
                }
                // The count is raised after the sleep, so the first wait is the base itself: 500
                // ms gives 500, 1000, then 2000.
                std::this_thread::sleep_for(base_backoff * (1ULL << std::min(transport_retried, kMaxBackoffExponent)));
                ++transport_retried;
                continue;
            }
            nlohmann::json accepted;
            const std::vector<std::string> problems = reply_problems(reply, schema, accepted);
            attempt.kind = AttemptKind::Validation;
            attempt.response_text = reply.content;
            attempt.finish_reason = reply.finish_reason;
            attempt.usage = usage_of(reply);
            if (!problems.empty()) attempt.error = foundation::text::join(problems, "; ");
            // Stored before the verdict is acted on, so the accepted attempt also counts in the
            // usage sum that finish makes.
            judgment_.attempts.push_back(std::move(attempt));
            // The latest reported name wins; a reply without one leaves an earlier name in place.
            if (reply.model) judgment_.identity.model_reported = reply.model;
            if (problems.empty()) return scored(accepted);
            const auto& retry_prompt = runtime_.judge.retry_prompt;
            // Without a retry prompt the first rejected reply is final, whatever max_retries says.
            if (!retry_prompt || validation_retried >= runtime_.judge.max_retries) {
                return finish("reply rejected after " + std::to_string(judgment_.attempts.size()) +
                              " attempt(s): " + foundation::text::join(problems, "; "));
            }
            ++validation_retried;
            // The rejected reply goes back as the assistant's turn, followed by the problems as
            // the user's turn, so the model can see what it is asked to correct. Missing content
            // is sent as an empty string.
            conversation_.push_back({.role = "assistant", .content = reply.content.value_or("")});
            conversation_.push_back({.role = "user", .content = render_judge_template(*retry_prompt, problems)});
        }
    }

private:
    // The model, messages and sampling settings here must stay in step with judge_request_body, or
    // the recorded attempt would differ from what was sent. The API key goes into this request but
    // not into that record.
    runtime::chat::ChatRequest chat_request() const {
        const ResolvedJudge& judge = runtime_.judge;
        return {.model = judge.model,
                .base_url = judge.base_url.value_or(""),
                .api_key = runtime_.api_key,
                .messages = conversation_,
                .tools = {},
                .temperature = judge.temperature,
                .top_p = judge.top_p,
                .max_tokens = judge.max_tokens,
                .stream = false};
    }

    // A scoring error ends the run even if validation retries are left.
    Judgment scored(const nlohmann::json& reply) {
        try {
            judgment_.scores = score_reply(reply, runtime_.judge.criteria);
        } catch (const std::runtime_error& failure) {
            return finish(std::string("scoring: ") + failure.what());
        }
        return finish(std::nullopt);
    }

    // Each return of run passes through here. Scores are dropped when there is an error, and the
    // usage covers failed and rejected attempts as well. The Judgment is moved out, so the object
    // must not be used afterwards.
    Judgment finish(std::optional<std::string> error) {
        judgment_.error = std::move(error);
        if (judgment_.error) judgment_.scores.reset();
        judgment_.usage = sum_attempt_usage(judgment_.attempts);
        judgment_.judged_at = judged_at_now();
        return std::move(judgment_);
    }

    const JudgeRuntime& runtime_;
    std::vector<LlmMessage> conversation_;
    Judgment judgment_;
};

// Maps an answer to 0..1: true is 1 and false is 0, while a scale answer has its lowest step at 0,
// so 3 on a scale of 5 gives (3 - 1) / (5 - 1) = 0.5.
double criterion_score(const Criterion& criterion, const nlohmann::json& entry) {
    const std::string& name = criterion.name;
    if (!entry.contains("answer")) throw std::runtime_error("criterion '" + name + "' has no `answer`");
    const nlohmann::json& answer = entry["answer"];
    if (criterion.kind == CriterionKind::Bool) {
        if (!answer.is_boolean()) throw std::runtime_error("criterion '" + name + "': answer is not a boolean");
        return answer.get<bool>() ? 1.0 : 0.0;
    }
    // A JSON number written as 4.0 is a float to the parser and is refused here.
    if (!answer.is_number_integer()) throw std::runtime_error("criterion '" + name + "': answer is not an integer");
    const auto value = answer.get<std::int64_t>();
    if (value < 1 || value > static_cast<std::int64_t>(criterion.scale)) {
        throw std::runtime_error("criterion '" + name + "': answer " + answer.dump() + " is outside 1..=" +
                                 std::to_string(criterion.scale));
    }
    // Needs a scale of at least 2, or this divides by zero; resolve_criteria reports smaller
    // scales.
    return static_cast<double>(value - 1) / static_cast<double>(criterion.scale - 1);
}

}  // namespace

std::map<std::string, double> score_reply(const nlohmann::json& reply, const std::vector<Criterion>& criteria) {
    if (!reply.is_object() || !reply.contains("criteria") || !reply["criteria"].is_array()) {
        throw std::runtime_error("reply has no `criteria` array");
    }
    // An empty list would make the mean below 0 / 0.
    if (criteria.empty()) throw std::runtime_error("no criteria to score");
    std::map<std::string, double> scores;
    double sum = 0;
    // Driven by the declared criteria, so reply entries with unknown names are ignored, while a
    // missing one is an error.
    for (const Criterion& criterion : criteria) {
        const nlohmann::json* found = nullptr;
        // The scan goes on after a match, as that is how a second entry with the same name is
        // noticed.
        for (const nlohmann::json& entry : reply["criteria"]) {
            if (!entry.is_object() || !entry.contains("name") || entry["name"] != criterion.name) continue;
            if (found) throw std::runtime_error("criterion '" + criterion.name + "' appears more than once");
            found = &entry;
        }
        if (!found) throw std::runtime_error("criterion '" + criterion.name + "' is missing from the reply");
        const double score = criterion_score(criterion, *found);
        scores[criterion.name] = score;
        sum += score;
    }
    // The unweighted mean, so scores of 1.0 and 0.5 give 0.75. resolve_criteria reserves this
    // name, since a criterion called the same would be overwritten here.
    scores["overall"] = sum / static_cast<double>(criteria.size());
    return scores;
}

// Blocks the calling thread for all requests and for the waits between them.
Judgment judge_case(const JudgeRuntime& runtime, const std::vector<LlmMessage>& messages,
                    const std::string& request_key, const std::vector<std::string>& truncated,
                    std::uint32_t transport_retries, std::chrono::milliseconds base_backoff) {
    return Request(runtime, messages, request_key, truncated).run(transport_retries, base_backoff);
}

}  // namespace plumewise::agents::evals::judge
