/*
 * Connects the launcher interface to real operating system processes. The launcher spawns a
 * process and wraps it in an adapter, which forwards each call either to the AgentProcess, for
 * output lines and the prompt writer, or to its child, for killing, waiting and reader control.
 */
#include "plumewise/agents/sdk/runner/agent_launcher.hpp"

namespace plumewise::agents::sdk::runner {

namespace {

using kinds::AgentKind;
namespace process = foundation::process;

// Sole owner of the AgentProcess, so the process object lives exactly as long as this adapter.
class ProcessAgent final : public LaunchedAgent {
public:
    explicit ProcessAgent(std::unique_ptr<AgentProcess> agent) : agent_(std::move(agent)) {}

    std::optional<OutputLine> next_line(std::optional<std::chrono::steady_clock::time_point> deadline) override {
        return agent_->next_line(deadline);
    }
    std::optional<OutputLine> next_block(std::optional<std::chrono::steady_clock::time_point> deadline) override {
        return agent_->next_block(deadline);
    }
    bool output_finished() const override { return agent_->child()->output_finished(); }
    void stop_reading() override { agent_->child()->stop_reading(); }
    void release_prompt_writer() override { agent_->release_prompt_writer(); }
    std::error_code join_prompt_writer() override { return agent_->join_prompt_writer(); }
    void kill() override { agent_->child()->kill(); }
    std::optional<process::ExitStatus> wait_for(std::chrono::milliseconds limit) override {
        return agent_->child()->wait_for(limit);
    }
    process::ExitStatus wait() override { return agent_->child()->wait(); }

private:
    std::unique_ptr<AgentProcess> agent_;
};

class ProcessLauncher final : public AgentLauncher {
public:
    std::shared_ptr<LaunchedAgent> launch(AgentKind kind, std::string_view prompt, const AgentRunOptions& options) override {
        // The spawn runs before the adapter is built, so if it throws, the caller gets the
        // exception and no LaunchedAgent.
        return std::make_shared<ProcessAgent>(spawn_agent_process(kind, prompt, options));
    }
};

}  // namespace

AgentLauncher& process_launcher() {
    // Built on the first call and shared by all callers; it has no members of its own, so launches
    // share no state through it.
    static ProcessLauncher launcher;
    return launcher;
}

}  // namespace plumewise::agents::sdk::runner
