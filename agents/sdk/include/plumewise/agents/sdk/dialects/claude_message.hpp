/*
 * Turns one already decoded JSON line into a value of a closed set of message structs, so that
 * callers branch on a C++ type instead of probing JSON members. A line goes into
 * parse_agent_message and comes back as a message, an unknown marker or an error; the blocks
 * inside user and assistant content have the same three-way outcome through parse_content_block.
 * The structs own their strings and JSON by value, so they stay usable after the source line is
 * gone. Parts whose shape varies stay as raw JSON inside the typed struct.
 */
#pragma once

// The typed lines of Claude Code's stream-JSON output. The parser checks each message type's
// required members and names the first missing or malformed one; the event reader falls back
// to the raw JSON when it refuses a line.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace plumewise::agents::sdk::dialects::claude {

struct TextBlock {
    std::string text;
};
struct ThinkingBlock {
    std::string thinking;
    std::string signature;
};
struct ToolUseBlock {
    std::string id;
    std::string name;
    nlohmann::json input;  // an object
};
// Answers the ToolUseBlock whose id equals tool_use_id. is_error has three states, and testing the
// optional itself asks only whether it is set: a stored false still makes `if (block.is_error)`
// true. Use value_or(false) to read the flag.
struct ToolResultBlock {
    std::string tool_use_id;
    std::optional<nlohmann::json> content;
    std::optional<bool> is_error;
};
// server_tool_name maps these to the stream's spelling, so a new enumerator needs its text there
// too.
enum class ServerTool {
    Advisor,
    WebSearch,
    WebFetch,
    CodeExecution,
    BashCodeExecution,
    TextEditorCodeExecution,
    ToolSearchToolRegex,
    ToolSearchToolBm25,
};
/// "advisor", "web_search", ... as the stream names the tool.
std::string_view server_tool_name(ServerTool tool);
struct ServerToolUseBlock {
    std::string id;
    ServerTool name = ServerTool::Advisor;
    nlohmann::json input;
};
struct AdvisorToolResultBlock {
    std::string tool_use_id;
    nlohmann::json content;  // an object
};
using ContentBlock = std::variant<TextBlock, ThinkingBlock, ToolUseBlock, ToolResultBlock, ServerToolUseBlock,
                                  AdvisorToolResultBlock>;

// content is either plain text or a list of blocks, so check which alternative is held before
// reading it. A default-constructed message holds the empty string, not an empty list.
struct UserMessage {
    std::variant<std::string, std::vector<ContentBlock>> content;
    std::optional<std::string> uuid;
    std::optional<std::string> parent_tool_use_id;
    std::optional<nlohmann::json> tool_use_result;
};

enum class AssistantError { AuthenticationFailed, BillingError, RateLimit, InvalidRequest, ServerError, Unknown };

// error sits beside content rather than replacing it, so a reader that looks at the blocks alone
// does not see it.
struct AssistantMessage {
    std::string model;
    std::vector<ContentBlock> content;
    std::optional<AssistantError> error;
    std::optional<std::string> parent_tool_use_id;
    std::optional<nlohmann::json> usage;
    std::optional<std::string> id;
    std::optional<std::string> stop_reason;
    std::optional<std::string> session_id;
    std::optional<std::string> uuid;
};

struct HookMessage {
    std::string subtype;
    std::string hook_event;
    nlohmann::json data;
    std::optional<std::string> session_id;
    std::optional<std::string> uuid;
};

struct TaskUsage {
    std::int64_t total_tokens = 0;
    std::int64_t tool_uses = 0;
    std::int64_t duration_ms = 0;
};

