#include "plumewise/agents/sdk/kinds/agent_kind.hpp"

#include <array>

namespace plumewise::agents::sdk::kinds {

namespace {

struct KindRow {
    std::string_view key;
    std::span<const std::string_view> programs;
};

constexpr std::array<std::string_view, 1> kClaude = {"claude"};
constexpr std::array<std::string_view, 1> kCodex = {"codex"};
constexpr std::array<std::string_view, 1> kGemini = {"gemini"};
constexpr std::array<std::string_view, 2> kOpenCode = {"opencode", "opencode-desktop"};
constexpr std::array<std::string_view, 2> kCursor = {"cursor-agent", "agent"};
constexpr std::array<std::string_view, 1> kPi = {"pi"};

// Indexed by AgentKind::Value.
constexpr std::array<KindRow, 7> kKinds = {{
    {"claude", kClaude},
    {"codex", kCodex},
    {"gemini", kGemini},
    {"opencode", kOpenCode},
    {"cursor", kCursor},
    {"pi", kPi},
    {"tarnex", {}},
}};

}  // namespace

std::optional<AgentKind> AgentKind::from_key(std::string_view key) {
    for (std::size_t i = 0; i < kKinds.size(); ++i) {
        if (kKinds[i].key == key) return AgentKind(static_cast<Value>(i));
    }
    return std::nullopt;
}

std::string_view AgentKind::key() const { return kKinds.at(value_).key; }

std::span<const std::string_view> AgentKind::program_names() const { return kKinds.at(value_).programs; }

}  // namespace plumewise::agents::sdk::kinds
