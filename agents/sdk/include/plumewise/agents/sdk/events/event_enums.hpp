#pragma once

// The enumerations that run events carry. Every value has two names from one table per type: the
// serialised name that traces and JSON values hold, and the display name of diagnostic text.

#include <array>
#include <cstddef>
#include <string_view>

namespace plumewise::agents::sdk::events {

struct EnumNames {
    std::string_view serialized;
    std::string_view display;
};

/// The names of each value of `Enum`, indexed by the value; specialised beside each type.
template <class Enum>
struct EnumNameTable;

enum class StreamRole { Assistant, Tool, System, User };
template <>
struct EnumNameTable<StreamRole> {
    static constexpr std::array<EnumNames, 4> names = {
        {{"assistant", "Assistant"}, {"tool", "Tool"}, {"system", "System"}, {"user", "User"}}};
};

enum class StreamKind { Message, Reasoning, ToolOutput, Status };
template <>
struct EnumNameTable<StreamKind> {
    static constexpr std::array<EnumNames, 4> names = {
        {{"message", "Message"}, {"reasoning", "Reasoning"}, {"tool_output", "ToolOutput"}, {"status", "Status"}}};
};

enum class StreamPhase { Delta, Final };
template <>
struct EnumNameTable<StreamPhase> {
    static constexpr std::array<EnumNames, 2> names = {{{"delta", "Delta"}, {"final", "Final"}}};
};

/// The agent family a usage line or stream message came from; its serialised names keep their
/// capitals.
enum class AgentSource { Codex, Claude, Gemini, OpenCode, Cursor, Pi, Tarnex };
template <>
struct EnumNameTable<AgentSource> {
    static constexpr std::array<EnumNames, 7> names = {{{"Codex", "Codex"},
                                                        {"Claude", "Claude"},
                                                        {"Gemini", "Gemini"},
                                                        {"OpenCode", "OpenCode"},
                                                        {"Cursor", "Cursor"},
                                                        {"Pi", "Pi"},
                                                        {"Tarnex", "Tarnex"}}};
};

enum class OutputStream { Stdout, Stderr };
template <>
struct EnumNameTable<OutputStream> {
    static constexpr std::array<EnumNames, 2> names = {{{"stdout", "Stdout"}, {"stderr", "Stderr"}}};
};

enum class QuotaCategory { Hourly, Daily, Weekly, Requests, Tokens, Unknown };
template <>
struct EnumNameTable<QuotaCategory> {
    static constexpr std::array<EnumNames, 6> names = {{{"hourly", "Hourly"},
                                                        {"daily", "Daily"},
                                                        {"weekly", "Weekly"},
                                                        {"requests", "Requests"},
                                                        {"tokens", "Tokens"},
                                                        {"unknown", "Unknown"}}};
};

/// Copied value for value into a trace's terminal outcome, whose values are in the same order.
enum class TerminalOutcome { Success, Error };
template <>
struct EnumNameTable<TerminalOutcome> {
    static constexpr std::array<EnumNames, 2> names = {{{"success", "Success"}, {"error", "Error"}}};
};

enum class HookPhase { RunStart, BeforeModel, AfterModel, BeforeTool, AfterTool, RunEnd };
template <>
struct EnumNameTable<HookPhase> {
    static constexpr std::array<EnumNames, 6> names = {{{"run_start", "RunStart"},
                                                        {"before_model", "BeforeModel"},
                                                        {"after_model", "AfterModel"},
                                                        {"before_tool", "BeforeTool"},
                                                        {"after_tool", "AfterTool"},
                                                        {"run_end", "RunEnd"}}};
};

enum class HookAction { Injected, Blocked, Modified, Observed };
template <>
struct EnumNameTable<HookAction> {
    static constexpr std::array<EnumNames, 4> names = {
        {{"injected", "Injected"}, {"blocked", "Blocked"}, {"modified", "Modified"}, {"observed", "Observed"}}};
};

/// The name a trace or JSON value writes for `value`.
template <class Enum>
constexpr std::string_view serialized_name(Enum value) {
    return EnumNameTable<Enum>::names.at(static_cast<std::size_t>(value)).serialized;
}

/// The name diagnostic text shows for `value`.
template <class Enum>
constexpr std::string_view display_name(Enum value) {
    return EnumNameTable<Enum>::names.at(static_cast<std::size_t>(value)).display;
}

}  // namespace plumewise::agents::sdk::events
