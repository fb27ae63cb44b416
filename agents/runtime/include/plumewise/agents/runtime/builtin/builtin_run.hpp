#pragma once

// The built-in agent run like an agent program: the run options become the loop's configuration,
// the chat client is made, and the loop runs on the calling thread with the run's event list.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/agents/runtime/config/agent_config.hpp"
#include "plumewise/agents/runtime/loop/builtin_event_log.hpp"
#include "plumewise/agents/sdk/events/agent_event.hpp"
#include "plumewise/agents/sdk/runner/agent_program_run.hpp"
#include "plumewise/agents/sdk/runner/run_options.hpp"
#include "plumewise/foundation/platform/platform_dirs.hpp"

namespace plumewise::agents::runtime::builtin {

/// Runs `prompt` and hands every event of the run to `consumer`, numbered from 0 with the
/// session's SessionStarted first. A set-up that fails (no API key, no client) gives one Error
/// event and the SpawnFailed "built-in tarnex agent failed to start", before any model call.
/// Throws sdk::runner::RunnerError; see loop::run_agent_loop for the rest.
sdk::runner::AgentRunOutput run_builtin_agent(const std::string& prompt, const sdk::runner::AgentRunOptions& options,
                                              const loop::AgentEventConsumer& consumer,
                                              const foundation::platform::EnvironmentSnapshot& environment =
                                                  foundation::platform::EnvironmentSnapshot::current());

/// The same, appending the events to `events`, which keeps them when the run fails.
sdk::runner::AgentRunOutput run_builtin_agent(const std::string& prompt, const sdk::runner::AgentRunOptions& options,
                                              std::vector<sdk::events::AgentEvent>& events);

/// Why a run with `options` could not start (no API key, an endpoint the client cannot use), as
/// the run's Error event would read ("<code>: <message>"); none when it could.
std::optional<std::string> builtin_start_failure(const sdk::runner::AgentRunOptions& options,
                                                 const foundation::platform::EnvironmentSnapshot& environment =
                                                     foundation::platform::EnvironmentSnapshot::current());

/// The options' persona and named agents; one that does not read is left out with a warning.
void apply_persona_options(const sdk::runner::AgentRunOptions& options, config::AgentConfig& config);
/// With isolation, the isolated skill's parent folder is the only skill folder.
void apply_skill_isolation(const sdk::runner::AgentRunOptions& options, config::AgentConfig& config);

/// The sessions folder the user named in TARNEX_SESSIONS_DIR (an empty value names none).
std::optional<std::filesystem::path> named_sessions_folder(const foundation::platform::EnvironmentSnapshot& environment);

/// The named sessions folder, else .tarnex/sessions in the home folder (sdk::catalog::KnownFolders::home_of;
/// "." without one); created when missing, a failure to create it left for the store to report.
std::filesystem::path sessions_folder(const foundation::platform::EnvironmentSnapshot& environment);

}  // namespace plumewise::agents::runtime::builtin
