#pragma once

// The events of a built-in agent run, as the core and the loop runner hand them to the sink.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "plumewise/agents/runtime/chat/chat_records.hpp"
#include "plumewise/foundation/json/json_value.hpp"

namespace plumewise::agents::runtime::machine {

struct TextDelta {
    std::string text;
    friend bool operator==(const TextDelta&, const TextDelta&) = default;
};
/// The whole assistant text of one turn.
struct TextFinal {
    std::string text;
    friend bool operator==(const TextFinal&, const TextFinal&) = default;
};
struct ToolUse {
    std::string id;
    std::string name;
    foundation::json::JsonValue input;
    friend bool operator==(const ToolUse&, const ToolUse&) = default;
};
struct ToolResult {
    std::string call_id;
    std::string content;
    bool is_error = false;
    std::int64_t started_at_ms = 0;
    std::uint64_t duration_ms = 0;
    friend bool operator==(const ToolResult&, const ToolResult&) = default;
};
struct ContextCompressed {
    std::uint64_t original_tokens = 0;
    std::uint64_t compressed_tokens = 0;
    std::uint64_t turns_summarized = 0;
    friend bool operator==(const ContextCompressed&, const ContextCompressed&) = default;
};
struct StepFinish {
    std::uint32_t iteration = 0;  ///< the 0-based turn that ended
    std::string finish_reason;
    friend bool operator==(const StepFinish&, const StepFinish&) = default;
};
struct TokenUsage {
    chat::LlmUsage usage;
    friend bool operator==(const TokenUsage&, const TokenUsage&) = default;
};
struct Error {
    std::string code;
    std::string message;
    friend bool operator==(const Error&, const Error&) = default;
};
/// The run's set-up, reported first when the caller asks for it.
struct HarnessSnapshot {
    std::string model;
    std::string system_prompt;
    std::vector<chat::ToolDefinition> tools;
    std::vector<std::string> skills;
    std::vector<std::string> hooks;  ///< the trace kinds
    friend bool operator==(const HarnessSnapshot&, const HarnessSnapshot&) = default;
};

enum class HookPhase { RunStart, BeforeModel, AfterModel, BeforeTool, AfterTool, RunEnd };
enum class HookAction { Injected, Blocked, Modified, Observed };
/// "run_start", "before_model", ... as the events write them.
std::string_view hook_phase_name(HookPhase phase);
/// "injected", "blocked", "modified" or "observed".
std::string_view hook_action_name(HookAction action);

struct Hook {
    HookPhase phase = HookPhase::RunStart;
    HookAction action = HookAction::Observed;
    std::string name;
    foundation::json::JsonValue data;
    friend bool operator==(const Hook&, const Hook&) = default;
};

using LoopEvent = std::variant<TextDelta, TextFinal, ToolUse, ToolResult, ContextCompressed, StepFinish, TokenUsage,
                               Error, HarnessSnapshot, Hook>;

}  // namespace plumewise::agents::runtime::machine
