/*
 * Runs one optimizer prompt through an agent and turns the outcome into a JSON value or no reply.
 * parse_edits_reply goes through run_optimizer_prompt to the client's call, which picks the schema
 * by call kind, runs the agent in a temporary folder and counts the result. Failures derived from
 * std::exception become an empty optional and are logged, so a failed call does not end the
 * caller's work. The client also keeps the first failure and the first start failure.
 */
#include "plumewise/agents/skillopt/optimizer/optimizer_client.hpp"

#include <chrono>
#include <exception>
#include <system_error>
#include <vector>

#include "plumewise/agents/runtime/builtin/builtin_run.hpp"
#include "plumewise/agents/runtime/structured/structured_run.hpp"
#include "plumewise/agents/sdk/runner/agent_availability.hpp"
#include "plumewise/agents/skillopt/edits/edit_json.hpp"
#include "plumewise/agents/skillopt/optimizer/prompt_texts.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/foundation/files/temp_folder.hpp"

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

// Proposals and merges share a schema because both are answered with an "edits" object, the form
// parse_edits_reply reads.
std::string_view schema_of(CallKind kind) {
    switch (kind) {
        case CallKind::EditProposal:
        case CallKind::PatchMerge: return kEditsSchema;
        case CallKind::ProtectedRegion: return kProtectedRegionSchema;
        case CallKind::Strategy: return kStrategySchema;
    }
    return kEditsSchema;
}

// An empty result means that no obstacle to starting was found. The built-in agent gives its own
// reason, which can depend on the model; for other agents only the key is looked at.
std::optional<std::string> optimizer_start_failure(const std::string& agent_key, const std::optional<std::string>& model) {
    if (agent_key == runtime::loop::kBuiltinAgentKey) {
        sdk::runner::AgentRunOptions options;
        options.model = model;
        return runtime::builtin::builtin_start_failure(options);
    }
    if (sdk::runner::is_agent_runnable(agent_key)) return std::nullopt;
    return "none of its programs could be started and answered --version; install it or name another "
           "optimizer_agent";
}

// An empty path means no folder was ever made. The error code overload keeps a failed removal from
// throwing out of the destructor.
AgentOptimizerClient::~AgentOptimizerClient() {
    std::error_code ignored;
    if (!working_folder_.empty()) std::filesystem::remove_all(working_folder_, ignored);
}

// The folder is made on first use and then shared by the later calls of this client.
const std::filesystem::path& AgentOptimizerClient::working_folder() {
    if (working_folder_.empty()) {
        std::error_code error;
        working_folder_ = foundation::files::create_owned_temp_folder(kOptimizerFolderPrefix, error);
        if (error) throw std::system_error(error, "cannot create the optimizer's working folder");
    }
    return working_folder_;
}

std::optional<nlohmann::json> AgentOptimizerClient::call(const OptimizerCall& call) {
    namespace structured = runtime::structured;
    structured::AgentRequest request = structured::AgentRequest::make(call.prompt, std::string(schema_of(call.kind)));
    request.max_retries = kRetryLimit;
    structured::AgentCallOptions options = structured::AgentCallOptions{}.with_agent_key(call.agent_key);
    if (call.model) options = std::move(options).with_model(*call.model);
    // Zero leaves the timeout that the options already carry.
    if (timeout_seconds_ > 0) options.timeout = std::chrono::seconds(timeout_seconds_);
    ++calls_;
    try {
        options.cwd = working_folder();
        nlohmann::json value = structured::run_agent_events(request, options).value;
        ++started_;
        ++succeeded_;
        return value;
    } catch (const structured::AgentRunError& error) {
        const auto& runner_error = error.runner_error();
        // A spawn failure is the one caught failure that leaves started_ alone. From zero, one
        // success, one failed run and one spawn failure give calls_ 3, started_ 2 and succeeded_
        // 1.
        if (runner_error && runner_error->kind() == sdk::runner::RunnerError::Kind::SpawnFailed) {
            note_start_failure(call, runner_error->what());
            // This must follow note_start_failure, which guarantees that start_failure_ holds a
            // value, from this call or an earlier one.
            note_failure(*start_failure_);
        } else {
            ++started_;
            note_failure(error.what());
            warn_failed_call(call.kind, error.what());
        }
    } catch (const std::exception& error) {
        ++started_;
        note_failure(error.what());
        warn_failed_call(call.kind, error.what());
    }
    return std::nullopt;
}

void AgentOptimizerClient::note_failure(const std::string& cause) {
    if (!first_failure_) first_failure_ = cause;
}

void AgentOptimizerClient::note_start_failure(const OptimizerCall& call, const std::string& runner_error) {
    // Later start failures keep the first text, so the cause is looked up and the warning logged
    // once per client. If the lookup finds no cause, the runner's own error is used instead.
    if (start_failure_) return;
    // The runner's error says only that the agent did not start; the cause is asked again.
    start_failure_ = "optimizer agent '" + call.agent_key +
                     "' failed to start: " + optimizer_start_failure(call.agent_key, call.model).value_or(runner_error);
    core::logging::warn(kLogTarget, "{}; its calls count as no reply", *start_failure_);
}

// No reply, a reply that is not an object and an "edits" member that is missing or not an array
// all give an empty patch, which the caller cannot tell from an empty list of edits.
edits::Patch parse_edits_reply(OptimizerClient& client, const OptimizerCall& call) {
    const std::optional<nlohmann::json> reply = run_optimizer_prompt(client, call);
    if (!reply || !reply->is_object()) return {};
    const auto found = reply->find("edits");
    if (found == reply->end() || !found->is_array()) return {};
    return edits::read_reply_edits(found->get<std::vector<nlohmann::json>>());
}

// Gives every OptimizerClient the same contract: an implementation whose call throws a
// std::exception counts as no reply.
std::optional<nlohmann::json> run_optimizer_prompt(OptimizerClient& client, const OptimizerCall& call) {
    try {
        return client.call(call);
    } catch (const std::exception& error) {
        warn_failed_call(call.kind, error.what());
        return std::nullopt;
    }
}

// An empty string in the reply is returned as a value; only a missing or non-string member, or a
// reply that is no object, gives nothing.
std::optional<std::string> string_member(const std::optional<nlohmann::json>& reply, std::string_view key) {
    if (!reply || !reply->is_object()) return std::nullopt;
    const auto found = reply->find(std::string(key));
    if (found == reply->end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace plumewise::agents::skillopt::optimizer
