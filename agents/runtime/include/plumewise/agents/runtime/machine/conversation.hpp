#pragma once

// The conversation the core holds: what the session store saves and what every request is
// built from.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plumewise::agents::runtime::machine {

enum class Role { User, Assistant, Tool };

/// "User", "Assistant" or "Tool".
std::string_view role_name(Role role);

struct ToolCall {
    std::string id;
    std::string name;
    std::string arguments;  ///< the raw JSON text the model produced

    friend bool operator==(const ToolCall&, const ToolCall&) = default;
};

struct ToolResultRecord {
    std::string call_id;
    std::string content;
    bool is_error = false;

    friend bool operator==(const ToolResultRecord&, const ToolResultRecord&) = default;
};

/// One message. A Tool message carries every result of one round of calls, in call order, and
/// empty content.
struct ConversationMessage {
    std::string content;
    std::optional<std::vector<ToolCall>> tool_calls;
    std::optional<std::vector<ToolResultRecord>> tool_results;
    Role role = Role::User;

    friend bool operator==(const ConversationMessage&, const ConversationMessage&) = default;
};

using Conversation = std::vector<ConversationMessage>;

}  // namespace plumewise::agents::runtime::machine
