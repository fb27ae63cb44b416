#pragma once

// What the core is built from, what a driver feeds it and what it asks the driver to do.

#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "plumewise/agents/runtime/chat/chat_records.hpp"
#include "plumewise/agents/runtime/chat/vessoy_error.hpp"
#include "plumewise/agents/runtime/machine/loop_event.hpp"
#include "plumewise/foundation/json/json_value.hpp"

namespace plumewise::agents::runtime::machine {

/// The drivers' reserve and margin below the context budget.
inline constexpr std::uint64_t kReserveTokens = 1000;
inline constexpr std::uint64_t kMarginTokens = 2000;

struct MachineConfig {
    std::string model;
    std::string system_prompt;  ///< sent first when not empty
    std::vector<chat::ToolDefinition> tools;  ///< their function names are the known tools
    std::uint64_t budget_tokens = 0;
    std::uint64_t reserve_tokens = kReserveTokens;
    std::uint64_t margin_tokens = kMarginTokens;
    std::uint32_t max_iterations = 0;  ///< the most model calls of one run
    bool stream = false;
};

/// One decoded event of a streamed reply.
struct ModelEvent {
    chat::StreamEvent event;
};
/// The streamed reply ended.
struct ModelEnd {};
/// A whole unstreamed reply.
struct ModelResponse {
    std::optional<chat::LlmUsage> usage;
    std::vector<chat::ModelToolCall> tool_calls;
    std::optional<std::string> content;
    std::optional<std::string> finish_reason;
};
struct ModelError {
    chat::VessoyError error;
};
struct ToolTiming {
    std::int64_t started_at_ms = 0;
    std::uint64_t duration_ms = 0;
};
struct ToolResultInput {
    std::optional<ToolTiming> timing;
    std::string call_id;
    std::string content;
    bool is_error = false;
};
/// The driver's clock, in milliseconds since the Unix epoch.
struct Now {
    std::int64_t ms = 0;
};
using MachineInput = std::variant<ModelEvent, ModelEnd, ModelResponse, ModelError, ToolResultInput, Now>;

/// "model_event", "model_end", "model_response", "model_error", "tool_result" or "now".
std::string_view input_name(const MachineInput& input);

struct Done {};
struct IterationLimit {
    std::uint32_t limit = 0;
};
struct Failed {
    chat::VessoyError error;
};
using RunOutcome = std::variant<Done, IterationLimit, Failed>;

struct CallModel {
    chat::ChatRequest request;  ///< model, messages, tools and stream; no endpoint or key
};
struct RunTool {
    std::string id;
    std::string name;
    foundation::json::JsonValue input;
};
struct Emit {
    LoopEvent event;
};
struct Finish {
    RunOutcome outcome;
};
using MachineEffect = std::variant<CallModel, RunTool, Emit, Finish>;
using EffectQueue = std::deque<MachineEffect>;

/// An input that does not fit the core's state: a fault of the driver, never of the model.
class MachineRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace plumewise::agents::runtime::machine
