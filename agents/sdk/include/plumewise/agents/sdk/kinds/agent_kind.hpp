#pragma once

// The seven runnable agents: six programs launched as children and the built-in agent.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace plumewise::agents::sdk::kinds {

class AgentKind {
public:
    enum Value : std::uint8_t { Claude, Codex, Gemini, OpenCode, Cursor, Pi, Tarnex };

    constexpr AgentKind(Value value) : value_(value) {}

    /// The kind whose key equals `key` exactly; case matters.
    static std::optional<AgentKind> from_key(std::string_view key);

    /// "claude", "codex", "gemini", "opencode", "cursor", "pi" or "tarnex".
    std::string_view key() const;

    /// The program names that stand for the kind, in the order the probe tries them; none for
    /// the built-in agent, which runs in process.
    std::span<const std::string_view> program_names() const;

    constexpr Value value() const { return value_; }
    friend constexpr bool operator==(AgentKind, AgentKind) = default;

private:
    Value value_;
};

}  // namespace plumewise::agents::sdk::kinds
