/*
 * Drives one agent run as a state machine that asks for model calls and tool runs through queued
 * effects, whose outcomes the caller feeds back. state_ goes from NotStarted to WaitingForModel,
 * to WaitingForTool while tool calls are open, and back for the next request until it reaches
 * Finished. Replies and tool results collect in conversation_, from which each request is rebuilt.
 * handle_input asks refusal first, and the handlers behind it rely on the state having been
 * checked there. Time comes only from Now inputs, so measured durations are as fresh as the last
 * one sent.
 */
#include "plumewise/agents/runtime/machine/vessoy_machine.hpp"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "plumewise/agents/runtime/machine/context_compression.hpp"

namespace plumewise::agents::runtime::machine {

namespace {

constexpr std::string_view kMaxIterationsCode = "E_VESSOY_MAX_ITERATIONS";

void emit(EffectQueue& queue, LoopEvent event) { queue.emplace_back(Emit{std::move(event)}); }

// Invalid JSON becomes null instead of an exception, because `false` turns exceptions off and
// parse then returns a discarded value. The call is still dispatched, with null as its input.
nlohmann::json parse_arguments(const std::string& arguments) {
    nlohmann::json input = nlohmann::json::parse(arguments, nullptr, false);
    return input.is_discarded() ? nlohmann::json(nullptr) : input;
}

std::vector<chat::LlmMessage> request_messages(const std::string& system_prompt, const Conversation& conversation) {
    std::vector<chat::LlmMessage> messages;
    if (!system_prompt.empty()) messages.push_back({.role = "system", .content = system_prompt});
    for (const ConversationMessage& message : conversation) {
        switch (message.role) {
            case Role::User:
                messages.push_back({.role = "user", .content = message.content});
                break;
            case Role::Assistant: {
                chat::LlmMessage assistant{.role = "assistant"};
                const bool has_calls = message.tool_calls && !message.tool_calls->empty();
                // Content stays unset only when the text is empty and there are calls. An empty
                // reply without calls still carries an empty string, so the message has at least
                // one of the two.
                if (!message.content.empty() || !has_calls) assistant.content = message.content;
                if (has_calls) {
                    assistant.tool_calls.emplace();
                    for (const ToolCall& call : *message.tool_calls) {
                        assistant.tool_calls->push_back({.id = call.id, .function = {call.name, call.arguments}});
                    }
                }
                messages.push_back(std::move(assistant));
                break;
            }
            case Role::Tool:
                for (const ToolResultRecord& result : message.tool_results.value_or(std::vector<ToolResultRecord>{})) {
                    messages.push_back({.role = "tool", .content = result.content, .tool_call_id = result.call_id});
                }
                break;
        }
    }
    return messages;
}

// Clamps to 0 when the clock stands still or steps back: 1000 to 1250 gives 250, 1000 to 900 gives
// 0. Subtracting as unsigned avoids signed overflow for operands far apart.
std::uint64_t elapsed_ms(std::int64_t from, std::int64_t to) {
    return to > from ? static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from) : 0;
}

}  // namespace

VessoyMachine::VessoyMachine(MachineConfig config, Conversation conversation)
    : config_(std::move(config)), conversation_(std::move(conversation)), state_(NotStarted{}) {}

EffectQueue VessoyMachine::start() {
    EffectQueue queue;
    if (!std::holds_alternative<NotStarted>(state_)) return queue;
    // A limit of 0 ends as Done without a model request, not as IterationLimit.
    if (config_.max_iterations == 0) {
        finish(Done{}, queue);
    } else {
        build_model_request(queue);
    }
    return queue;
}

// Changes nothing itself. Now fits every state, a tool result needs WaitingForTool and the id of
// the call being run, and the model inputs need WaitingForModel, so after Finished only Now is
// accepted.
std::optional<MachineRefusal> VessoyMachine::refusal(const MachineInput& input) const {
    if (std::holds_alternative<Now>(input)) return std::nullopt;
    if (const auto* result = std::get_if<ToolResultInput>(&input)) {
        if (const auto* waiting = std::get_if<WaitingForTool>(&state_)) {
            // next is in range because dispatch_tool_calls stores this state only from inside its
            // loop, where next < calls.size().
            const std::string& expected = waiting->calls.at(waiting->next).id;
            if (result->call_id == expected) return std::nullopt;
            return MachineRefusal("tool result for `" + result->call_id + "`, but the core is waiting for `" +
                                  expected + "`");
        }
    } else if (std::holds_alternative<WaitingForModel>(state_)) {
        return std::nullopt;
    }
    return MachineRefusal("input `" + std::string(input_name(input)) + "` is not expected while the core is " +
                          std::string(state_display_name(state_)));
}