struct TaskStartedMessage {
    std::string subtype;
    nlohmann::json data;
    std::string task_id, description, uuid, session_id;
    std::optional<std::string> tool_use_id, task_type;
};
struct TaskProgressMessage {
    std::string subtype;
    nlohmann::json data;
    TaskUsage usage;
    std::string task_id, description, uuid, session_id;
    std::optional<std::string> tool_use_id, last_tool_name;
};
enum class TaskNotificationStatus { Completed, Failed, Stopped };
// usage is optional here but a plain member in TaskProgressMessage, so test it before reading the
// counters; a missing usage is not the same as zero tokens.
struct TaskNotificationMessage {
    std::string subtype;
    nlohmann::json data;
    TaskNotificationStatus status = TaskNotificationStatus::Completed;
    std::optional<TaskUsage> usage;
    std::string task_id, output_file, summary, uuid, session_id;
    std::optional<std::string> tool_use_id;
};
// Separate from TaskNotificationStatus, and the numbers differ: Completed is 3 here and 0 there.
// Convert by name, never by cast.
enum class TaskStatus { Pending, Running, Paused, Completed, Failed, Killed };
struct TaskUpdatedMessage {
    std::string subtype;
    nlohmann::json data;
    std::optional<nlohmann::json> patch;
    std::optional<TaskStatus> status;
    std::string task_id;
    std::optional<std::string> session_id, uuid;
};
struct MirrorErrorMessage {
    std::string subtype;
    nlohmann::json data;
    std::optional<nlohmann::json> key;
    std::string error;
};
struct SystemMessage {
    std::string subtype;
    nlohmann::json data;
};

struct DeferredToolUse {
    std::string id;
    std::string name;
    nlohmann::json input;
};

// Optional members keep "not reported" apart from an empty or zero value: an unset total_cost_usd
// differs from 0.0, and unset permission_denials from an empty list. An optional JSON member can
// also be set and hold JSON null, so has_value() alone does not prove there is data.
struct ResultMessage {
    std::string subtype;
    std::int64_t duration_ms = 0;
    std::int64_t duration_api_ms = 0;
    bool is_error = false;
    std::int64_t num_turns = 0;
    std::string session_id;
    std::optional<DeferredToolUse> deferred_tool_use;
    std::optional<std::string> stop_reason;
    std::optional<double> total_cost_usd;
    std::optional<nlohmann::json> usage;
    std::optional<std::string> result;
    std::optional<nlohmann::json> structured_output;
    std::optional<nlohmann::json> model_usage;
    std::optional<std::vector<nlohmann::json>> permission_denials;
    std::optional<std::vector<std::string>> errors;
    std::optional<std::int64_t> api_error_status;
    std::optional<std::string> uuid;
};

struct StreamEventMessage {
    std::string uuid;
    std::string session_id;
    nlohmann::json event;
    std::optional<std::string> parent_tool_use_id;
};

enum class RateLimitStatus { Allowed, AllowedWarning, Rejected };
enum class RateLimitType { FiveHour, SevenDay, SevenDayOpus, SevenDaySonnet, Overage };

// status and overage_status share one enum but are separate values, so one can be Rejected while
// the other is Allowed.
struct RateLimitMessage {
    RateLimitStatus status = RateLimitStatus::Allowed;
    std::optional<RateLimitType> rate_limit_type;
    std::optional<RateLimitStatus> overage_status;
    std::optional<std::int64_t> resets_at;
    std::optional<std::int64_t> overage_resets_at;
    std::optional<double> utilization;
    std::optional<std::string> overage_disabled_reason;
    nlohmann::json raw_info;
    std::string uuid;
    std::string session_id;
};

using AgentStreamMessage =
    std::variant<UserMessage, AssistantMessage, HookMessage, TaskStartedMessage, TaskProgressMessage,
                 TaskNotificationMessage, TaskUpdatedMessage, MirrorErrorMessage, SystemMessage, ResultMessage,
                 StreamEventMessage, RateLimitMessage>;

// Carries its own copy of the line, so a caller can still pass on the raw JSON after a refusal.
struct MessageParseError {
    std::string message;
    nlohmann::json data;  // the whole line
};

/// A line whose type the parser does not know: not an error, the caller decides.
struct UnknownMessage {};

using MessageParse = std::variant<AgentStreamMessage, UnknownMessage, MessageParseError>;

// Check for all three outcomes before using the message. A default-constructed MessageParse is no
// neutral start value: the first alternative of both variants is taken, which gives a UserMessage
// with empty text.
MessageParse parse_agent_message(const nlohmann::json& line);

/// One content block of a message whose error texts start with `context`; none for a block type
/// the parser does not know.
std::variant<ContentBlock, UnknownMessage, MessageParseError> parse_content_block(const nlohmann::json& block,
                                                                                  std::string_view context);

}  // namespace plumewise::agents::sdk::dialects::claude
