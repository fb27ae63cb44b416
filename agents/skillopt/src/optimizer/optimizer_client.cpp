#include "plumewise/agents/skillopt/optimizer/optimizer_client.hpp"

#include <chrono>
#include <exception>
#include <vector>

#include "plumewise/agents/runtime/structured/structured_run.hpp"
#include "plumewise/agents/skillopt/edits/edit_json.hpp"
#include "plumewise/agents/skillopt/optimizer/prompt_texts.hpp"
#include "plumewise/core/logging/logging.hpp"

namespace plumewise::agents::skillopt::optimizer {

namespace {

constexpr std::string_view kLogTarget = "plumewise_agents::skillopt";
constexpr std::uint32_t kRetryLimit = 2;

}  // namespace

std::string_view call_kind_name(CallKind kind) {
    switch (kind) {
        case CallKind::EditProposal: return "edit proposal";
        case CallKind::PatchMerge: return "patch merge";
        case CallKind::ProtectedRegion: return "protected-region revision";
        case CallKind::Strategy: return "strategy revision";
    }
    return "optimizer call";
}

namespace {

void warn_failed_call(CallKind kind, std::string_view error) {
    core::logging::warn(kLogTarget, "optimizer {} call failed; it counts as no reply: {}", call_kind_name(kind), error);
}

}  // namespace

std::string_view schema_of(CallKind kind) {
    switch (kind) {
        case CallKind::EditProposal:
        case CallKind::PatchMerge: return kEditsSchema;
        case CallKind::ProtectedRegion: return kProtectedRegionSchema;
        case CallKind::Strategy: return kStrategySchema;
    }
    return kEditsSchema;
}

std::optional<nlohmann::json> AgentOptimizerClient::call(const OptimizerCall& call) {
    namespace structured = runtime::structured;
    structured::AgentRequest request = structured::AgentRequest::make(call.prompt, std::string(schema_of(call.kind)));
    request.max_retries = kRetryLimit;
    structured::AgentCallOptions options = structured::AgentCallOptions{}.with_agent_key(call.agent_key);
    if (call.model) options = std::move(options).with_model(*call.model);
    if (timeout_seconds_ > 0) options.timeout = std::chrono::seconds(timeout_seconds_);
    try {
        return structured::run_agent_events(request, options).value;
    } catch (const std::exception& error) {
        warn_failed_call(call.kind, error.what());
        return std::nullopt;
    }
}

edits::Patch parse_edits_reply(OptimizerClient& client, const OptimizerCall& call) {
    const std::optional<nlohmann::json> reply = run_optimizer_prompt(client, call);
    if (!reply || !reply->is_object()) return {};
    const auto found = reply->find("edits");
    if (found == reply->end() || !found->is_array()) return {};
    return edits::read_reply_edits(found->get<std::vector<nlohmann::json>>());
}

std::optional<nlohmann::json> run_optimizer_prompt(OptimizerClient& client, const OptimizerCall& call) {
    try {
        return client.call(call);
    } catch (const std::exception& error) {
        warn_failed_call(call.kind, error.what());
        return std::nullopt;
    }
}

std::optional<std::string> string_member(const std::optional<nlohmann::json>& reply, std::string_view key) {
    if (!reply || !reply->is_object()) return std::nullopt;
    const auto found = reply->find(std::string(key));
    if (found == reply->end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace plumewise::agents::skillopt::optimizer