std::optional<MachineRefusal> VessoyMachine::handle_input(MachineInput input, EffectQueue& queue) {
    // Must come first: the std::get calls below would throw in another state, and a refused input
    // has to leave state_, clock_ and the queue untouched.
    if (std::optional<MachineRefusal> refused = refusal(input)) return refused;
    if (auto* now = std::get_if<Now>(&input)) {
        clock_ = now->ms;
    } else if (auto* event = std::get_if<ModelEvent>(&input)) {
        apply_stream_event(std::get<WaitingForModel>(state_), event->event, queue);
    } else if (std::holds_alternative<ModelEnd>(input)) {
        // Taken out of state_ because finish_model_turn assigns a new state, which would destroy
        // the reply while it is still in use.
        WaitingForModel reply = std::move(std::get<WaitingForModel>(state_));
        // A streamed call is closed by the start of the next one, so the last call is still open
        // here and would be lost without this step.
        if (reply.in_progress) {
            reply.tool_calls.push_back({reply.in_progress->id, reply.in_progress->name, reply.in_progress->arguments});
        }
        // Sent even for empty text; build_session_turns opens its assistant turn on this event.
        emit(queue, TextFinal{reply.content});
        finish_model_turn(std::move(reply.content), std::move(reply.tool_calls), std::move(reply.finish_reason),
                          reply.usage, queue);
    } else if (auto* response = std::get_if<ModelResponse>(&input)) {
        std::string content = response->content.value_or("");
        emit(queue, TextFinal{content});
        finish_model_turn(std::move(content), std::move(response->tool_calls), std::move(response->finish_reason),
                          response->usage, queue);
    } else if (auto* error = std::get_if<ModelError>(&input)) {
        fail(error->error, queue);
    } else {
        record_tool_result(std::move(std::get<ToolResultInput>(input)), queue);
    }
    return std::nullopt;
}

void VessoyMachine::apply_stream_event(WaitingForModel& reply, const chat::StreamEvent& event, EffectQueue& queue) {
    if (const auto* text = std::get_if<chat::TextDelta>(&event)) {
        reply.content += text->text;
        emit(queue, TextDelta{text->text});
    } else if (const auto* delta = std::get_if<chat::ToolCallDelta>(&event)) {
        // An id marks the start of a new call, so the open one is filed first. Deltas without an
        // id extend the open call: `{"a"` followed by `:1}` gives the arguments `{"a":1}`. With no
        // open call such a delta is dropped.
        if (!delta->id.empty()) {
            if (reply.in_progress) {
                reply.tool_calls.push_back(
                    {reply.in_progress->id, reply.in_progress->name, reply.in_progress->arguments});
            }
            reply.in_progress = WaitingForModel::PendingCall{delta->id, delta->name, delta->arguments};
        } else if (reply.in_progress) {
            reply.in_progress->arguments += delta->arguments;
            if (reply.in_progress->name.empty()) reply.in_progress->name = delta->name;
        }
    } else if (const auto* usage = std::get_if<chat::Usage>(&event)) {
        reply.usage = usage->usage;
    } else {
        reply.finish_reason = std::get<chat::Finish>(event).finish_reason;
    }
}

// Common end of streamed and whole replies. The assistant message enters conversation_ before a
// tool runs, so tool results follow the message that asked for them.
void VessoyMachine::finish_model_turn(std::string content, std::vector<chat::ModelToolCall> calls,
                                      std::optional<std::string> finish_reason, std::optional<chat::LlmUsage> usage,
                                      EffectQueue& queue) {
    if (usage) emit(queue, TokenUsage{*usage});
    ConversationMessage message{.content = std::move(content), .role = Role::Assistant};
    if (calls.empty()) {
        conversation_.push_back(std::move(message));
        after_model_turn(finish_reason, false, queue);
        return;
    }
    message.tool_calls.emplace();
    for (const chat::ModelToolCall& call : calls) message.tool_calls->push_back({call.id, call.name, call.arguments});
    conversation_.push_back(std::move(message));
    dispatch_tool_calls(
        WaitingForTool{.calls = std::move(calls), .finish_reason = std::move(finish_reason), .started_at = clock_},
        queue);
}

