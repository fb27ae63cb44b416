/*
 * Reads agent personas from JSON and applies their tool lists and model choice to a run.
 * RunPersonasReader turns a persona that fails to parse into a warning, both logged and kept in
 * personas_, so one bad entry does not stop the others. The allowlist and denylist functions judge
 * one tool per call and append each rejected name to the caller's removed list.
 */
#include "plumewise/agents/runtime/persona/agent_persona.hpp"

#include "plumewise/core/logging/logging.hpp"
#include "plumewise/foundation/json/json_record.hpp"

namespace plumewise::agents::runtime::persona {

namespace {

namespace json_input = foundation::json;

constexpr std::string_view kLogTarget = "plumewise_agents::persona";

bool names(const std::vector<std::string>& list, std::string_view tool) {
    return std::find(list.begin(), list.end(), tool) != list.end();
}

// This overload pair lets the read template below take either a parsed value or raw text.
AgentPersona read_value(const nlohmann::json& value) { return AgentPersona::deserialize(value); }
AgentPersona read_value(std::string_view text) { return AgentPersona::parse(text); }

}  // namespace

AgentPersona AgentPersona::deserialize(const nlohmann::json& value) {
    AgentPersona persona;
    json_input::RecordReader record(value, "struct AgentPersona");
    record.required("name", persona.name);
    record.required("description", persona.description);
    record.required("prompt", persona.prompt);
    record.optional("tools", persona.tools);
    record.optional("disallowed_tools", persona.disallowed_tools);
    record.optional("model", persona.model);
    record.read();
    return persona;
}

AgentPersona AgentPersona::parse(std::string_view text) { return deserialize(json_input::parse_strict(text)); }

// Only JsonReadError becomes a warning with an empty result; other exceptions reach the caller.
template <class Source>
std::optional<AgentPersona> RunPersonasReader::read(const Source& source, const std::string& warning_prefix) {
    try {
        return read_value(source);
    } catch (const json_input::JsonReadError& error) {
        std::string warning = warning_prefix + error.what();
        core::logging::warn(kLogTarget, warning);
        personas_.warnings.push_back(std::move(warning));
        return std::nullopt;
    }
}

// A failed read stores an empty optional, so it also clears a persona set by an earlier call.
void RunPersonasReader::read_active(const nlohmann::json& value) {
    personas_.active = read(value, "failed to deserialize session persona: ");
}
void RunPersonasReader::read_active(std::string_view text) {
    personas_.active = read(text, "failed to deserialize session persona: ");
}

// A failed read leaves the map alone, while a repeated key replaces the earlier persona.
void RunPersonasReader::read_named(const std::string& key, const nlohmann::json& value) {
    if (auto persona = read(value, "failed to deserialize session agent '" + key + "': ")) {
        personas_.named.insert_or_assign(key, std::move(*persona));
    }
}
void RunPersonasReader::read_named(const std::string& key, std::string_view text) {
    if (auto persona = read(text, "failed to deserialize session agent '" + key + "': ")) {
        personas_.named.insert_or_assign(key, std::move(*persona));
    }
}

std::optional<std::string> persona_run_model(const std::optional<std::string>& options_model,
                                             const std::optional<AgentPersona>& persona) {
    // A model in the options beats the persona's; with neither set the result is empty.
    if (options_model || !persona) return options_model;
    return persona->model;
}

// An empty allowlist keeps no tool, so a caller without a list must not call this.
bool persona_allowlist_keeps(const std::vector<std::string>& allowlist, std::vector<std::string>& removed,
                             std::string_view tool) {
    if (names(allowlist, tool)) return true;
    removed.emplace_back(tool);
    return false;
}

// The reverse of the allowlist: a listed name is rejected, and an empty list keeps every tool.
bool apply_persona_tool_policy(const std::vector<std::string>& denylist, std::vector<std::string>& removed,
                               std::string_view tool) {
    if (!names(denylist, tool)) return true;
    core::logging::debug(kLogTarget, "persona denylist removed tool tool={}", tool);
    removed.emplace_back(tool);
    return false;
}

}  // namespace plumewise::agents::runtime::persona
