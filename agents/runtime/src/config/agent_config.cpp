/*
 * Puts together an agent's settings from a snapshot of environment variables, the working
 * directory and the caller's own choices. Explicit arguments come before variables, and variables
 * before built-in defaults. A number that cannot be read falls back quietly, whereas a failed API
 * key lookup ends the whole construction with an exception. Personas are applied in a separate
 * step afterwards and may replace the model chosen here.
 */
#include "plumewise/agents/runtime/config/agent_config.hpp"

#include <limits>
#include <system_error>

#include "plumewise/agents/runtime/chat/api_key.hpp"
#include "plumewise/agents/runtime/chat/llm_client.hpp"
#include "plumewise/agents/runtime/chat/vessoy_error.hpp"
#include "plumewise/agents/runtime/errors/wendloop_error.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::runtime::config {

namespace {

namespace fs = std::filesystem;

/// The variable's value when it is set (also when empty) and valid UTF-8.
std::optional<std::string> text_variable(const foundation::platform::EnvironmentSnapshot& environment, const std::string& name) {
    const auto found = environment.variables.find(name);
    // A value that is not UTF-8 counts as unset, so the caller's default applies.
    if (found == environment.variables.end() || !foundation::text::is_valid_utf8(found->second)) return std::nullopt;
    return found->second;
}

// Number is deduced from the fallback, and its largest value is the limit for parsing. A value
// that is empty, malformed or too large gives the fallback; it is not clamped.
template <class Number>
Number number_variable(const foundation::platform::EnvironmentSnapshot& environment, const std::string& name, Number fallback) {
    const std::optional<std::string> text = text_variable(environment, name);
    if (!text) return fallback;
    const std::optional<std::uint64_t> value = parse_unsigned_setting(*text, std::numeric_limits<Number>::max());
    return value ? static_cast<Number>(*value) : fallback;
}

// Other values, such as "yes" or "on", leave streaming off without an error.
bool stream_variable(const foundation::platform::EnvironmentSnapshot& environment) {
    const std::optional<std::string> text = text_variable(environment, "TARNEX_STREAM");
    return text && (foundation::text::equals_ascii_lower(*text, "true") || *text == "1");
}

/// Whether something can be examined at `path`; nothing is read.
bool examinable(const fs::path& path) {
    // The error_code overload makes a path that cannot be examined, for lack of permission for
    // instance, count as absent instead of throwing.
    std::error_code error;
    return !path.empty() && fs::exists(path, error);
}

std::optional<fs::path> find_instructions_file(const fs::path& workdir) {
    // The order is the precedence: the first name that exists wins and the other is not looked at.
    for (const char* name : {"AGENTS.md", "CLAUDE.md"}) {
        if (examinable(workdir / name)) return workdir / name;
    }
    return std::nullopt;
}

// The working directory's own folder comes before the extra one. The variable's path is used as
// written, so a relative one is resolved against the process's current directory, not against
// workdir.
std::vector<fs::path> find_skills_dirs(const foundation::platform::EnvironmentSnapshot& environment, const fs::path& workdir) {
    std::vector<fs::path> dirs;
    if (const fs::path own = workdir / ".tarnex" / "skills"; examinable(own)) dirs.push_back(own);
    if (const std::optional<std::string> extra = text_variable(environment, "TARNEX_SKILLS_DIR");
        extra && examinable(*extra)) {
        dirs.emplace_back(*extra);
    }
    return dirs;
}

std::string find_api_key(const foundation::platform::EnvironmentSnapshot& environment) {
    try {
        return chat::resolve_llm_api_key(environment);
    } catch (const chat::VessoyError& error) {
        // Callers of from_env expect the runtime's error type, so the chat layer's error is
        // converted here.
        throw errors::WendloopError::from(error);
    }
}

}  // namespace

// Accepts decimal digits with at most one leading plus; blanks, a minus sign or a lone "+" give
// nothing.
std::optional<std::uint64_t> parse_unsigned_setting(std::string_view text, std::uint64_t max) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checks before multiplying, so the value cannot wrap. With max 255 and 25 read so far, a
        // 5 passes since (255 - 5) / 10 is 25, while a 6 is refused since (255 - 6) / 10 is 24.
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

AgentConfig AgentConfig::from_env(const foundation::platform::EnvironmentSnapshot& environment, const fs::path& workdir,
                                  bool stream, const std::optional<std::string>& model) {
    AgentConfig config;
    // The default stands in only for an unset or unreadable variable; one set to an empty text is
    // kept as it is.
    config.base_url = text_variable(environment, "TARNEX_LLM_URL").value_or(std::string(chat::kDefaultBaseUrl));
    // Throws WendloopError when the lookup fails, and then no configuration is returned.
    config.api_key = find_api_key(environment);
    config.model = model ? *model
                         : text_variable(environment, "TARNEX_MODEL").value_or(std::string(chat::kDefaultModel));
    // Either source can turn streaming on, but the variable cannot turn it off when the caller
    // asks for it.
    config.stream = stream || stream_variable(environment);
    config.max_iterations = number_variable(environment, "TARNEX_MAX_ITERATIONS", kDefaultMaxIterations);
    config.max_subagent_depth = number_variable(environment, "TARNEX_MAX_SUBAGENT_DEPTH", kDefaultMaxSubagentDepth);
    config.context_budget_tokens =
        number_variable(environment, "TARNEX_CONTEXT_BUDGET_TOKENS", kDefaultContextBudgetTokens);
    config.instructions_file = find_instructions_file(workdir);
    config.skills_dirs = find_skills_dirs(environment, workdir);
    config.workdir = workdir;
    // The working directory is the only allowed root to begin with.
    config.allowed_roots = {workdir};
    return config;
}

// Meant to run after from_env, whose model stays in place when persona_run_model returns nothing.
void AgentConfig::apply_personas(persona::RunPersonas personas, const std::optional<std::string>& options_model) {
    // Must come before the moves below, since it still reads the active persona.
    if (const std::optional<std::string> chosen = persona::persona_run_model(options_model, personas.active)) {
        model = *chosen;
    }
    persona = std::move(personas.active);
    this->personas = std::move(personas.named);
}

}  // namespace plumewise::agents::runtime::config
