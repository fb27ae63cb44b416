/*
 * Parses one JSON line of Claude's stream into a typed message, an UnknownMessage or a
 * MessageParseError. read_message picks a reader by "type", and the reader pulls required and
 * optional members through Members. A problem deep inside a reader is thrown as a Refusal and
 * caught in parse_agent_message, the one place that turns it into an error value. Content blocks
 * and system messages are passed on to their own readers, which throw the same Refusal. When
 * several members are bad, the first one read gives the error text, so the order of the reads is
 * visible to callers.
 */
#include "claude_members.hpp"

namespace plumewise::agents::sdk::dialects::claude {

namespace {

constexpr std::array<std::pair<std::string_view, AssistantError>, 6> kAssistantErrors = {{
    {"authentication_failed", AssistantError::AuthenticationFailed},
    {"billing_error", AssistantError::BillingError},
    {"rate_limit", AssistantError::RateLimit},
    {"invalid_request", AssistantError::InvalidRequest},
    {"server_error", AssistantError::ServerError},
    {"unknown", AssistantError::Unknown},
}};

constexpr std::array<std::pair<std::string_view, RateLimitStatus>, 3> kRateLimitStatuses = {{
    {"allowed", RateLimitStatus::Allowed},
    {"allowed_warning", RateLimitStatus::AllowedWarning},
    {"rejected", RateLimitStatus::Rejected},
}};

constexpr std::array<std::pair<std::string_view, RateLimitType>, 5> kRateLimitTypes = {{
    {"five_hour", RateLimitType::FiveHour},
    {"seven_day", RateLimitType::SevenDay},
    {"seven_day_opus", RateLimitType::SevenDayOpus},
    {"seven_day_sonnet", RateLimitType::SevenDaySonnet},
    {"overage", RateLimitType::Overage},
}};

// Returns the nested "message" object by reference into the line, or refuses the line if it is
// missing or not an object.
const nlohmann::json& message_object(const Members& line) {
    const nlohmann::json* message = member(line.object(), "message");
    if (!message || !message->is_object()) line.fail("message");
    return *message;
}

// Content may come in three forms: a string is kept as text, an array becomes typed blocks, and
// other JSON is kept as its compact text. Only missing content is refused.
UserMessage read_user(const Members& line) {
    const nlohmann::json& message = message_object(line);
    const nlohmann::json* content = member(message, "content");
    if (!content) line.fail("content");
    UserMessage user;
    if (content->is_string()) user.content = content->get<std::string>();
    else if (content->is_array()) user.content = read_content_blocks(*content, line.context());
    else user.content = compact_json(*content);
    user.uuid = line.optional_string("uuid");
    user.parent_tool_use_id = line.optional_string("parent_tool_use_id");
    user.tool_use_result = line.optional_value("tool_use_result");
    return user;
}

AssistantMessage read_assistant(const Members& line) {
    // The inner object is read with the context of the outer line, so errors name the message type
    // either way. Below, model, usage, id and stop_reason come from the inner object; error,
    // session_id, uuid and parent_tool_use_id come from the line itself.
    const Members message(message_object(line), line.context());
    AssistantMessage assistant{.model = message.required_string("model")};
    const nlohmann::json* content = member(message.object(), "content");
    // Unlike a user message, an assistant message must carry an array; a plain string is refused.
    if (!content || !content->is_array()) line.fail("content");
    assistant.content = read_content_blocks(*content, line.context());
    // An error text outside the table leaves the field empty instead of refusing the message, so a
    // new error name does not cost the caller the content.
    if (std::optional<std::string> error = line.optional_string("error"))
        assistant.error = enum_from_text(kAssistantErrors, *error);
    assistant.parent_tool_use_id = line.optional_string("parent_tool_use_id");
    assistant.usage = message.optional_value("usage");
    assistant.id = message.optional_string("id");
    assistant.stop_reason = message.optional_string("stop_reason");
    assistant.session_id = line.optional_string("session_id");
    assistant.uuid = line.optional_string("uuid");
    return assistant;
}

std::optional<DeferredToolUse> read_deferred_tool_use(const Members& line) {
    const nlohmann::json* deferred = member(line.object(), "deferred_tool_use");
    // Missing and null both mean that no tool use was deferred. Once a value is there it must be a
    // complete object, or the whole result is refused.
    if (!deferred || deferred->is_null()) return std::nullopt;
    if (!deferred->is_object()) line.fail("deferred_tool_use");
    const Members use(*deferred, line.context());
    DeferredToolUse read{.id = use.required_string("id")};
    read.name = use.required_string("name");
    read.input = use.required_object("input");
    return read;
}

std::optional<std::vector<std::string>> read_errors(const Members& line) {
    const nlohmann::json* errors = member(line.object(), "errors");
    // A value that is not an array is ignored as if absent, but one non-string entry inside an
    // array refuses the whole message. ["a", "b"] gives two texts, ["a", 1] a refusal, and an
    // empty array an empty list, not nullopt.
    if (!errors || !errors->is_array()) return std::nullopt;
    std::vector<std::string> texts;
    for (const nlohmann::json& entry : *errors) {
        if (!entry.is_string()) line.fail("errors (non-string entry)");
        texts.push_back(entry.get<std::string>());
    }
    return texts;
}

// The members up to session_id are required and are checked in this order. Of those that follow,
// only a malformed deferred_tool_use or errors list can still refuse the line; the others are left
// empty when their type does not fit.
ResultMessage read_result(const Members& line) {
    ResultMessage result{.subtype = line.required_string("subtype")};
    result.duration_ms = line.required_integer("duration_ms");
    result.duration_api_ms = line.required_integer("duration_api_ms");
    result.is_error = line.required_bool("is_error");
    result.num_turns = line.required_integer("num_turns");
    result.session_id = line.required_string("session_id");
    result.deferred_tool_use = read_deferred_tool_use(line);
    result.stop_reason = line.optional_string("stop_reason");
    result.total_cost_usd = line.optional_number("total_cost_usd");
    result.usage = line.optional_value("usage");
    result.result = line.optional_string("result");
    result.structured_output = line.optional_value("structured_output");
    result.model_usage = line.optional_value("modelUsage");
    // The entries are copied as raw JSON without checking their shape; anything but an array
    // leaves the field at its default.
    if (const nlohmann::json* denials = member(line.object(), "permission_denials"); denials && denials->is_array())
        result.permission_denials = denials->get<std::vector<nlohmann::json>>();
    result.errors = read_errors(line);
    result.api_error_status = line.optional_integer("api_error_status");
    result.uuid = line.optional_string("uuid");
    return result;
}

StreamEventMessage read_stream_event(const Members& line) {
    StreamEventMessage event{.uuid = line.required_string("uuid")};
    event.session_id = line.required_string("session_id");
    const nlohmann::json* payload = member(line.object(), "event");
    if (!payload) line.fail("event");
    // The payload is kept as raw JSON of whatever type, so only its presence is checked.
    event.event = *payload;
    event.parent_tool_use_id = line.optional_string("parent_tool_use_id");
    return event;
}

RateLimitMessage read_rate_limit(const Members& line) {
    const nlohmann::json* info = member(line.object(), "rate_limit_info");
    if (!info || !info->is_object()) line.fail("rate_limit_info");
    // The limit details are read from the nested object, while uuid and session_id further down
    // come from the line.
    const Members fields(*info, line.context());
    const std::string status = fields.required_string("status");
    RateLimitMessage limit;
    std::optional<RateLimitStatus> known = enum_from_text(kRateLimitStatuses, status);
    // The main status must be known, because the message makes no sense without it. An unknown
    // rateLimitType or overageStatus only leaves its field empty.
    if (!known) line.fail("status (invalid '" + status + "')");
    limit.status = *known;
    if (std::optional<std::string> type = fields.optional_string("rateLimitType"))
        limit.rate_limit_type = enum_from_text(kRateLimitTypes, *type);
    if (std::optional<std::string> overage = fields.optional_string("overageStatus"))
        limit.overage_status = enum_from_text(kRateLimitStatuses, *overage);
    limit.resets_at = fields.optional_integer("resetsAt");
    limit.overage_resets_at = fields.optional_integer("overageResetsAt");
    limit.utilization = fields.optional_number("utilization");
    limit.overage_disabled_reason = fields.optional_string("overageDisabledReason");
    // The complete object is kept too, so values that did not map to a typed field can still be
    // read from it.
    limit.raw_info = *info;
    limit.uuid = line.required_string("uuid");
    limit.session_id = line.required_string("session_id");
    return limit;
}

HookMessage read_hook(const nlohmann::json& line, std::string subtype) {
    std::string event;
    // The names are tried in this order and the first that holds a string wins, so hook_event
    // beats hook_name when both are present. With none of them the event stays empty and the
    // message is still accepted.
    for (std::string_view name : {"hook_event", "hook_name", "hook_event_name"}) {
        if (std::optional<std::string> found = string_field(line, name)) {
            event = std::move(*found);
            break;
        }
    }
    return HookMessage{std::move(subtype), std::move(event), line, string_field(line, "session_id"),
                       string_field(line, "uuid")};
}

std::string context_of(std::string_view type) { return "Missing required field in " + std::string(type) + " message"; }

std::optional<AgentStreamMessage> read_message(const nlohmann::json& line) {
    const std::optional<std::string> subtype = string_field(line, "subtype");
    // Hook lines must be caught before the general "system" branch, which would otherwise turn
    // them into a plain SystemMessage. They are read without Members because none of their fields
    // is required.
    if (field_is(line, "type", "system") && (subtype == "hook_started" || subtype == "hook_response"))
        return read_hook(line, *subtype);
    const std::optional<std::string> type = string_field(line, "type");
    if (!type) throw Refusal{"Message missing 'type' field"};
    // Members keeps only a view of this text, so the string needs a name and must live until the
    // reader returns. A result line without duration_ms ends up as "Missing required field in
    // result message: duration_ms".
    const std::string context = context_of(*type);
    const Members members(line, context);
    if (*type == "user") return read_user(members);
    if (*type == "assistant") return read_assistant(members);
    if (*type == "system") return read_system_message(members, members.required_string("subtype"));
    if (*type == "result") return read_result(members);
    if (*type == "stream_event") return read_stream_event(members);
    if (*type == "rate_limit_event") return read_rate_limit(members);
    // A type not listed above is not an error; the caller turns nullopt into UnknownMessage.
    return std::nullopt;
}

}  // namespace

MessageParse parse_agent_message(const nlohmann::json& line) {
    // Lines that are not objects are turned away before any member is looked up. An array, for
    // example, gives "Invalid message data type (expected dict, got array)".
    if (!line.is_object()) {
        return MessageParseError{"Invalid message data type (expected dict, got " + std::string(json_type_name(line)) + ")",
                                 line};
    }
    try {
        if (std::optional<AgentStreamMessage> message = read_message(line)) return std::move(*message);
        return UnknownMessage{};
    } catch (const Refusal& refusal) {
        return MessageParseError{refusal.message, line};
    }
}

}  // namespace plumewise::agents::sdk::dialects::claude
