/*
 * Turns a Claude "system" line into the message type its subtype calls for: task start, progress,
 * notification and update, a mirror error, or a generic system message. Each result keeps the
 * whole line as raw data beside the typed fields. The readers differ in strictness: start,
 * progress and notification refuse a line that lacks a required member, while update and mirror
 * error fall back to empty values. Refusals are thrown through Members and are left to the caller
 * of read_system_message.
 */
#include "claude_members.hpp"

namespace plumewise::agents::sdk::dialects::claude {

namespace {

// This set differs from kTaskStatuses: "stopped" is valid only in a notification, "killed" only in
// an update.
constexpr std::array<std::pair<std::string_view, TaskNotificationStatus>, 3> kNotificationStatuses = {{
    {"completed", TaskNotificationStatus::Completed},
    {"failed", TaskNotificationStatus::Failed},
    {"stopped", TaskNotificationStatus::Stopped},
}};

constexpr std::array<std::pair<std::string_view, TaskStatus>, 6> kTaskStatuses = {{
    {"pending", TaskStatus::Pending},
    {"running", TaskStatus::Running},
    {"paused", TaskStatus::Paused},
    {"completed", TaskStatus::Completed},
    {"failed", TaskStatus::Failed},
    {"killed", TaskStatus::Killed},
}};

// All three counts must be present as integers, or the result is nullopt; total_tokens and
// tool_uses without duration_ms are not returned in part. The caller decides what that means:
// progress refuses the line, a notification just goes without usage.
std::optional<TaskUsage> task_usage(const nlohmann::json* value) {
    if (!value || !value->is_object()) return std::nullopt;
    // The context can be empty because only an optional reader is used, and that one does not
    // build an error text.
    const Members counts(*value, "");
    TaskUsage usage;
    for (auto [name, field] : {std::pair{"total_tokens", &TaskUsage::total_tokens},
                               std::pair{"tool_uses", &TaskUsage::tool_uses},
                               std::pair{"duration_ms", &TaskUsage::duration_ms}}) {
        std::optional<std::int64_t> count = counts.optional_integer(name);
        if (!count) return std::nullopt;
        // The pointer to member picks the field that belongs to the name, so one loop fills all
        // three.
        usage.*field = *count;
    }
    return usage;
}

// The members a started task and its progress notices share, in their order.
template <class Message>
void read_task(const Members& line, Message& m) {
    // The first missing member in this order is the one named in the refusal.
    m.task_id = line.required_string("task_id");
    m.description = line.required_string("description");
    m.uuid = line.required_string("uuid");
    m.session_id = line.required_string("session_id");
    m.tool_use_id = line.optional_string("tool_use_id");
}

TaskStartedMessage task_started(const Members& line, std::string subtype) {
    TaskStartedMessage m{.subtype = std::move(subtype), .data = line.object()};
    read_task(line, m);
    m.task_type = line.optional_string("task_type");
    return m;
}

TaskProgressMessage task_progress(const Members& line, std::string subtype) {
    TaskProgressMessage m{.subtype = std::move(subtype), .data = line.object()};
    const nlohmann::json* usage = member(line.object(), "usage");
    // Usage is checked before the shared members, so a line lacking both usage and task_id is
    // refused for usage. A missing usage and a malformed one get different texts.
    if (!usage) line.fail("usage");
    std::optional<TaskUsage> read = task_usage(usage);
    if (!read) line.fail("usage (invalid shape)");
    m.usage = *read;
    read_task(line, m);
    m.last_tool_name = line.optional_string("last_tool_name");
    return m;
}

// Does not use read_task, because a notification has no required description but needs output_file
// and summary instead.
TaskNotificationMessage task_notification(const Members& line, std::string subtype) {
    TaskNotificationMessage m{.subtype = std::move(subtype), .data = line.object()};
    const std::string status = line.required_string("status");
    std::optional<TaskNotificationStatus> known = enum_from_text(kNotificationStatuses, status);
    // An unknown status refuses the notification, whereas task_updated just leaves its status
    // empty.
    if (!known) line.fail("status (invalid '" + status + "')");
    m.status = *known;
    m.usage = task_usage(member(line.object(), "usage"));
    m.task_id = line.required_string("task_id");
    m.output_file = line.required_string("output_file");
    m.summary = line.required_string("summary");
    m.uuid = line.required_string("uuid");
    m.session_id = line.required_string("session_id");
    m.tool_use_id = line.optional_string("tool_use_id");
    return m;
}

TaskUpdatedMessage task_updated(const Members& line, std::string subtype) {
    TaskUpdatedMessage m{.subtype = std::move(subtype), .data = line.object()};
    const nlohmann::json* patch = member(line.object(), "patch");
    // A patch that is not an object is ignored, and the field keeps its default.
    if (patch && patch->is_object()) m.patch = *patch;
    if (std::optional<std::string> status = string_field(patch, "status")) m.status = enum_from_text(kTaskStatuses, *status);
    // No member is required in an update, so a missing task_id becomes an empty string and callers
    // must be ready for that.
    m.task_id = line.optional_string("task_id").value_or("");
    m.session_id = line.optional_string("session_id");
    m.uuid = line.optional_string("uuid");
    return m;
}

}  // namespace

AgentStreamMessage read_system_message(const Members& line, std::string subtype) {
    // The subtype is moved only inside a branch that returns, so the comparisons below still see
    // it whole.
    if (subtype == "task_started") return task_started(line, std::move(subtype));
    if (subtype == "task_progress") return task_progress(line, std::move(subtype));
    if (subtype == "task_notification") return task_notification(line, std::move(subtype));
    if (subtype == "task_updated") return task_updated(line, std::move(subtype));
    if (subtype == "mirror_error") {
        return MirrorErrorMessage{.subtype = std::move(subtype), .data = line.object(),
                                  .key = line.optional_value("key"),
                                  .error = line.optional_string("error").value_or("")};
    }
    // A subtype not handled above is still accepted, with its name and the raw line kept for the
    // caller.
    return SystemMessage{std::move(subtype), line.object()};
}

}  // namespace plumewise::agents::sdk::dialects::claude
