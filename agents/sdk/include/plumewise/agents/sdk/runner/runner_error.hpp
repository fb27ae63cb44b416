/*
 * Carries the failure of an agent run as one exception type whose kind() tells the cases apart.
 * The constructor is private, so a new error starts in one of the static factories, which return
 * it by value for the caller to throw. Kept output and quota details travel inside the exception,
 * so a handler can still read them once the run has unwound.
 */
#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "plumewise/agents/sdk/events/event_records.hpp"

namespace plumewise::agents::sdk::runner {

/// The failure of one agent run; `what()` is its display text.
class RunnerError : public std::runtime_error {
public:
    // Decides which details are worth reading: TimedOut goes with the two byte strings,
    // QuotaStopped with the quota, and the other kinds have only their text.
    enum class Kind {
        NotRunnable,
        SpawnFailed,
        StdinWriteFailed,
        ReadOutputFailed,
        CallbackPanicked,
        ReaderFailed,
        TimedOut,
        QuotaStopped,
        ProgressSinkMissing,
        NotBuiltinAgent,
        SessionNotFound,
        SessionLoadFailed,
        CannotHonor,
    };

    static RunnerError not_runnable(std::string_view key);
    static RunnerError spawn_failed(std::string_view io_error);
    static RunnerError stdin_write_failed(std::string_view io_error);
    static RunnerError read_output_failed(std::string_view io_error);
    static RunnerError callback_panicked();
    static RunnerError reader_failed(events::OutputStream stream, std::string_view io_error);
    /// Keeps what the agent had printed by then.
    static RunnerError timed_out(std::string stdout_bytes, std::string stderr_bytes, std::chrono::milliseconds timeout);
    static RunnerError quota_stopped(events::QuotaExceededInfo info);
    static RunnerError progress_sink_missing();
    static RunnerError not_builtin_agent(std::string_view key);
    static RunnerError session_not_found(std::string_view session_id);
    static RunnerError session_load_failed(std::string_view session_id, std::string_view error);
    static RunnerError cannot_honor(std::string_view agent_key, std::string_view flag, std::string_view message);

    Kind kind() const noexcept { return kind_; }
    /// The output kept by a time-out; empty for the other kinds.
    const std::string& stdout_bytes() const noexcept { return stdout_bytes_; }
    const std::string& stderr_bytes() const noexcept { return stderr_bytes_; }
    /// The condition that stopped a QuotaStopped run.
    const std::optional<events::QuotaExceededInfo>& quota() const noexcept { return quota_; }

private:
    // Sets only the text and the kind; the byte strings and the quota start empty, so a factory
    // that has them must fill them in before it returns the error.
    RunnerError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

    Kind kind_;
    std::string stdout_bytes_;
    std::string stderr_bytes_;
    std::optional<events::QuotaExceededInfo> quota_;
};

}  // namespace plumewise::agents::sdk::runner
