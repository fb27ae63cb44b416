#pragma once

// The seven runnable agents: six programs launched as children and the built-in agent.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace plumewise::agents::sdk::kinds {

/// What a trial has to arrange for a kind; a key that names no kind has none of these.
struct KindTraits {
    /// The program refuses to run headless without a terminal on its standard input.
    bool needs_terminal = false;
    /// The kind can be kept from reading the user's own skills, not just the project's.
    bool isolates_user_scope = false;
    /// Every run saves a session, which a trial sends to a folder of its own.
    bool keeps_sessions = false;
    /// The user scope is isolated through a scratch CODEX_HOME.
    bool uses_codex_home = false;
    /// The stream's first line names the skills the agent found, which the isolation report records.
    bool lists_skills_at_start = false;
};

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

    const KindTraits& traits() const;

    /// The traits of the kind whose key is `key`, or none at all for an unknown key.
    static KindTraits traits_of(std::string_view key);

    constexpr Value value() const { return value_; }
    friend constexpr bool operator==(AgentKind, AgentKind) = default;

private:
    Value value_;
};

}  // namespace plumewise::agents::sdk::kinds
