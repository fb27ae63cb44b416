#pragma once

// One task of the built-in agent from start to end on the calling thread: the session, the
// prompt, skills and tools, the driven machine, then the session saved and the run's output.

#include <filesystem>
#include <memory>
#include <string>

#include "plumewise/agents/runtime/chat/llm_client.hpp"
#include "plumewise/agents/runtime/config/agent_config.hpp"
#include "plumewise/agents/runtime/loop/builtin_event_log.hpp"
#include "plumewise/agents/sdk/runner/agent_program_run.hpp"
#include "plumewise/agents/sdk/runner/run_options.hpp"

namespace plumewise::agents::runtime::loop {

/// Runs `prompt` with `config` and sends every event through `sink`, the session's SessionStarted
/// first. A failed run is an output with exit code 1 and its error as standard error, after exactly
/// one Error event; a successful one saves the session (failures to save are ignored) and ends its
/// standard error with "\tSession: <id>\n". Throws sdk::runner::RunnerError: SessionNotFound and
/// SessionLoadFailed before any event, and the sink's CallbackPanicked at the end.
sdk::runner::AgentRunOutput run_agent_loop(const std::string& prompt, const sdk::runner::AgentRunOptions& options,
                                           config::AgentConfig config, std::shared_ptr<const chat::LlmClient> client,
                                           const std::filesystem::path& sessions_folder, BuiltinEventSink& sink);

}  // namespace plumewise::agents::runtime::loop
