#pragma once

// The pure core of the built-in agent: it holds the conversation and decides every model call,
// tool run and the end of a run. It does no input or output and reads no clock; a driver feeds
// it one input at a time and carries out the effects in order.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "plumewise/agents/runtime/machine/conversation.hpp"
#include "plumewise/agents/runtime/machine/machine_io.hpp"

namespace plumewise::agents::runtime::machine {

struct NotStarted {};
/// The reply being accumulated.
struct WaitingForModel {
    struct PendingCall {
        std::string id;
        std::string name;
        std::string arguments;
    };
    std::optional<chat::LlmUsage> usage;
    std::string content;
    std::vector<chat::ModelToolCall> tool_calls;
    std::optional<PendingCall> in_progress;
    std::optional<std::string> finish_reason;
};
struct WaitingForTool {
    std::vector<chat::ModelToolCall> calls;
    std::vector<ToolResultRecord> results;  ///< in call order
    std::optional<std::string> finish_reason;  ///< carried from the model turn
    std::size_t next = 0;  ///< the call being executed
    std::int64_t started_at = 0;  ///< the clock when it was dispatched
};
struct Finished {};
using MachineState = std::variant<NotStarted, WaitingForModel, WaitingForTool, Finished>;

/// "not started", "waiting for the model", "waiting for a tool" or "finished".
std::string_view state_display_name(const MachineState& state);

class VessoyMachine {
public:
    /// `conversation`: a resumed session's messages followed by the new User message.
    VessoyMachine(MachineConfig config, Conversation conversation);

    /// The first request, or Finish {Done} at once when no model call is allowed. Nothing once
    /// started.
    EffectQueue start();

    /// Appends the effects of `input` to `queue`, or refuses it (and then changes nothing).
    [[nodiscard]] std::optional<MachineRefusal> handle_input(MachineInput input, EffectQueue& queue);

    const MachineState& state() const { return state_; }
    bool finished() const { return std::holds_alternative<Finished>(state_); }
    const Conversation& conversation() const { return conversation_; }

private:
    std::optional<MachineRefusal> refusal(const MachineInput& input) const;

    void apply_stream_event(WaitingForModel& reply, const chat::StreamEvent& event, EffectQueue& queue);
    void finish_model_turn(std::string content, std::vector<chat::ModelToolCall> calls,
                           std::optional<std::string> finish_reason, std::optional<chat::LlmUsage> usage,
                           EffectQueue& queue);
    void dispatch_tool_calls(WaitingForTool waiting, EffectQueue& queue);
    void record_tool_result(ToolResultInput result, EffectQueue& queue);
    void after_model_turn(const std::optional<std::string>& finish_reason, bool had_tool_calls, EffectQueue& queue);
    void build_model_request(EffectQueue& queue);
    void fail(const chat::VessoyError& error, EffectQueue& queue);
    void finish(RunOutcome outcome, EffectQueue& queue);

    MachineConfig config_;
    Conversation conversation_;
    MachineState state_;
    std::int64_t clock_ = 0;
    std::uint32_t turn_ = 0;
};

}  // namespace plumewise::agents::runtime::machine
