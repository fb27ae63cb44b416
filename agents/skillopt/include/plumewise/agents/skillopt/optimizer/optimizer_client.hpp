#pragma once

// One optimizer call at a time, and the readers of its replies. A failed call never fails the
// training: it reads as no edits or no revision.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "plumewise/agents/skillopt/edits/edit.hpp"

namespace plumewise::agents::skillopt::optimizer {

enum class CallKind { EditProposal, PatchMerge, ProtectedRegion, Strategy };

/// "edit proposal", "patch merge", "protected-region revision", "strategy revision".
std::string_view call_kind_name(CallKind kind);
/// The schema the call's reply must satisfy.
std::string_view schema_of(CallKind kind);

struct OptimizerCall {
    CallKind kind = CallKind::EditProposal;
    std::string agent_key;
    std::optional<std::string> model;
    std::string prompt;
};

/// Runs one optimizer call to its end before it returns.
class OptimizerClient {
public:
    virtual ~OptimizerClient() = default;
    /// The reply's validated JSON value, or none when the call failed.
    virtual std::optional<nlohmann::json> call(const OptimizerCall& call) = 0;
    /// Why calls to `agent_key` with `model` could not start, asked before a run; none when they can.
    virtual std::optional<std::string> start_failure_of(const std::string& /*agent_key*/,
                                                        const std::optional<std::string>& /*model*/) const {
        return std::nullopt;
    }
};

/// Why `agent_key` (with `model`) could not start an optimizer call, in the program's own words:
/// for the built-in agent its missing key or unusable endpoint, for an agent program that none
/// of its programs answers. None when it can start.
std::optional<std::string> optimizer_start_failure(const std::string& agent_key, const std::optional<std::string>& model);

/// The optimizer agent's working folder, of the run's own: "<prefix><owner tag>-<random>" in the
/// system's temporary folder, so a later run sweeps the folder of a run that was killed.
inline constexpr std::string_view kOptimizerFolderPrefix = "plumewise-optimizer-";

/// The optimizer agent through the agent runner: the call's agent key and model only, the schema
/// of its kind, two retries, and `timeout_seconds` as each run's limit (0: none), so a hung agent
/// cannot hang the training. A failed call logs one warning with its kind and the runner's error;
/// an agent that could not start is named once with its cause, however many calls it fails. The
/// agent works in a scratch folder made at the first call and removed with the client, so nothing
/// it writes lands in the folder the command was started in, the skill's among them.
class AgentOptimizerClient final : public OptimizerClient {
public:
    explicit AgentOptimizerClient(std::uint64_t timeout_seconds) : timeout_seconds_(timeout_seconds) {}
    ~AgentOptimizerClient() override;
    AgentOptimizerClient(const AgentOptimizerClient&) = delete;
    AgentOptimizerClient& operator=(const AgentOptimizerClient&) = delete;
    std::optional<nlohmann::json> call(const OptimizerCall& call) override;
    /// optimizer_start_failure.
    std::optional<std::string> start_failure_of(const std::string& agent_key,
                                                const std::optional<std::string>& model) const override {
        return optimizer_start_failure(agent_key, model);
    }

    /// Whether calls were made and none of them could start its agent.
    bool none_started() const { return calls_ > 0 && started_ == 0; }
    /// "optimizer agent '<key>' failed to start: <cause>", the first such failure.
    const std::optional<std::string>& start_failure() const { return start_failure_; }
    /// Whether calls were made and every one of them failed.
    bool none_succeeded() const { return calls_ > 0 && succeeded_ == 0; }
    std::uint64_t calls() const { return calls_; }
    /// Why the first failed call failed.
    const std::optional<std::string>& first_failure() const { return first_failure_; }

private:
    void note_start_failure(const OptimizerCall& call, const std::string& runner_error);
    void note_failure(const std::string& cause);
    /// The scratch folder, made when first asked for. Throws std::system_error.
    const std::filesystem::path& working_folder();

    std::uint64_t timeout_seconds_;
    std::uint64_t calls_ = 0;
    std::uint64_t started_ = 0;
    std::uint64_t succeeded_ = 0;
    std::optional<std::string> start_failure_;
    std::optional<std::string> first_failure_;
    std::filesystem::path working_folder_;
};

/// The readable edits of the reply's `edits` array; nothing for a failed call or a reply without
/// that array.
edits::Patch parse_edits_reply(OptimizerClient& client, const OptimizerCall& call);

/// The reply's JSON value, or none for a failed call.
std::optional<nlohmann::json> run_optimizer_prompt(OptimizerClient& client, const OptimizerCall& call);

/// The string member `key` of a reply; none when there is no reply or no such string.
std::optional<std::string> string_member(const std::optional<nlohmann::json>& reply, std::string_view key);

}  // namespace plumewise::agents::skillopt::optimizer
