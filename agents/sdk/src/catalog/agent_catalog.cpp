/*
 * Answers questions about the supported agents from one table fixed at compile time. The key list
 * is derived from that table, and a lookup copies the matching row into an entry that owns its
 * strings, turning empty cells into absent values. The key check is built on the same lookup, so a
 * key is valid exactly when it has a row. The remaining functions word the deployment errors that
 * such checks raise.
 */
#include "plumewise/agents/sdk/catalog/agent_catalog.hpp"

#include <array>

namespace plumewise::agents::sdk::catalog {

namespace {

// Rows are filled by position, so a field added or moved here shifts the cells of the whole table.
// The views point at string literals, which live as long as the program.
struct CatalogRow {
    std::string_view key;
    std::string_view display_name;
    std::string_view commands_dir;
    std::string_view args_placeholder;
    std::string_view skills_dir;  ///< empty: absent
    std::string_view agents_dir;
    std::string_view scripts_dir;
    std::string_view context_file;
    std::uint8_t flags = 0;
};

// An empty view marks a cell the agent has no value for; optional_text later turns it into
// nullopt.
constexpr std::string_view kNone;

// Row order is the order agent_keys() reports. The size must match the rows: one too many does not
// compile, while one too few leaves a blank row whose empty key would be listed and could be
// looked up. Rows that leave out the last cell get flags 0.
constexpr std::array<CatalogRow, 19> kCatalog{{
    {"claude", "Claude Code", ".claude/commands", "$ARGUMENTS", ".claude/skills", ".claude/agents", kNone, "CLAUDE.md"},
    {"gemini", "Google Gemini", ".gemini/commands", "{{args}}", ".gemini/skills", ".gemini/agents", kNone, "GEMINI.md"},
    {"copilot", "GitHub Copilot", ".github/agents", "$ARGUMENTS", kNone, ".github/agents", kNone, kNone, 2},
    {"cursor", "Cursor", ".cursor/commands", "$ARGUMENTS", ".cursor/skills", ".cursor/agents", kNone, "AGENTS.md"},
    {"qwen", "Qwen Code", ".qwen/commands", "{{args}}", kNone, kNone, kNone, "AGENTS.md"},
    {"ostrel", "Ostrel", ".ostrel/commands", "$ARGUMENTS", ".ostrel/skills", ".ostrel/agents", ".ostrel/scripts",
     "AGENTS.md"},
    {"opencode", "opencode", ".opencode/commands", "$ARGUMENTS", kNone, kNone, kNone, "AGENTS.md"},
    {"codex", "Codex CLI", ".codex/prompts", "$ARGUMENTS", ".codex/skills", kNone, kNone, "AGENTS.md"},
    {"pi", "Pi", ".pi/prompts", "$ARGUMENTS", ".pi/skills", kNone, kNone, "AGENTS.md"},
    {"windsurf", "Windsurf", ".windsurf/workflows", "$ARGUMENTS", ".windsurf/skills", kNone, kNone, "AGENTS.md"},
    {"kilocode", "Kilo Code", ".kilocode/workflows", "$ARGUMENTS", ".kilocode/skills", kNone, kNone, "AGENTS.md"},
    {"auggie", "Auggie CLI", ".augment/commands", "$ARGUMENTS", ".augment/skills", ".augment/agents", kNone,
     "AGENTS.md"},
    {"roo", "Roo Code", ".roo/commands", "$ARGUMENTS", ".roo/skills", kNone, kNone, "AGENTS.md"},
    {"codebuddy", "CodeBuddy CLI", ".codebuddy/commands", "$ARGUMENTS", kNone, kNone, kNone, "AGENTS.md"},
    {"qoder", "Qoder CLI", ".qoder/commands", "$ARGUMENTS", kNone, ".qoder/agents", kNone, "AGENTS.md"},
    {"amp", "Amp", ".agents/commands", "$ARGUMENTS", kNone, kNone, kNone, "AGENTS.md"},
    {"shai", "SHAI", ".shai/commands", "$ARGUMENTS", kNone, kNone, kNone, "AGENTS.md"},
    {"q", "Amazon Q Developer", ".amazonq/prompts", "$ARGUMENTS", kNone, kNone, kNone, "AGENTS.md"},
    {"bob", "IBM Bob", ".bob/commands", "$ARGUMENTS", kNone, kNone, kNone, "AGENTS.md"},
}};

// Built from the rows at compile time, so the list cannot drift from the table: keys[0] is
// "claude" and keys[18] is "bob".
constexpr auto kAgentKeys = [] {
    std::array<std::string_view, kCatalog.size()> keys{};
    for (std::size_t i = 0; i < kCatalog.size(); ++i) keys[i] = kCatalog[i].key;
    return keys;
}();

std::optional<std::string> optional_text(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

}  // namespace

// The span refers to a constant with static storage, so callers may keep it.
std::span<const std::string_view> agent_keys() { return kAgentKeys; }

// Compares whole keys, case included, so "q" finds its own row and not "qwen", while "Claude"
// finds nothing. For "qwen" the skills, agents and scripts folders come back as nullopt and the
// context file as "AGENTS.md".
std::optional<AgentTableEntry> lookup_agent_entry(std::string_view key) {
    for (const CatalogRow& row : kCatalog) {
        if (row.key != key) continue;
        // The table has no homepage column, so that field is nullopt for every agent.
        return AgentTableEntry{.key = std::string(row.key),
                               .display_name = std::string(row.display_name),
                               .commands_dir = std::string(row.commands_dir),
                               .args_placeholder = std::string(row.args_placeholder),
                               .skills_dir = optional_text(row.skills_dir),
                               .agents_dir = optional_text(row.agents_dir),
                               .scripts_dir = optional_text(row.scripts_dir),
                               .context_file = optional_text(row.context_file),
                               .homepage = std::nullopt,
                               .flags = row.flags};
    }
    return std::nullopt;
}

// The switch has no default, which lets the compiler warn when an enumerator is added without a
// word here.
std::string_view display_word(ArtifactKind kind) {
    switch (kind) {
        case ArtifactKind::Command: return "command";
        case ArtifactKind::Skill: return "skill";
        case ArtifactKind::Subagent: return "subagent";
        case ArtifactKind::InstructionFile: return "instruction file";
    }
    // Reached only by a value outside the listed enumerators; it keeps the function from ending
    // without a return.
    return "artifact";
}

SkillDeployError SkillDeployError::agent_not_found(std::string_view key) {
    return {Kind::AgentNotFound, "Agent not found: " + std::string(key)};
}

// Key "amp" with ArtifactKind::Skill reads: Agent 'amp' does not support 'skill'.
SkillDeployError SkillDeployError::unsupported(std::string_view key, ArtifactKind kind) {
    return {Kind::Unsupported,
            "Agent '" + std::string(key) + "' does not support '" + std::string(display_word(kind)) + "'"};
}

SkillDeployError SkillDeployError::filesystem(std::string_view error) {
    return {Kind::Filesystem, "Filesystem error: " + std::string(error)};
}

SkillDeployError SkillDeployError::invalid_skill_name(std::string_view name, std::string_view reason) {
    return {Kind::InvalidSkillName, "Invalid skill name '" + std::string(name) + "': " + std::string(reason)};
}

// Returns silently for a known key and discards the entry it looked up; an empty key throws, since
// no row has one.
void check_agent_key(std::string_view key) {
    if (!lookup_agent_entry(key)) throw SkillDeployError::agent_not_found(key);
}

}  // namespace plumewise::agents::sdk::catalog
