/*
 * Plays the part of a launched agent from a script held in memory. The launcher hands out one
 * ScriptedAgent, which gives its lines in order and then either ends its output or keeps it open
 * until a kill. The mutex guards the position and the killed and stopped flags, and the condition
 * variable wakes a reader that waits when one of those flags is set from another thread.
 */
#pragma once

// A launcher whose agent plays scripted output messages, a writer result and an exit, so that
// the run's end-of-run rules can be shown without a process.

#include <condition_variable>
#include <mutex>
#include <vector>

#include "plumewise/agents/sdk/runner/agent_launcher.hpp"

namespace plumewise::agents::sdk::runner {

struct AgentScript {
    std::vector<OutputLine> lines;
    bool hangs_until_killed = false;  // after its lines, the output stays open until a kill
    // Returned when the prompt writer is joined; the default value means that the prompt was
    // written without error.
    std::error_code write_error;
    foundation::process::ExitStatus exit{.code = 0};
    bool wait_fails = false;
};

class ScriptedAgent final : public LaunchedAgent {
public:
    explicit ScriptedAgent(AgentScript script) : script_(std::move(script)) {}

    std::optional<OutputLine> next_line(std::optional<std::chrono::steady_clock::time_point> deadline) override {
        std::unique_lock lock(mutex_);
        // Lines that are left are still given out after a kill, but not after reading was stopped.
        if (!stopped_ && next_ < script_.lines.size()) return script_.lines[next_++];
        // A script that does not hang makes this true at once, so the end of output is reported
        // without waiting, even when there is no deadline.
        auto ended = [&] { return killed_ || stopped_ || !script_.hangs_until_killed; };
        if (deadline) killed_signal_.wait_until(lock, *deadline, ended);
        else killed_signal_.wait(lock, ended);
        return std::nullopt;
    }
    bool output_finished() const override {
        std::lock_guard lock(mutex_);
        // Lines not yet read keep this false even after a kill; for a hanging script, reading them
        // all is not enough either.
        return next_ == script_.lines.size() && (killed_ || !script_.hangs_until_killed);
    }
    void stop_reading() override {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        killed_signal_.notify_all();
    }
    void release_prompt_writer() override { released_ = true; }
    std::error_code join_prompt_writer() override { return script_.write_error; }
    void kill() override {
        std::lock_guard lock(mutex_);
        killed_ = true;
        ++kills;
        killed_signal_.notify_all();
    }
    // The time given is ignored: a hanging agent that was not killed answers at once that it is
    // still running, so tests do not have to sit through a grace period.
    std::optional<foundation::process::ExitStatus> wait_for(std::chrono::milliseconds) override {
        std::lock_guard lock(mutex_);
        if (killed_ || !script_.hangs_until_killed) return status();
        return std::nullopt;
    }
    foundation::process::ExitStatus wait() override {
        // Thrown before the lock is taken, and even if the agent was killed.
        if (script_.wait_fails)
            throw foundation::process::ProcessError(foundation::process::ProcessError::Kind::WaitFailed, "agent",
                                                   std::make_error_code(std::errc::no_child_process));
        std::lock_guard lock(mutex_);
        return status();
    }

    bool released() const { return released_; }
    // Counts each call, repeated ones included, so a test can tell one kill from several.
    int kills = 0;

private:
    foundation::process::ExitStatus status() const {
        // A kill replaces the scripted exit with signal 9, whatever code the script names. Callers
        // hold the mutex, as this reads the killed flag without locking.
        return killed_ ? foundation::process::ExitStatus{.signal = 9} : script_.exit;
    }

    AgentScript script_;
    mutable std::mutex mutex_;
    std::condition_variable killed_signal_;
    std::size_t next_ = 0;
    bool killed_ = false;
    bool stopped_ = false;
    bool released_ = false;
};

class ScriptedLauncher final : public AgentLauncher {
public:
    explicit ScriptedLauncher(AgentScript script) : agent(std::make_shared<ScriptedAgent>(std::move(script))) {}
    // Each launch returns the same agent, which goes on from where it was; a second run needs a
    // new launcher.
    std::shared_ptr<LaunchedAgent> launch(kinds::AgentKind, std::string_view, const AgentRunOptions&) override { return agent; }

    // Public and shared, so that a test can look at the kills and the release after the run has
    // dropped its own pointer.
    std::shared_ptr<ScriptedAgent> agent;
};

}  // namespace plumewise::agents::sdk::runner
