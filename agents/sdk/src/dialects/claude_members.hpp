#pragma once

// Reading the members of one Claude stream message, with the refusal texts the parser gives.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/agents/sdk/dialects/claude_message.hpp"
#include "plumewise/agents/sdk/dialects/json_fields.hpp"

namespace plumewise::agents::sdk::dialects::claude {

/// Thrown inside the parser only; parse_agent_message turns it into a MessageParseError.
struct Refusal {
    std::string message;
};

/// "null", "bool", "number", "string", "array" or "object".
std::string_view json_type_name(const nlohmann::json& value);

class Members {
public:
    Members(const nlohmann::json& object, std::string_view context) : object_(object), context_(context) {}

    const nlohmann::json& object() const { return object_; }
    std::string_view context() const { return context_; }
    /// Throws the context, ": " and `detail`.
    [[noreturn]] void fail(std::string_view detail) const;

    std::string required_string(std::string_view name) const;
    /// Missing or null fails with the name alone.
    const nlohmann::json& required_object(std::string_view name) const;
    /// A signed 64-bit integer; a float does not count.
    std::int64_t required_integer(std::string_view name) const;
    bool required_bool(std::string_view name) const;

    std::optional<std::string> optional_string(std::string_view name) const;
    std::optional<std::int64_t> optional_integer(std::string_view name) const;
    std::optional<double> optional_number(std::string_view name) const;
    /// The member unless missing or null.
    std::optional<nlohmann::json> optional_value(std::string_view name) const;

private:
    const nlohmann::json& object_;
    std::string_view context_;
};

/// The value named `text` in `names`.
template <class Enum, std::size_t N>
std::optional<Enum> enum_from_text(const std::array<std::pair<std::string_view, Enum>, N>& names, std::string_view text) {
    for (const auto& [name, value] : names) {
        if (name == text) return value;
    }
    return std::nullopt;
}

/// The blocks of a content array, unknown block types skipped.
std::vector<ContentBlock> read_content_blocks(const nlohmann::json& array, std::string_view context);

/// The system line's own variant; `subtype` was read already.
AgentStreamMessage read_system_message(const Members& line, std::string subtype);

}  // namespace plumewise::agents::sdk::dialects::claude
