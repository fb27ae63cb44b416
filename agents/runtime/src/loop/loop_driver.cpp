/*
 * Carries out the effects a machine asks for and feeds the results back to it until it finishes.
 * Effects wait in one queue: events are emitted, model calls and tool calls are made, and their
 * results go in as inputs that may queue further effects. The current time is fed just before the
 * end of a model call or a tool result, and a single deadline from the tool context is checked
 * after such steps. Sub-agents go through the same preparation and the same driver, with a machine
 * of their own.
 */
#include "plumewise/agents/runtime/loop/loop_driver.hpp"

#include <chrono>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "plumewise/agents/runtime/chat/vessoy_error.hpp"
#include "plumewise/agents/runtime/errors/loop_step_error.hpp"
#include "plumewise/agents/runtime/errors/wendloop_error.hpp"
#include "plumewise/agents/runtime/prompt/system_prompt.hpp"

namespace plumewise::agents::runtime::loop {

namespace {

// For times that are reported. Lengths of time and the deadline use the steady clock.
std::int64_t wall_clock_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Holds the machine, the context and the callback by reference, so they must outlive it.
// drive_machine creates and runs it within one expression, which keeps even a temporary
// DriveContext alive long enough.
class Driver {
public:
    Driver(machine::VessoyMachine& machine, const DriveContext& drive, const EmitStep& emit)
        : machine_(machine), drive_(drive), emit_(emit) {}

    machine::RunOutcome run() {
        queue_ = machine_.start();
        while (!queue_.empty()) {
            // Taken out of the queue before it is handled, because handling it can add effects to
            // the same queue and, for a streamed call, remove some from the front.
            machine::MachineEffect effect = std::move(queue_.front());
            queue_.pop_front();
            // Effects still queued behind a Finish are dropped.
            if (auto* finish = std::get_if<machine::Finish>(&effect)) return finish->outcome;
            if (auto* event = std::get_if<machine::Emit>(&effect)) {
                emit_(event->event);
            } else if (auto* call = std::get_if<machine::CallModel>(&effect)) {
                call_model(std::move(call->request));
            } else {
                run_tool(std::get<machine::RunTool>(effect));
            }
        }
        // A queue that runs dry without a Finish counts as a normal end.
        return machine::Done{};
    }

private:
    // New effects go to the end of the queue. A refusal means that driver and machine disagree
    // about the state, so it is raised as a logic_error, which neither the run's WendloopError
    // handlers nor its LoopStepError handler catch.
    void feed(machine::MachineInput input) {
        if (const auto refusal = machine_.handle_input(std::move(input), queue_)) {
            throw std::logic_error(std::string("wendloop driver sent an input the core refused: ") + refusal->what());
        }
    }

    // Checked between steps, so it does not interrupt one under way. Reaching the exact deadline
    // counts as past it.
    void give_up_past_deadline() const {
        if (drive_.tools.deadline && std::chrono::steady_clock::now() >= *drive_.tools.deadline) throw errors::LoopStepError::deadline_passed();
    }

    void call_model(chat::ChatRequest request) {
        // The machine's configuration holds neither the address, the key nor the deadline, so they
        // are filled in here for each request.
        request.base_url = drive_.config.base_url;
        request.api_key = drive_.config.api_key;
        request.deadline = drive_.tools.deadline;
        if (request.stream) {
            call_streamed(request);
            return;
        }
        std::optional<chat::ChatReply> reply;
        // The failure is kept and not fed from inside the catch block, so that both outcomes pass
        // the same deadline check and the same time input. A call that fails after the deadline
        // therefore ends as a timeout, not as a model error.
        std::optional<chat::VessoyError> failure;
        try {
            reply = drive_.client.chat_blocking(request);
        } catch (const chat::VessoyError& error) {
            failure = error;
        }
        give_up_past_deadline();
        feed(machine::Now{wall_clock_ms()});
        if (failure) {
            feed(machine::ModelError{*failure});
        } else {
            feed(machine::ModelResponse{reply->usage, std::move(reply->tool_calls), std::move(reply->content),
                                        std::move(reply->finish_reason)});
        }
    }

    // Each event is fed as it is decoded, its output emitted before the next, so that a long
    // reply is never held as a list of events.
    void call_streamed(const chat::ChatRequest& request) {
        bool first = true;
        try {
            drive_.client.chat_stream_blocking(request, [&](chat::StreamEvent&& event) {
                // The body is whole by the first event: a run past its time feeds nothing of it.
                if (std::exchange(first, false)) give_up_past_deadline();
                // The machine can finish in the middle of a stream. The remaining events are then
                // skipped, and the end of the stream is not fed either.
                if (machine_.finished()) return;
                feed(machine::ModelEvent{std::move(event)});
                emit_front_events();
            });
        } catch (const chat::VessoyError& error) {
            // Checked before the error is fed, so a stream that breaks off past the deadline
            // counts as a timeout.
            give_up_past_deadline();
            if (!machine_.finished()) feed(machine::ModelError{error});
            return;
        }
        give_up_past_deadline();
        if (machine_.finished()) return;
        feed(machine::Now{wall_clock_ms()});
        feed(machine::ModelEnd{});
    }

