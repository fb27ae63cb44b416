#pragma once

// Everything the built-in agent needs that does not change during a run.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/agents/runtime/config/host_tool_provider.hpp"
#include "plumewise/agents/runtime/persona/agent_persona.hpp"
#include "plumewise/foundation/platform/platform_dirs.hpp"

namespace plumewise::agents::runtime::config {

inline constexpr std::uint64_t kDefaultContextBudgetTokens = 12000;
inline constexpr std::uint32_t kDefaultMaxIterations = 10;
inline constexpr std::uint32_t kDefaultMaxSubagentDepth = 2;

struct AgentConfig {
    std::string model;
    std::string base_url;
    std::string api_key;
    std::filesystem::path workdir;
    std::vector<std::filesystem::path> allowed_roots;
    std::vector<std::filesystem::path> skills_dirs;
    /// AGENTS.md or CLAUDE.md of the working folder; read when the system prompt is built.
    std::optional<std::filesystem::path> instructions_file;
    std::optional<persona::AgentPersona> persona;
    std::map<std::string, persona::AgentPersona> personas;
    std::uint64_t context_budget_tokens = kDefaultContextBudgetTokens;
    std::shared_ptr<const HostToolProvider> host_tools;
    std::uint64_t request_timeout_secs = 60;  ///< one HTTP exchange with the chat endpoint
    std::uint64_t connect_timeout_secs = 10;
    std::uint32_t max_iterations = kDefaultMaxIterations;
    std::uint32_t max_subagent_depth = kDefaultMaxSubagentDepth;
    bool stream = false;
    bool harness_snapshot = false;

    /// The configuration of a run in `workdir` from the TARNEX_* variables; a variable that is
    /// unset or unusable gives its default. `stream` true and a `model` given win over the
    /// variables. Throws errors::WendloopError NoApiKey when no API key is set.
    static AgentConfig from_env(const foundation::platform::EnvironmentSnapshot& environment, const std::filesystem::path& workdir,
                                bool stream, const std::optional<std::string>& model);

    /// Takes the run's personas; the active one's model is used unless the run options name one.
    void apply_personas(persona::RunPersonas personas, const std::optional<std::string>& options_model);
};

/// An optional "+" and decimal digits only, within `max`; anything else gives none.
std::optional<std::uint64_t> parse_unsigned_setting(std::string_view text, std::uint64_t max);

}  // namespace plumewise::agents::runtime::config
