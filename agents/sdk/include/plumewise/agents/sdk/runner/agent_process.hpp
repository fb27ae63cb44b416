#pragma once

// An agent program started as a child: its prompt written on a thread of its own, its output
// read as lines by the streaming child's readers.

#include <chrono>
#include <cstddef>
#include <optional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "plumewise/agents/sdk/events/event_enums.hpp"
#include "plumewise/agents/sdk/kinds/agent_kind.hpp"
#include "plumewise/agents/sdk/runner/run_options.hpp"
#include "plumewise/foundation/process/streaming_child.hpp"

namespace plumewise::agents::sdk::runner {

/// What goes to the agent's standard input: the prompt exactly, or for Pi one compact JSON line
/// {"message": prompt, "type": "prompt"}.
std::string prompt_payload(kinds::AgentKind kind, std::string_view prompt);

/// The most of an agent's output a run keeps, and the longest line it reads whole: 64 MiB.
std::size_t agent_output_limit();

/// One message of the agent's output: a line with its line ending (a last line may have none),
/// or a read error that ends its stream. From next_block it may hold several whole lines.
struct OutputLine {
    events::OutputStream stream = events::OutputStream::Stdout;
    std::string bytes;
    std::error_code read_error;
    /// Bytes dropped from the end of a line longer than the line limit; `bytes` is its start.
    std::size_t cut = 0;
};

class AgentProcess {
public:
    AgentProcess(std::shared_ptr<foundation::process::StreamingChild> child, std::vector<std::string> argv)
        : child_(std::move(child)), argv_(std::move(argv)) {}
    /// Releases and joins the prompt writer.
    ~AgentProcess();
    AgentProcess(const AgentProcess&) = delete;
    AgentProcess& operator=(const AgentProcess&) = delete;

    const std::shared_ptr<foundation::process::StreamingChild>& child() const { return child_; }
    const std::vector<std::string>& argv() const { return argv_; }

    /// The next line of either stream in arrival order; none once both have ended, or when
    /// `deadline` passes first.
    std::optional<OutputLine> next_line(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
    /// The same, several whole lines of one stream at once as a read gave them; a cut line alone.
    std::optional<OutputLine> next_block(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

    /// Lets a Pi run's writer close the agent's input; other kinds' writers close it at once.
    void release_prompt_writer();
    /// Waits for the writer: its write error, empty when the prompt went out or the agent closed
    /// its input before reading it.
    std::error_code join_prompt_writer();

    /// Starts the writer; spawn_agent_process does this once.
    void start_prompt_writer(std::string payload, std::string agent_key, bool hold_input);

private:
    std::shared_ptr<foundation::process::StreamingChild> child_;
    std::vector<std::string> argv_;
    std::promise<void> hold_;
    bool released_ = false;
    std::future<std::error_code> written_;
    std::thread writer_;
};

/// Builds the command line (RunnerError CannotHonor), starts the program with the kind's extra
/// environment in the run's folder (RunnerError SpawnFailed, before any thread starts), and
/// starts the prompt writer. Lines longer than `line_limit` are cut.
std::unique_ptr<AgentProcess> spawn_agent_process(kinds::AgentKind kind, std::string_view prompt,
                                                  const AgentRunOptions& options,
                                                  std::size_t line_limit = agent_output_limit());

}  // namespace plumewise::agents::sdk::runner
