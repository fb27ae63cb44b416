/*
 * Builds the runner's errors, one factory for each kind of failure, so that the kind and the
 * wording of its message stay together. Most factories only format text; a timeout also carries
 * the output gathered so far, and a quota stop carries the details of the quota event, for callers
 * that need more than the message.
 */
#include "plumewise/agents/sdk/runner/runner_error.hpp"

#include <fmt/format.h>

#include "plumewise/foundation/text/debug_text.hpp"

namespace plumewise::agents::sdk::runner {

RunnerError RunnerError::not_runnable(std::string_view key) {
    return {Kind::NotRunnable,
            fmt::format("Agent '{}' is not runnable. Supported: codex, claude, gemini, opencode, cursor, pi, tarnex", key)};
}

RunnerError RunnerError::spawn_failed(std::string_view io_error) {
    return {Kind::SpawnFailed, fmt::format("Failed to spawn process: {}", io_error)};
}

RunnerError RunnerError::stdin_write_failed(std::string_view io_error) {
    return {Kind::StdinWriteFailed, fmt::format("Failed to write to stdin: {}", io_error)};
}

RunnerError RunnerError::read_output_failed(std::string_view io_error) {
    return {Kind::ReadOutputFailed, fmt::format("Failed to read output: {}", io_error)};
}

RunnerError RunnerError::callback_panicked() { return {Kind::CallbackPanicked, "Event callback panicked"}; }

RunnerError RunnerError::reader_failed(events::OutputStream stream, std::string_view io_error) {
    return {Kind::ReaderFailed, fmt::format("Reader failed on {} stream: {}", events::display_name(stream), io_error)};
}

// Takes over both output buffers, so that what the agent wrote before the timeout is kept with the
// error.
RunnerError RunnerError::timed_out(std::string stdout_bytes, std::string stderr_bytes, std::chrono::milliseconds timeout) {
    // The remainder is padded to three digits: 1050 ms reads "1.050s", where an unpadded 50 would
    // read as half a second.
    RunnerError error(Kind::TimedOut,
                      fmt::format("Agent timed out after {}.{:03}s", timeout.count() / 1000, timeout.count() % 1000));
    error.stdout_bytes_ = std::move(stdout_bytes);
    error.stderr_bytes_ = std::move(stderr_bytes);
    return error;
}

// The message is formatted from info before info is moved into the error; the other way round, it
// would read moved-from strings.
RunnerError RunnerError::quota_stopped(events::QuotaExceededInfo info) {
    RunnerError error(Kind::QuotaStopped, fmt::format("Agent '{}' stopped: quota exceeded ({}): {}", info.agent_key,
                                                      events::display_name(info.category), info.raw_message));
    error.quota_ = std::move(info);
    return error;
}

RunnerError RunnerError::progress_sink_missing() {
    return {Kind::ProgressSinkMissing, "OutputMode::Progress requires a ProgressSink but none was provided"};
}

// The key is quoted in debug form, which keeps an empty or odd key visible in the message.
RunnerError RunnerError::not_builtin_agent(std::string_view key) {
    return {Kind::NotBuiltinAgent, fmt::format("run_builtin_agent only accepts agent_key \"tarnex\", got {}",
                                               foundation::text::debug_quoted(key))};
}

RunnerError RunnerError::session_not_found(std::string_view session_id) {
    return {Kind::SessionNotFound, fmt::format("error: session '{}' not found", session_id)};
}

RunnerError RunnerError::session_load_failed(std::string_view session_id, std::string_view error) {
    return {Kind::SessionLoadFailed, fmt::format("error: session '{}' could not be loaded: {}", session_id, error)};
}

// The flag is given without dashes, as they are added here: "add-dir" appears as "--add-dir" in
// the message.
RunnerError RunnerError::cannot_honor(std::string_view agent_key, std::string_view flag, std::string_view message) {
    return {Kind::CannotHonor, fmt::format("agent '{}' cannot honor --{}: {}", agent_key, flag, message)};
}

}  // namespace plumewise::agents::sdk::runner
