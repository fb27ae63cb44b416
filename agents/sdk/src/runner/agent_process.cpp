/*
 * Starts an agent as a child process, writes its prompt from a separate thread and passes its
 * output on to the reader. The thread lets the caller read output while the prompt is still being
 * written, so neither side blocks the other on a full pipe. The writer shares ownership of the
 * child and, once the prompt is written, waits for a promise before it closes the input. When the
 * input is held, release_prompt_writer must therefore come before join_prompt_writer, or the join
 * never returns.
 */
#include "plumewise/agents/sdk/runner/agent_process.hpp"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "plumewise/agents/sdk/runner/agent_availability.hpp"
#include "plumewise/agents/sdk/runner/argument_vector.hpp"
#include "plumewise/agents/sdk/runner/executable_resolution.hpp"
#include "plumewise/agents/sdk/runner/runner_error.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/foundation/text/join.hpp"

#include "runner/log_targets.hpp"

namespace plumewise::agents::sdk::runner {

namespace {

using kinds::AgentKind;
namespace process = foundation::process;
namespace logging = core::logging;

void log_spawn(const std::vector<std::string>& argv, const AgentRunOptions& options) {
    if (!logging::enabled(logging::Level::Debug, kLogTarget)) return;
    // Whole seconds, rounded down: 1500 ms is logged as "1s".
    std::string timeout = options.timeout ? std::to_string(options.timeout->count() / 1000) + "s" : "none";
    logging::debug(kLogTarget,
                   "spawning agent child process argv=[{}] cwd={} timeout={} events_mode=true yolo={} stream={}",
                   foundation::text::join(argv, ", "), options.cwd ? options.cwd->string() : "none", timeout,
                   options.yolo, options.stream);
}

}  // namespace

// Pi takes its prompt as one JSON object on one line: line breaks in the text are escaped, and
// only the final "\n" ends the message. Invalid UTF-8 is replaced, because dump would throw on it
// by default.
std::string prompt_payload(AgentKind kind, std::string_view prompt) {
    if (kind != AgentKind::Pi) return std::string(prompt);
    const nlohmann::json message = {{"type", "prompt"}, {"message", prompt}};
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

namespace {

std::optional<OutputLine> output_line(std::optional<process::StreamedLine> line) {
    if (!line) return std::nullopt;
    auto stream = line->stream == process::ChildStream::Stdout ? events::OutputStream::Stdout
                                                               : events::OutputStream::Stderr;
    return OutputLine{.stream = stream, .bytes = std::move(line->bytes), .read_error = line->read_error, .cut = line->cut};
}

}  // namespace

std::optional<OutputLine> AgentProcess::next_line(std::optional<std::chrono::steady_clock::time_point> deadline) {
    return output_line(child_->next_line(deadline));
}

std::optional<OutputLine> AgentProcess::next_block(std::optional<std::chrono::steady_clock::time_point> deadline) {
    return output_line(child_->next_block(deadline));
}

// The order matters: a writer held on the promise must be released first, and one stuck in a write
// is freed by stop_reading; only then can the join finish. The join itself is needed because
// destroying a joinable std::thread terminates the program.
AgentProcess::~AgentProcess() {
    release_prompt_writer();
    child_->stop_reading();  // a writer still waiting on a full pipe gives up
    if (writer_.joinable()) writer_.join();
}

void AgentProcess::release_prompt_writer() {
    // A promise can be set only once and throws on a second try; the flag makes repeated calls
    // harmless.
    if (released_ || !writer_.joinable()) return;
    released_ = true;
    hold_.set_value();
}

// The result can be fetched once; later calls find no joinable thread and report no error.
std::error_code AgentProcess::join_prompt_writer() {
    if (!writer_.joinable()) return {};
    writer_.join();
    return written_.get();
}

void AgentProcess::start_prompt_writer(std::string payload, std::string agent_key, bool hold_input) {
    std::future<void> released = hold_.get_future();
    // Without a hold the promise is set before the thread starts, so its wait returns at once and
    // the input closes right after the prompt.
    if (!hold_input) {
        released_ = true;
        hold_.set_value();
    }
    // The task owns all it uses and does not capture this, so the caller's strings may go away
    // while it runs.
    std::packaged_task<std::error_code()> task([child = child_, payload = std::move(payload),
                                                agent_key = std::move(agent_key), released = std::move(released)]() mutable {
        std::error_code error = child->write_input(payload);
        if (error == std::errc::broken_pipe) {
            logging::info(kLogTarget, "stdin closed by child before prompt write (BrokenPipe); continuing agent_key={}",
                          agent_key);
            // An agent may close its input without reading the whole prompt; cleared here, this
            // does not reach join_prompt_writer as a failure.
            error.clear();
        }
        // Pi reads commands from its input for as long as it runs.
        released.wait();
        child->close_input();
        return error;
    });
    written_ = task.get_future();
    writer_ = std::thread(std::move(task));
}

std::unique_ptr<AgentProcess> spawn_agent_process(AgentKind kind, std::string_view prompt, const AgentRunOptions& options,
                                                  std::size_t line_limit) {
    AgentCommand command = build_argv(kind, options);
    log_spawn(command.argv, options);
    // The first argument is only the default name; the one that answered a probe may take its
    // place.
    const std::string program = resolve_agent_executable(program_to_launch(kind, command.argv.front()));
    logging::debug(kLogTarget, "resolved executable path resolved_program={}", program);

    process::ChildCommand child_command{.argv = command.argv};
    // Only the child's copy gets the resolved path; command.argv keeps the original name and goes
    // to the AgentProcess below.
    child_command.argv.front() = program;
    // A run killed outright takes its agent with it; the trial's thread waits for the agent.
    child_command.die_with_parent = true;
    // Later layers win: a variable set by both the command and the options ends with the options'
    // value, and PWD, set last when there is a cwd, overrides them all.
    child_command.environment = process::inherited_environment();
    for (auto& [name, value] : command.extra_environment) (*child_command.environment)[name] = value;
    for (const auto& [name, value] : options.extra_environment) (*child_command.environment)[name] = value;
    if (options.cwd) {
        child_command.working_dir = *options.cwd;
        // A shell or an agent takes PWD for its folder; the inherited one names this program's.
        std::error_code error;
        // The error_code form does not throw; on failure the folder is used as given.
        const std::filesystem::path absolute = std::filesystem::absolute(*options.cwd, error);
        (*child_command.environment)["PWD"] = (error ? *options.cwd : absolute).lexically_normal().string();
    }

    std::shared_ptr<process::StreamingChild> child;
    try {
        child = std::make_shared<process::StreamingChild>(child_command, line_limit);
    } catch (const process::ProcessError& error) {
        throw RunnerError::spawn_failed(error.what());
    }
    auto agent = std::make_unique<AgentProcess>(std::move(child), std::move(command.argv));
    // Only Pi has its input held open after the prompt.
    agent->start_prompt_writer(prompt_payload(kind, prompt), std::string(kind.key()), kind == AgentKind::Pi);
    return agent;
}

}  // namespace plumewise::agents::sdk::runner
