#pragma once

// A persona shapes one run of the built-in agent: a role text before the system prompt, a model,
// and a narrower set of tools.

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace plumewise::agents::runtime::persona {

struct AgentPersona {
    std::string name;
    std::string description;
    std::string prompt;  ///< placed first in the system prompt when not empty
    std::optional<std::vector<std::string>> tools;  ///< allowlist
    std::optional<std::vector<std::string>> disallowed_tools;  ///< denylist, applied after the allowlist
    std::optional<std::string> model;  ///< used when the run options name no model

    /// An object with these keys (unknown keys ignored, null optional values absent) or an array
    /// of the values in field order. Throws foundation::json::JsonReadError.
    static AgentPersona deserialize(const nlohmann::json& value);
    /// As deserialize, from JSON text read strictly: a key given twice is refused.
    static AgentPersona parse(std::string_view text);

    friend bool operator==(const AgentPersona&, const AgentPersona&) = default;
};

/// The personas of one run. A value that does not read is left out with a warning (also logged);
/// the run goes on without it.
struct RunPersonas {
    std::optional<AgentPersona> active;
    std::map<std::string, AgentPersona> named;
    std::vector<std::string> warnings;
};

/// Reads the run's active persona and its named agents, each given as a JSON value or as JSON text.
class RunPersonasReader {
public:
    void read_active(const nlohmann::json& value);
    void read_active(std::string_view text);
    void read_named(const std::string& key, const nlohmann::json& value);
    void read_named(const std::string& key, std::string_view text);

    RunPersonas take() { return std::move(personas_); }

private:
    template <class Source>
    std::optional<AgentPersona> read(const Source& source, const std::string& warning_prefix);

    RunPersonas personas_;
};

/// The model of a run: the options' model, else the persona's.
std::optional<std::string> persona_run_model(const std::optional<std::string>& options_model,
                                             const std::optional<AgentPersona>& persona);

/// Keeps `tool` when the allowlist names it; records it in `removed` otherwise.
bool persona_allowlist_keeps(const std::vector<std::string>& allowlist, std::vector<std::string>& removed,
                             std::string_view tool);
/// Keeps `tool` unless the denylist names it; records and logs it otherwise.
bool apply_persona_tool_policy(const std::vector<std::string>& denylist, std::vector<std::string>& removed,
                               std::string_view tool);

/// Removes the tools the persona does not allow, the allowlist first, then the denylist; the
/// order of the rest is kept. Returns the removed names, the allowlist's first, each in tool order.
template <class Tool, class NameOf>
std::vector<std::string> apply_tool_policy(const AgentPersona& persona, std::vector<Tool>& tools, NameOf name_of) {
    std::vector<std::string> removed;
    if (persona.tools) {
        std::erase_if(tools, [&](const Tool& tool) { return !persona_allowlist_keeps(*persona.tools, removed, name_of(tool)); });
    }
    if (persona.disallowed_tools) {
        std::erase_if(tools, [&](const Tool& tool) {
            return !apply_persona_tool_policy(*persona.disallowed_tools, removed, name_of(tool));
        });
    }
    return removed;
}

}  // namespace plumewise::agents::runtime::persona
