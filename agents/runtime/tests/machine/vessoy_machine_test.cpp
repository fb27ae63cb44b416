/*
 * Drives VessoyMachine by hand, without a model, tools or a clock. start() gives the first
 * effects, and each handle_input appends to the same queue what the driver has to do next: call
 * the model, run one tool, pass on an event or finish. Time is also an input, so traces repeat
 * exactly. The tests compare the whole trace with expected lines and check that a refused input
 * leaves both state and queue unchanged.
 */
#include "plumewise/agents/runtime/machine/vessoy_machine.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "machine_trace.hpp"

namespace plumewise::agents::runtime::machine {
namespace {

// The wire form of the message that task() builds; the two have to change together.
constexpr char kUserGo[] = R"({"role":"user","content":"go"})";

// read_file is the only tool the machine knows, so calls to other names take the unknown-tool
// path. In these short runs the budget is large enough that no compression lines appear in the
// traces.
MachineConfig config_with(std::uint32_t max_iterations) {
    chat::ToolDefinition read_file{.function = {.name = "read_file", .parameters = nlohmann::json::object()}};
    return MachineConfig{.model = "m", .tools = {read_file}, .budget_tokens = 12000, .max_iterations = max_iterations};
}

Conversation task() { return {ConversationMessage{.content = "go", .role = Role::User}}; }

// Builds a complete, unstreamed reply. The default empty content still produces a final text
// event, seen in the tables as "TextFinal " with a trailing blank.
MachineInput reply(std::vector<chat::ModelToolCall> calls, std::optional<std::string> finish_reason,
                   std::string content = "") {
    return ModelResponse{.tool_calls = std::move(calls), .content = std::move(content), .finish_reason = std::move(finish_reason)};
}

MachineInput result(std::string id, std::string content) {
    return ToolResultInput{.call_id = std::move(id), .content = std::move(content)};
}

// An empty id or name stands for a fragment that does not carry that part, as in streamed replies
// where later pieces bring only more arguments.
MachineInput delta(std::string id, std::string name, std::string arguments) {
    return ModelEvent{chat::ToolCallDelta{std::move(id), std::move(name), std::move(arguments)}};
}

/// Starts a machine, feeds every input (each must be accepted) and describes all effects in order.
std::vector<std::string> run_script(std::uint32_t max_iterations, std::vector<MachineInput> inputs) {
    VessoyMachine machine(config_with(max_iterations), task());
    EffectQueue queue = machine.start();
    for (MachineInput& input : inputs) {
        // The name is copied first because the input is moved into the machine before the failure
        // message may need it.
        const std::string name(input_name(input));
        const std::optional<MachineRefusal> refused = machine.handle_input(std::move(input), queue);
        EXPECT_FALSE(refused) << name << ": " << refused->what();
    }
    return describe(queue);
}

TEST(VessoyMachine, RunsTurnsToTheirEnd) {
    struct Case {
        std::string name;
        std::uint32_t max_iterations;
        std::vector<MachineInput> inputs;
        std::vector<std::string> expected;
    };
    // A turn without calls ends the run on "stop" or when the limit is reached, in both cases as
    // Done. A turn with calls asks the model again even on "stop", and ends as IterationLimit once
    // the limit is used up. A limit of 0 finishes at once without a model call.
    const std::string first_request = std::string("CallModel [") + kUserGo + "]";
    // With calls and no text, the assistant message has no content field; without calls an empty
    // content is still sent. The arguments go back as the same string the model gave.
    const std::string after_read = std::string("CallModel [") + kUserGo +
                                   R"(,{"role":"assistant","tool_calls":[{"id":"a","type":"function","function":{"name":"read_file","arguments":"{\"path\":\"x\"}"}}]})"
                                   R"(,{"role":"tool","content":"text","tool_call_id":"a"}])";
    // Tools run one after another in call order, and an unknown one is answered by the machine
    // itself without RunTool. Arguments that are not JSON appear as null in events but stay
    // unchanged in the next request. In the streamed case the first fragment has no call to join
    // and is dropped; the later fragment without an id continues call "a" and gives it its name.
    // Of two usages or finish reasons the later one counts.
    const std::vector<Case> cases = {
        {"no model call allowed", 0, {}, {"Finish Done"}},
        {"stop without calls ends the run",
         3,
         {Now{5}, reply({}, "stop", "hi")},
         {first_request, "TextFinal hi", "StepFinish 0 stop", "Finish Done"}},
        {"the last allowed turn still runs its tools",
         1,
         {Now{10}, reply({{"a", "read_file", R"({"path":"x"})"}}, "tool_calls"), Now{25}, result("a", "text")},
         {first_request, "TextFinal ", R"(ToolUse a read_file {"path":"x"})", R"(RunTool a read_file {"path":"x"})",
          "ToolResult a text ok 10+15", "StepFinish 0 tool_calls",
          "Error E_VESSOY_MAX_ITERATIONS exceeded max iterations (1)", "Finish IterationLimit 1"}},
        {"stop together with calls asks the model again",
         3,
         {reply({{"a", "read_file", R"({"path":"x"})"}}, "stop"), result("a", "text")},
         {first_request, "TextFinal ", R"(ToolUse a read_file {"path":"x"})", R"(RunTool a read_file {"path":"x"})",
          "ToolResult a text ok 0+0", "StepFinish 0 stop", after_read}},
        {"no finish reason and no calls is unknown and asks again while the limit allows",
         2,
         {reply({}, std::nullopt), reply({}, std::nullopt)},
         {first_request, "TextFinal ", "StepFinish 0 unknown",
          std::string("CallModel [") + kUserGo + R"(,{"role":"assistant","content":""}])", "TextFinal ",
          "StepFinish 1 unknown", "Finish Done"}},
        {"an unknown tool is answered in its place in call order",
         3,
         {Now{7}, reply({{"a", "x", "{}"}, {"b", "read_file", "not json"}}, "tool_calls"), result("b", "text")},
         {first_request, "TextFinal ", "ToolUse a x {}",
          R"(Hook before_tool blocked tool_dispatch {"call_id":"a","reason":"unknown_tool","tool_name":"x"})",
          "ToolResult a unknown tool: x error 7+0", "ToolUse b read_file null", "RunTool b read_file null",
          "ToolResult b text ok 7+0", "StepFinish 0 tool_calls",
          std::string("CallModel [") + kUserGo +
              R"(,{"role":"assistant","tool_calls":[{"id":"a","type":"function","function":{"name":"x","arguments":"{}"}},)"
              R"({"id":"b","type":"function","function":{"name":"read_file","arguments":"not json"}}]})"
              R"(,{"role":"tool","content":"unknown tool: x","tool_call_id":"a"},{"role":"tool","content":"text","tool_call_id":"b"}])"}},
        {"a model error fails the run",
         3,
         {ModelError{chat::VessoyError::error_response("http://h/v1/chat/completions", 429, "slow down")}},
         {first_request,
          "Error E_VESSOY_LLM_ERROR_RESPONSE E_VESSOY_LLM_ERROR_RESPONSE: HTTP 429 from http://h/v1/chat/completions: slow down",
          "Finish Failed E_VESSOY_LLM_ERROR_RESPONSE: HTTP 429 from http://h/v1/chat/completions: slow down"}},
        {"streamed fragments assemble calls by id and keep the last usage and reason",
         1,
         {delta("", "read_file", "ignored"), ModelEvent{chat::TextDelta{"he"}}, ModelEvent{chat::TextDelta{"y"}},
          delta("a", "", R"({"pa)"), delta("", "read_file", R"(th":"x"})"), delta("b", "read_file", "{}"),
          ModelEvent{chat::Usage{{1, 2, std::nullopt}}}, ModelEvent{chat::Usage{{3, 4, 7}}},
          ModelEvent{chat::Finish{"length"}}, ModelEvent{chat::Finish{"tool_calls"}}, ModelEnd{}, result("a", "1"),
          result("b", "2")},
         {first_request, "TextDelta he", "TextDelta y", "TextFinal hey", "TokenUsage 3/4",
          R"(ToolUse a read_file {"path":"x"})", R"(RunTool a read_file {"path":"x"})", "ToolResult a 1 ok 0+0",
          "ToolUse b read_file {}", "RunTool b read_file {}", "ToolResult b 2 ok 0+0", "StepFinish 0 tool_calls",
          "Error E_VESSOY_MAX_ITERATIONS exceeded max iterations (1)", "Finish IterationLimit 1"}},
    };
    for (const Case& c : cases) {
        // The cases are const and run_script consumes its inputs, so each run gets its own copy.
        std::vector<MachineInput> inputs = c.inputs;
        EXPECT_EQ(run_script(c.max_iterations, std::move(inputs)), c.expected) << c.name;
    }
}

