/*
 * Maps agent keys to kinds, and kinds to their program names and traits. A kind is just an index
 * into one constant table: from_key turns a key into a position, and the accessors read the row
 * back.
 */
#include "plumewise/agents/sdk/kinds/agent_kind.hpp"

#include <array>

namespace plumewise::agents::sdk::kinds {

namespace {

struct KindRow {
    std::string_view key;
    // Views a separate static array, so the row does not own its names.
    std::span<const std::string_view> programs;
    KindTraits traits;
};

constexpr std::array<std::string_view, 1> kClaude = {"claude"};
constexpr std::array<std::string_view, 1> kCodex = {"codex"};
constexpr std::array<std::string_view, 1> kGemini = {"gemini"};
constexpr std::array<std::string_view, 2> kOpenCode = {"opencode", "opencode-desktop"};
// Program names may differ from the key: `cursor` is the key, and neither of these names is found
// by from_key.
constexpr std::array<std::string_view, 2> kCursor = {"cursor-agent", "agent"};
constexpr std::array<std::string_view, 1> kPi = {"pi"};

// Indexed by AgentKind::Value.
constexpr std::array<KindRow, 7> kKinds = {{
    {"claude", kClaude, {.needs_terminal = true, .isolates_user_scope = true, .lists_skills_at_start = true}},
    {"codex", kCodex, {.needs_terminal = true, .isolates_user_scope = true, .uses_codex_home = true}},
    {"gemini", kGemini, {}},
    {"opencode", kOpenCode, {}},
    {"cursor", kCursor, {}},
    {"pi", kPi, {.needs_terminal = true, .isolates_user_scope = true}},
    {"tarnex", {}, {.isolates_user_scope = true, .keeps_sessions = true}},
}};

}  // namespace

std::optional<AgentKind> AgentKind::from_key(std::string_view key) {
    for (std::size_t i = 0; i < kKinds.size(); ++i) {
        // The position becomes the value, so `gemini` in row 2 gives 2; reordering rows without
        // the enum would swap traits between agents.
        if (kKinds[i].key == key) return AgentKind(static_cast<Value>(i));
    }
    return std::nullopt;
}

std::string_view AgentKind::key() const { return kKinds.at(value_).key; }

std::span<const std::string_view> AgentKind::program_names() const { return kKinds.at(value_).programs; }

const KindTraits& AgentKind::traits() const { return kKinds.at(value_).traits; }

// An unknown key yields default traits rather than an error.
KindTraits AgentKind::traits_of(std::string_view key) {
    const std::optional<AgentKind> kind = from_key(key);
    return kind ? kind->traits() : KindTraits{};
}

}  // namespace plumewise::agents::sdk::kinds
