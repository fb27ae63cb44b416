#include "plumewise/agents/runtime/structured/structured_run.hpp"

#include "../builtin/run_fixture.hpp"
#include "plumewise/testing/scoped_env.hpp"
#include "plumewise/testing/stand_in_agents.hpp"

namespace plumewise::agents::runtime::builtin::testing {
namespace {

namespace fs = std::filesystem;
using structured::AgentCallOptions;
using structured::AgentReply;
using structured::AgentRequest;
using structured::AgentRunError;

// Only score is required, and other properties are not forbidden, which the report test uses by
// adding note and tags.
constexpr std::string_view kSchema = R"({"type":"object","required":["score"],"properties":{"score":{"type":"number"}}})";
const std::string kValid = "Result:\n```json\n{\"score\": 0.5}\n```";

// Returns a copy of the thrown error so that a test can check it in several steps. If nothing is
// thrown, it records a failure and returns a filler error, since the caller still needs a value.
// Exceptions of other types pass through.
template <class Call>
AgentRunError error_of(Call call) {
    try {
        call();
    } catch (const AgentRunError& error) {
        return error;
    }
    ADD_FAILURE() << "the call succeeded";
    return AgentRunError::template_slot_missing("none");
}

/// The built-in agent against the scripted model.
class StructuredBuiltinTest : public BuiltinRunTest {
protected:
    AgentReply ask(const AgentRequest& request) {
        // The entry asks for no streaming; the environment does.
        if (streamed()) extra_["TARNEX_STREAM"] = "true";
        dispatch::AgentRunSettings settings;
        settings.environment = environment();
        return structured::run_agent_events(request, AgentCallOptions{.cwd = workspace_.path()}.with_agent_key("tarnex"),
                                            settings);
    }
    /// The user prompt of request `index`.
    std::string prompt_of(std::size_t index) const { return request(index)["messages"].back()["content"]; }
};

TEST_P(StructuredBuiltinTest, AValidReplyValidatesOnTheFirstAttempt) {
    script({says(kValid)});
    // The escaped braces reach the model as plain {{this}}, without being taken for a slot that
    // needs a value.
    const AgentReply reply = ask(AgentRequest::make("rate \\{{this\\}}", std::string(kSchema)));
    EXPECT_EQ(reply.attempts, 1u);
    EXPECT_EQ(reply.value, (nlohmann::json{{"score", 0.5}}));
    // The text is the parsed value written out again with an indent of two, not the model's own
    // wording or its code fence.
    EXPECT_EQ(reply.text, "{\n  \"score\": 0.5\n}");
    EXPECT_EQ(prompt_of(0), "rate {{this}}");
}

TEST_P(StructuredBuiltinTest, AnInvalidReplyIsShownBackWithItsErrors) {
    script({says("no json here"), says(kValid)});
    AgentRequest request = AgentRequest::make("rate it", std::string(kSchema));
    // Counts the attempts after the first, so 1 allows two in all.
    request.max_retries = 1;
    const AgentReply reply = ask(request);
    EXPECT_EQ(reply.attempts, 2u);
    const std::string second = prompt_of(1);
    // Ends where the JSON parser's own message begins, so the test does not depend on its wording.
    const std::string start = "rate it\n\n## Previous response\nno json here\n\n## Validation errors\n- JSON parse error: ";
    EXPECT_TRUE(second.starts_with(start)) << second;
    EXPECT_TRUE(second.ends_with(
        "\n\n\nPlease respond again. Your response MUST contain a single ```json block matching the schema."))
        << second;
}

TEST_P(StructuredBuiltinTest, RetriesAreBoundedByTheRequest) {
    script({says("a"), says("b"), says("c"), says("d")});
    AgentRequest request = AgentRequest::make("rate it", std::string(kSchema));
    // Without retries the validation error comes back directly, not wrapped as MaxRetriesExceeded.
    const AgentRunError bare = error_of([&] { ask(request); });
    EXPECT_EQ(bare.kind(), AgentRunError::Kind::ValidationFailed);
    EXPECT_EQ(bare.response(), "a");
    EXPECT_EQ(model_.calls(), 1u);

    // Two retries mean three attempts, which use up b, c and d; with the call before, the model
    // has been asked four times. The last request, index 3, therefore quotes c, and the error
    // holds d.
    request.max_retries = 2;
    const AgentRunError spent = error_of([&] { ask(request); });
    EXPECT_EQ(spent.kind(), AgentRunError::Kind::MaxRetriesExceeded);
    EXPECT_TRUE(std::string(spent.what()).starts_with("max retries exceeded; last error: validation failed: JSON parse error: "))
        << spent.what();
    ASSERT_TRUE(spent.last());
    EXPECT_EQ(spent.last()->response(), "d");
    EXPECT_EQ(model_.calls(), 4u);
    // Every retry builds on the rendered prompt, never on an earlier retry prompt.
    EXPECT_TRUE(prompt_of(3).starts_with("rate it\n\n## Previous response\nc\n\n")) << prompt_of(3);
}

TEST_P(StructuredBuiltinTest, TheReportFillsItsSlotsFromTheValue) {
    script({says("```json\n{\"score\":0.5,\"note\":\"fine\",\"tags\":[1]}\n```"), says(kValid)});
    AgentRequest request = AgentRequest::make("rate it", std::string(kSchema));
    request.render_report = true;
    // A string fills its slot without quotes and an array as compact JSON, while report_body is
    // the whole value, indented. Its keys come out sorted, note before score, because
    // nlohmann::json orders them.
    request.report_template = "score={{score}} note={{note}} tags={{tags}}\n{{report_body}}";
    EXPECT_EQ(ask(request).text,
              "score=0.5 note=fine tags=[1]\n{\n  \"note\": \"fine\",\n  \"score\": 0.5,\n  \"tags\": [\n    1\n  ]\n}");

    // A slot that names no property of the value is an error and is not left blank.
    request.report_template = "{{nope}}";
    const AgentRunError missing = error_of([&] { ask(request); });
    EXPECT_EQ(missing.kind(), AgentRunError::Kind::ReportTemplateSlotMissing);
    EXPECT_STREQ(missing.what(), "report template slot missing: 'nope'");
}

// Runs each test with streaming off and on. The leading :: is needed because the enclosing
// namespace is also called testing and would be found first.
INSTANTIATE_TEST_SUITE_P(Replies, StructuredBuiltinTest, ::testing::Bool(), stream_name);

/// The claude stand-in, printing its result lines.
class StructuredProgramTest : public ::testing::Test {
protected:
    AgentReply ask(const std::string& scenario, AgentRequest request) {
        agents_.scenario("claude", scenario);
        return structured::run_agent_events(request, AgentCallOptions{.cwd = workspace_.path()}.with_agent_key("claude"));
    }
    /// A scenario line printing claude's result line; the stand-in reads backslashes as escapes.
    static std::string result_line(const std::string& text) {
        std::string line;
        for (const char c : nlohmann::json{{"type", "result"}, {"subtype", "success"}, {"result", text}}.dump()) {
            line += c == '\\' ? std::string("\\\\") : std::string(1, c);
        }
        return "out " + line + "\n";
    }