TEST(VessoyMachine, TakesTheDriversTimingWhenGiven) {
    VessoyMachine machine(config_with(1), task());
    EffectQueue queue = machine.start();
    ASSERT_FALSE(machine.handle_input(reply({{"a", "read_file", "{}"}}, "tool_calls"), queue));
    // Without a timing in the result, the start at 0 and this clock value would give "0+100"; the
    // expected "40+9" shows that the driver's own timing wins.
    ASSERT_FALSE(machine.handle_input(Now{100}, queue));
    ToolResultInput timed{.timing = ToolTiming{40, 9}, .call_id = "a", .content = "t"};
    ASSERT_FALSE(machine.handle_input(timed, queue));
    // Entry 4 follows the model call, final text, tool use and tool run.
    EXPECT_EQ(describe(queue).at(4), "ToolResult a t ok 40+9");
    EXPECT_TRUE(machine.finished());
}

TEST(VessoyMachine, RefusesInputsThatDoNotFitItsStateAndStaysAsItWas) {
    // "before" brings the machine into a state, "refused" does not fit there, and "next" does fit
    // and shows that the run can go on.
    struct Case {
        std::vector<MachineInput> before;
        MachineInput refused;
        std::string message;
        MachineInput next;
    };
    const std::vector<MachineInput> two_calls = {reply({{"a", "read_file", "{}"}, {"b", "read_file", "{}"}}, "tool_calls")};
    // The cases cover a result for the wrong call, a model input during a tool wait, a tool result
    // during a model wait and a reply after the end. The clock input Now is still accepted once
    // the machine has finished.
    const std::vector<Case> cases = {
        {two_calls, result("b", "early"), "tool result for `b`, but the core is waiting for `a`", result("a", "1")},
        {two_calls, ModelEnd{}, "input `model_end` is not expected while the core is waiting for a tool", result("a", "1")},
        {{}, result("a", "1"), "input `tool_result` is not expected while the core is waiting for the model", reply({}, "stop")},
        {{reply({}, "stop")}, reply({}, "stop"), "input `model_response` is not expected while the core is finished",
         Now{1}},
    };
    for (const Case& c : cases) {
        VessoyMachine machine(config_with(3), task());
        EffectQueue queue = machine.start();
        for (const MachineInput& input : c.before) ASSERT_FALSE(machine.handle_input(input, queue));
        // The queue already holds the effects of earlier inputs, so the refusal is checked by its
        // unchanged size and not by emptiness.
        const std::size_t before = queue.size();
        const std::optional<MachineRefusal> refused = machine.handle_input(c.refused, queue);
        ASSERT_TRUE(refused) << c.message;
        EXPECT_STREQ(refused->what(), c.message.c_str());
        EXPECT_EQ(queue.size(), before) << c.message;
        ASSERT_FALSE(machine.handle_input(c.next, queue)) << c.message;

        // A second machine gets the same inputs without the refused one. Equal traces show that
        // the refusal left nothing behind, not even state that would show only in later effects.
        std::vector<MachineInput> undisturbed = c.before;
        undisturbed.push_back(c.next);
        EXPECT_EQ(describe(queue), run_script(3, undisturbed)) << c.message;
    }
}

TEST(VessoyMachine, StartsOnlyOnce) {
    VessoyMachine machine(config_with(3), task());
    EXPECT_EQ(machine.start().size(), 1U);
    // A second start gives no effects, so the model is not asked twice, and the machine keeps
    // waiting for the first reply.
    EXPECT_TRUE(machine.start().empty());
    EXPECT_EQ(state_display_name(machine.state()), "waiting for the model");
}

}  // namespace
}  // namespace plumewise::agents::runtime::machine
