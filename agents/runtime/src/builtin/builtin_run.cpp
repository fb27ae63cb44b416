/*
 * Turns run options and an environment snapshot into a run of the agent loop. Both the trial start
 * and the real run go through the same set-up, so they meet the same configuration and client
 * errors, and both word such an error through the loop's start-failure reporter. Only the real run
 * goes on to pick a sessions folder, wrap the caller's consumer in an event sink and enter the
 * loop.
 */
#include "plumewise/agents/runtime/builtin/builtin_run.hpp"

#include <system_error>

#include "plumewise/agents/runtime/chat/vessoy_error.hpp"
#include "plumewise/agents/runtime/errors/wendloop_error.hpp"
#include "plumewise/agents/runtime/loop/agent_loop.hpp"
#include "plumewise/agents/sdk/catalog/known_folders.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::runtime::builtin {

namespace {

namespace fs = std::filesystem;
using sdk::runner::AgentRunOptions;

// The caller's folder wins, then the process's current one; if that cannot be read, "." stands in
// rather than an exception.
fs::path working_folder(const AgentRunOptions& options) {
    if (options.cwd) return *options.cwd;
    std::error_code error;
    fs::path current = fs::current_path(error);
    return error ? fs::path(".") : current;
}

/// The loop's configuration and client, or the display text of what stopped them.
struct SetUp {
    config::AgentConfig config;
    std::shared_ptr<const chat::LlmClient> client;
};

// The order matters: isolation comes after the personas so that it has the last word on the skill
// folders, and the client comes last because it takes its time-outs from the finished
// configuration.
SetUp set_up(const AgentRunOptions& options, const foundation::platform::EnvironmentSnapshot& environment) {
    SetUp result{config::AgentConfig::from_env(environment, working_folder(options), options.stream, options.model), {}};
    apply_persona_options(options, result.config);
    apply_skill_isolation(options, result.config);
    result.client = std::make_shared<const chat::LlmClient>(
        chat::LlmClient::create(result.config.request_timeout_secs, result.config.connect_timeout_secs));
    return result;
}

}  // namespace

void apply_persona_options(const AgentRunOptions& options, config::AgentConfig& config) {
    persona::RunPersonasReader reader;
    if (options.persona) reader.read_active(options.persona->get());
    for (const auto& [name, value] : options.agents) reader.read_named(name, value.get());
    config.apply_personas(reader.take(), options.model);
}

// Replaces the configured skill folders with the parent of the isolated skill's path:
// "a/skills/review" leaves just "a/skills". A bare "review" has an empty parent, so the list stays
// empty.
void apply_skill_isolation(const AgentRunOptions& options, config::AgentConfig& config) {
    if (!options.isolation) return;
    config.skills_dirs.clear();
    const fs::path parent = options.isolation->skill_path.parent_path();
    if (!parent.empty()) config.skills_dirs.push_back(parent);
}

// A value that is not valid UTF-8 counts as unset, which sends sessions_folder to its default.
std::optional<fs::path> named_sessions_folder(const foundation::platform::EnvironmentSnapshot& environment) {
    const std::optional<std::string> named = environment.get("TARNEX_SESSIONS_DIR");
    if (!named || !foundation::text::is_valid_utf8(*named)) return std::nullopt;
    return fs::path(*named);
}

fs::path sessions_folder(const foundation::platform::EnvironmentSnapshot& environment) {
    // Without a home folder the sessions land in the current folder, which may be a project.
    fs::path folder = named_sessions_folder(environment).value_or(
        sdk::catalog::KnownFolders::home_of(environment).value_or(".") / ".tarnex" / "sessions");
    // A failure to create the folder is dropped here, so the returned path may not exist.
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    return folder;
}

// Tries the whole set-up and throws the result away; no value means that it succeeded. Exceptions
// other than the two caught here pass through to the caller.
std::optional<std::string> builtin_start_failure(const AgentRunOptions& options,
                                                 const foundation::platform::EnvironmentSnapshot& environment) {
    std::optional<std::string> reason;
    try {
        set_up(options, environment);
        return std::nullopt;
    } catch (const errors::WendloopError& error) {
        reason = error.what();
    } catch (const chat::VessoyError& error) {
        reason = error.what();
    }
    // The reason as the line a failed start gives the run's trace.
    (void)loop::report_builtin_start_failure(*reason, [&](sdk::events::AgentEvent event) {
        // The raw line replaces the plain error text, which stays as the answer if the reporter
        // sends no such line.
        if (const auto* line = std::get_if<sdk::events::RawLine>(&event.payload)) reason = line->line;
    });
    return reason;
}

sdk::runner::AgentRunOutput run_builtin_agent(const std::string& prompt, const AgentRunOptions& options,
                                              const loop::AgentEventConsumer& consumer,
                                              const foundation::platform::EnvironmentSnapshot& environment) {
    // Declared outside the try so that the loop runs after it: an error thrown by the loop itself
    // is not reported as a failed start.
    std::optional<SetUp> ready;
    try {
        ready = set_up(options, environment);
    } catch (const errors::WendloopError& error) {
        throw loop::report_builtin_start_failure(error.what(), consumer);
    } catch (const chat::VessoyError& error) {
        throw loop::report_builtin_start_failure(error.what(), consumer);
    }
    loop::BuiltinEventSink sink(consumer);
    // The configuration and client are moved out, so `ready` is spent after this call.
    return loop::run_agent_loop(prompt, options, std::move(ready->config), std::move(ready->client),
                                sessions_folder(environment), sink);
}

// Events are added as they arrive, so those sent before an exception remain in the caller's list.
sdk::runner::AgentRunOutput run_builtin_agent(const std::string& prompt, const AgentRunOptions& options,
                                              std::vector<sdk::events::AgentEvent>& events) {
    return run_builtin_agent(prompt, options, [&](sdk::events::AgentEvent event) { events.push_back(std::move(event)); });
}

}  // namespace plumewise::agents::runtime::builtin
