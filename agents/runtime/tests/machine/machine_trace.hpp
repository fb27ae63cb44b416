/*
 * Renders machine effects as text through three overloads: a queue is described effect by effect,
 * and an effect that wraps a loop event passes it on to the event overload. The functions are
 * inline because several test files include this header. The expected tables compare these strings
 * exactly, so a changed word or blank here changes the expectations of those tests.
 */
#pragma once

// Effects written as one line each, so that tests compare whole runs as tables of texts.

#include <string>
#include <vector>

#include "plumewise/agents/runtime/chat/wire_request.hpp"
#include "plumewise/agents/runtime/machine/vessoy_machine.hpp"

namespace plumewise::agents::runtime::machine {

inline std::string describe(const LoopEvent& event) {
    // std::visit needs an overload for every alternative of LoopEvent, so a new event type fails
    // to compile until it gets its own line here.
    struct Describe {
        std::string operator()(const TextDelta& e) const { return "TextDelta " + e.text; }
        std::string operator()(const TextFinal& e) const { return "TextFinal " + e.text; }
        std::string operator()(const ToolUse& e) const { return "ToolUse " + e.id + " " + e.name + " " + e.input.get().dump(); }
        std::string operator()(const ToolResult& e) const {
            // Times are written as start+duration: "10+15" is a tool that started at 10 ms and
            // took 15 ms.
            return "ToolResult " + e.call_id + " " + e.content + (e.is_error ? " error " : " ok ") +
                   std::to_string(e.started_at_ms) + "+" + std::to_string(e.duration_ms);
        }
        std::string operator()(const ContextCompressed& e) const {
            return "ContextCompressed " + std::to_string(e.original_tokens) + "->" + std::to_string(e.compressed_tokens) +
                   " turns " + std::to_string(e.turns_summarized);
        }
        std::string operator()(const StepFinish& e) const {
            return "StepFinish " + std::to_string(e.iteration) + " " + e.finish_reason;
        }
        // Only input and output counts are written, so a wrong total would not show in a trace.
        std::string operator()(const TokenUsage& e) const {
            return "TokenUsage " + std::to_string(e.usage.input_tokens) + "/" + std::to_string(e.usage.output_tokens);
        }
        std::string operator()(const Error& e) const { return "Error " + e.code + " " + e.message; }
        std::string operator()(const HarnessSnapshot&) const { return "HarnessSnapshot"; }
        std::string operator()(const Hook& e) const {
            return "Hook " + std::string(hook_phase_name(e.phase)) + " " + std::string(hook_action_name(e.action)) + " " +
                   e.name + " " + e.data.get().dump();
        }
    };
    return std::visit(Describe{}, event);
}

inline std::string describe(const MachineEffect& effect) {
    if (const auto* call = std::get_if<CallModel>(&effect)) {
        // Only the messages are written, in their wire form; the model name and tool definitions
        // of the request stay outside the comparison.
        return "CallModel " + chat::serialize_messages(call->request.messages);
    }
    if (const auto* run = std::get_if<RunTool>(&effect)) return "RunTool " + run->id + " " + run->name + " " + run->input.get().dump();
    if (const auto* emitted = std::get_if<Emit>(&effect)) return describe(emitted->event);
    // Finish is what remains after the three checks above. std::get throws if the effect holds
    // something else, so a new effect type needs its own branch before this line.
    const RunOutcome& outcome = std::get<Finish>(effect).outcome;
    if (const auto* limit = std::get_if<IterationLimit>(&outcome)) return "Finish IterationLimit " + std::to_string(limit->limit);
    if (const auto* failed = std::get_if<Failed>(&outcome)) return std::string("Finish Failed ") + failed->error.what();
    // Reached for every outcome that is neither a limit nor a failure, so a new outcome would read
    // as Done until it gets a branch.
    return "Finish Done";
}

inline std::vector<std::string> describe(const EffectQueue& queue) {
    std::vector<std::string> lines;
    for (const MachineEffect& effect : queue) lines.push_back(describe(effect));
    return lines;
}

}  // namespace plumewise::agents::runtime::machine