    // Must be declared before the two variables below, which are initialised from it. Destruction
    // runs in reverse, so both guards end while agents_ still exists.
    plumewise::testing::StandInAgents agents_{{"claude"}};
    plumewise::testing::ScopedEnv path_{"PATH", agents_.bin().string()};
    plumewise::testing::ScopedEnv scenarios_{"FAKE_AGENT_SCENARIO", agents_.scenario_variable()};
    plumewise::testing::ScratchDir workspace_;
};

TEST_F(StructuredProgramTest, TheFinalMessagesFormTheReplyWhateverTheExitStatus) {
    const AgentRequest request = AgentRequest::make("rate it", std::string(kSchema));
    // The JSON is split inside the key, "sco" and "re", so it parses only if the two result texts
    // are joined with nothing between them.
    EXPECT_EQ(ask(result_line("```json\n{\"sco") + result_line("re\": 2}\n```"), request).value, (nlohmann::json{{"score", 2}}));
    EXPECT_EQ(ask(result_line(kValid) + "exit 1\n", request).value, (nlohmann::json{{"score", 0.5}}));

    // Plain output is not a result line. The run then fails in validation, with a JSON parse
    // error, and not as an Invocation error.
    const AgentRunError silent = error_of([&] { ask("out plain words\n", request); });
    EXPECT_EQ(silent.kind(), AgentRunError::Kind::ValidationFailed);
    ASSERT_EQ(silent.errors().size(), 1u);
    EXPECT_TRUE(silent.errors()[0].starts_with("JSON parse error: ")) << silent.errors()[0];
}

TEST_F(StructuredProgramTest, NothingRunsForAMissingSlotOrAnUnknownKey) {
    const fs::path record = agents_.record_folder("claude");
    agents_.scenario("claude", "record " + record.string() + "\n" + result_line(kValid));
    const AgentRunError slot = error_of([&] {
        structured::run_agent_events(AgentRequest::make("about {{topic}}", std::string(kSchema)),
                                     AgentCallOptions{}.with_agent_key("claude"));
    });
    EXPECT_STREQ(slot.what(), "template slot missing: 'topic'");
    EXPECT_FALSE(fs::exists(record));

    // An unknown key is reported as an Invocation error, and the message lists the keys that can
    // be used.
    const AgentRunError unknown = error_of([&] {
        structured::run_agent_events(AgentRequest::make("go", std::string(kSchema)), AgentCallOptions{}.with_agent_key("foo"));
    });
    EXPECT_EQ(unknown.kind(), AgentRunError::Kind::Invocation);
    EXPECT_STREQ(unknown.what(),
                 "agent invocation failed: Agent 'foo' is not runnable. Supported: codex, claude, gemini, opencode, cursor, pi, tarnex");
}

}  // namespace
}  // namespace plumewise::agents::runtime::builtin::testing
