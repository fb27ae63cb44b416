#pragma once

// The coding agents the program knows, by key, and where each keeps its artifacts in a project.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace plumewise::agents::sdk::catalog {

/// One row of the deploy catalog. Folders are project-relative, with forward slashes.
struct AgentTableEntry {
    std::string key;
    std::string display_name;
    std::string commands_dir;
    std::string args_placeholder;
    std::optional<std::string> skills_dir;
    std::optional<std::string> agents_dir;
    std::optional<std::string> scripts_dir;
    std::optional<std::string> context_file;
    std::optional<std::string> homepage;
    std::uint8_t flags = 0;
};

/// The keys of the catalog in its order.
std::span<const std::string_view> agent_keys();

/// A copy of the row whose key equals `key` exactly (keys are case-sensitive).
std::optional<AgentTableEntry> lookup_agent_entry(std::string_view key);

/// The kinds of artifact a catalog row places, each with its own folder column.
enum class ArtifactKind { Command, Skill, Subagent, InstructionFile };

/// "command", "skill", "subagent", "instruction file".
std::string_view display_word(ArtifactKind kind);

/// A failure of the catalog operations; `what()` is its display text.
class SkillDeployError : public std::runtime_error {
public:
    /// InvalidSkillName: a name that is no skill identifier, refused before any path is built from it.
    enum class Kind { AgentNotFound, Unsupported, Filesystem, InvalidSkillName };

    static SkillDeployError agent_not_found(std::string_view key);
    static SkillDeployError unsupported(std::string_view key, ArtifactKind kind);
    /// `error`: the system's text.
    static SkillDeployError filesystem(std::string_view error);
    static SkillDeployError invalid_skill_name(std::string_view name, std::string_view reason);

    Kind kind() const noexcept { return kind_; }

private:
    SkillDeployError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind_;
};

/// Throws SkillDeployError AgentNotFound unless a catalog row has `key`.
void check_agent_key(std::string_view key);

}  // namespace plumewise::agents::sdk::catalog