// Works through the calls in order, one tool at a time. An unknown tool is answered on the spot
// with an error result; a known one is queued as RunTool, and the rest waits in state_ until
// record_tool_result returns here with next advanced. For the calls unknown, known, unknown, the
// first pass answers call 0 and stops at 1; the second answers 2 and closes the round.
void VessoyMachine::dispatch_tool_calls(WaitingForTool waiting, EffectQueue& queue) {
    for (; waiting.next < waiting.calls.size(); ++waiting.next) {
        const chat::ModelToolCall& call = waiting.calls[waiting.next];
        nlohmann::json input = parse_arguments(call.arguments);
        emit(queue, ToolUse{call.id, call.name, input});
        const bool known = std::any_of(config_.tools.begin(), config_.tools.end(),
                                       [&](const chat::ToolDefinition& tool) { return tool.function.name == call.name; });
        if (known) {
            // Restarted per call; otherwise the second tool's fallback duration would include the
            // first tool's run.
            waiting.started_at = clock_;
            queue.emplace_back(RunTool{call.id, call.name, std::move(input)});
            state_ = std::move(waiting);
            return;
        }
        emit(queue, Hook{.phase = HookPhase::BeforeTool,
                         .action = HookAction::Blocked,
                         .name = "tool_dispatch",
                         .data = nlohmann::json{
                             {"call_id", call.id}, {"tool_name", call.name}, {"reason", "unknown_tool"}}});
        const std::string content = "unknown tool: " + call.name;
        emit(queue, ToolResult{call.id, content, true, clock_, 0});
        waiting.results.push_back({call.id, content, true});
    }
    // Reached once every call has a result; they form one Tool message in call order. Only results
    // is moved from, so finish_reason is still valid below.
    conversation_.push_back({.tool_results = std::move(waiting.results), .role = Role::Tool});
    after_model_turn(waiting.finish_reason, true, queue);
}

void VessoyMachine::record_tool_result(ToolResultInput result, EffectQueue& queue) {
    WaitingForTool waiting = std::move(std::get<WaitingForTool>(state_));
    // Timing supplied with the result wins; the fallback spans from the launch to the last Now
    // input.
    const ToolTiming timing =
        result.timing.value_or(ToolTiming{waiting.started_at, elapsed_ms(waiting.started_at, clock_)});
    emit(queue, ToolResult{result.call_id, result.content, result.is_error, timing.started_at_ms, timing.duration_ms});
    waiting.results.push_back({std::move(result.call_id), std::move(result.content), result.is_error});
    ++waiting.next;
    dispatch_tool_calls(std::move(waiting), queue);
}

// Chooses between another request and the end. Tool calls lead to another request even with
// `stop`, because the model has yet to see their results; plain text does so unless the reason is
// `stop`. With a limit of 3, turn_ values 0 and 1 continue and 2 ends, as IterationLimit after
// calls and as Done after plain text.
void VessoyMachine::after_model_turn(const std::optional<std::string>& finish_reason, bool had_tool_calls,
                                     EffectQueue& queue) {
    emit(queue, StepFinish{turn_, finish_reason.value_or("unknown")});
    if (!had_tool_calls && finish_reason == "stop") {
        finish(Done{}, queue);
    } else if (std::uint64_t{turn_} + 1 < config_.max_iterations) {
        ++turn_;
        build_model_request(queue);
    } else if (had_tool_calls) {
        emit(queue, Error{std::string(kMaxIterationsCode),
                          "exceeded max iterations (" + std::to_string(config_.max_iterations) + ")"});
        finish(IterationLimit{config_.max_iterations}, queue);
    } else {
        finish(Done{}, queue);
    }
}

void VessoyMachine::build_model_request(EffectQueue& queue) {
    const std::uint64_t limit = compression_limit(config_.budget_tokens, config_.reserve_tokens, config_.margin_tokens);
    // Runs before the messages are built, so that they are taken from the conversation as
    // compress_context leaves it.
    if (std::optional<ContextCompressed> compressed = compress_context(config_.system_prompt, conversation_, limit)) {
        emit(queue, *compressed);
    }
    chat::ChatRequest request{.model = config_.model,
                              .messages = request_messages(config_.system_prompt, conversation_),
                              .tools = config_.tools,
                              .stream = config_.stream};
    state_ = WaitingForModel{};
    queue.emplace_back(CallModel{std::move(request)});
}

// Text streamed so far is not added to conversation_; it goes away with the old state.
void VessoyMachine::fail(const chat::VessoyError& error, EffectQueue& queue) {
    emit(queue, Error{std::string(error.code()), error.what()});
    finish(Failed{error}, queue);
}

void VessoyMachine::finish(RunOutcome outcome, EffectQueue& queue) {
    state_ = Finished{};
    queue.emplace_back(Finish{std::move(outcome)});
}

}  // namespace plumewise::agents::runtime::machine