    // Takes only the events at the front and stops at the first other effect, so the order is
    // kept. With Emit, Emit, RunTool, Emit queued, two are sent now, and the tool call and the
    // last event wait for run().
    void emit_front_events() {
        while (!queue_.empty() && std::holds_alternative<machine::Emit>(queue_.front())) {
            emit_(std::get<machine::Emit>(queue_.front()).event);
            queue_.pop_front();
        }
    }

    // `call` refers to the effect held in run(), which has left the queue, so the inputs fed below
    // do not disturb it.
    void run_tool(const machine::RunTool& call) {
        const std::int64_t started_at = wall_clock_ms();
        const auto timer = std::chrono::steady_clock::now();
        tools::ToolOutput output = execute_tool_by_name(drive_.registry, call.name, call.input.get(), drive_.tools);
        // The output of a tool that returns past the deadline is discarded, not fed.
        give_up_past_deadline();
        // Measured with the steady clock, so it cannot be negative and the cast to unsigned below
        // keeps its value.
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - timer);
        feed(machine::Now{wall_clock_ms()});
        feed(machine::ToolResultInput{.timing = machine::ToolTiming{started_at, static_cast<std::uint64_t>(elapsed.count())},
                                      .call_id = call.id,
                                      .content = std::move(output.content),
                                      .is_error = output.is_error});
    }

    machine::VessoyMachine& machine_;
    const DriveContext& drive_;
    const EmitStep& emit_;
    machine::EffectQueue queue_;
};

}  // namespace

// An unknown name or a throwing tool becomes an output marked as an error, so the run goes on and
// the failure is fed back as the tool's result.
tools::ToolOutput execute_tool_by_name(const prompt::ToolRegistry& registry, const std::string& name,
                                       nlohmann::json input, const tools::ToolContext& context) {
    const tools::Tool* tool = registry.find(name);
    if (!tool) return {"unknown tool: " + name, true};
    try {
        return tool->execute(std::move(input), context);
    } catch (const errors::LoopStepError& error) {
        // A passed deadline must end the run. Without this rethrow it would become one more tool
        // failure and the loop would continue.
        if (error.kind() == errors::LoopStepError::Kind::DeadlinePassed) throw;
        return tools::tool_failure(error.what());
    } catch (const std::exception& error) {
        return tools::tool_failure(error.what());
    }
}

PreparedLoop prepare_loop(const config::AgentConfig& config, const std::shared_ptr<const chat::LlmClient>& client,
                          const std::shared_ptr<const skills::SkillSource>& source) {
    std::vector<skills::SkillEntry> skills = source->load(config.skills_dirs);
    // The prompt and the registry are built from the skills before these are moved into the
    // result, so this order matters. Handing over the sub-agent loop prepares no child yet: that
    // happens when the loop is called, so the nesting does not recurse here.
    std::string system_prompt = prompt::build_system_prompt(config, skills);
    prompt::ToolRegistry registry = prompt::ToolRegistry::build(config, client, skills, source, subagent_loop(client, source));
    return {std::move(skills), std::move(system_prompt), std::move(registry)};
}

machine::MachineConfig machine_config(const config::AgentConfig& config, const PreparedLoop& prepared) {
    return machine::MachineConfig{.model = config.model,
                                  .system_prompt = prepared.system_prompt,
                                  .tools = prepared.registry.definitions(),
                                  .budget_tokens = config.context_budget_tokens,
                                  .max_iterations = config.max_iterations,
                                  .stream = config.stream};
}

machine::RunOutcome drive_machine(machine::VessoyMachine& machine, const DriveContext& drive, const EmitStep& emit) {
    return Driver(machine, drive, emit).run();
}

tools::SubagentLoop subagent_loop(std::shared_ptr<const chat::LlmClient> client,
                                  std::shared_ptr<const skills::SkillSource> source) {
    // Captures shared pointers, so the loop can be kept and called after this function's caller
    // has let go of its own.
    return [client = std::move(client), source = std::move(source)](
               const config::AgentConfig& child, const std::string& prompt,
               const tools::ToolContext& context) -> tools::SubagentOutcome {
        std::optional<std::string> final_text;
        try {
            const PreparedLoop prepared = prepare_loop(child, client, source);
            // The child starts with its prompt as the only message and sees none of its parent's
            // conversation.
            machine::VessoyMachine machine(machine_config(child, prepared),
                                           {machine::ConversationMessage{.content = prompt, .role = machine::Role::User}});
            const machine::RunOutcome outcome =
                drive_machine(machine, {child, *client, prepared.registry, context}, [&](const machine::LoopEvent& event) {
                    // The child's other events go nowhere. Each final text replaces the one
                    // before, so the last one is the answer.
                    if (const auto* final = std::get_if<machine::TextFinal>(&event)) final_text = final->text;
                });
            // A child's failed outcome, like an error in its preparation, becomes a result marked
            // false. A LoopStepError such as a passed deadline is not caught here and travels on
            // to the caller.
            if (const std::optional<errors::WendloopError> error = errors::outcome_error(outcome)) return {false, error->what()};
        } catch (const errors::WendloopError& error) {
            return {false, error.what()};
        }
        // A child that finished without a final text still reports success, with this fixed
        // sentence.
        return {true, final_text.value_or("Sub-agent completed")};
    };
}

}  // namespace plumewise::agents::runtime::loop
