/*
 * Runs the built-in agent from prompt to exit against scripted model replies, and checks its
 * output, events, saved session files and errors. A test queues replies in the order the model
 * will be asked, starts a run, then looks at the result, the requests the model received and the
 * folders on disk. The suite is instantiated over a bool that chooses between streamed and whole
 * replies, so expectations that differ branch on streamed().
 */
#include "plumewise/agents/runtime/builtin/builtin_run.hpp"

#include <chrono>
#include <memory>
#include <regex>

#include "run_fixture.hpp"
#include "plumewise/agents/runtime/sessions/session_store.hpp"

namespace plumewise::agents::runtime::builtin::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string_view> tags(const RunResult& result) {
    std::vector<std::string_view> found;
    for (const events::AgentEvent& event : result.events) found.push_back(events::payload_tag(event.payload));
    return found;
}

TEST_P(BuiltinRunTest, OneStopReplyNumbersItsEventsAndSavesTheSession) {
    script({says("hello")});
    const RunResult result = run("greet");
    // The streamed message is evaluated just when the assertion fails, so reading error here does
    // no harm on a run that produced output.
    ASSERT_TRUE(result.output) << result.error->what();
    EXPECT_EQ(result.output->exit_code, 0);
    // A streamed run prints the text as it arrives and then the final text with a newline, so
    // hello appears twice; a whole reply is printed once.
    EXPECT_EQ(result.output->stdout_bytes, streamed() ? "hellohello\n" : "hello\n");
    const std::string id = result.session_id();
    // The pattern is that of a random (version 4) UUID in lower case: the third group starts with
    // 4 and the fourth with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"))) << id;
    EXPECT_TRUE(result.output->stderr_bytes.ends_with("\tSession: " + id + "\n")) << result.output->stderr_bytes;
    EXPECT_EQ(result.output->usage, (events::TokenUsage{.input_tokens = 10, .output_tokens = 2}));

    std::vector<std::string_view> expected = {"session_started", "tarnex_text_final", "token_usage_line",
                                              "tarnex_step_finish"};
    // The delta belongs between session_started and the final text, hence the insert at the second
    // position. The scripted text arrives as one delta.
    if (streamed()) expected.insert(expected.begin() + 1, "tarnex_text_delta");
    EXPECT_EQ(tags(result), expected);
    // Sequence numbers start at 0 and have no gaps, so each equals the event's position in the
    // list.
    for (std::size_t i = 0; i < result.events.size(); ++i) {
        EXPECT_EQ(result.events[i].seq, i);
        EXPECT_EQ(result.events[i].agent_key, "tarnex");
    }

    const sessions::SessionFile session = sessions::SessionStore::load(sessions_.path(), id);
    ASSERT_EQ(session.turns.size(), 2u);
    EXPECT_EQ(session.turns[0], (sessions::SessionTurn{.role = "user", .content = "greet"}));
    EXPECT_EQ(session.turns[1], (sessions::SessionTurn{.role = "assistant", .content = "hello"}));
    EXPECT_EQ(session.cwd, workspace_.path().string());
    // The index maps a working directory to the id of its session, and after one run it has this
    // single entry.
    EXPECT_EQ(nlohmann::json::parse(plumewise::testing::read_file(sessions_.path() / "index.json")),
              (nlohmann::json{{workspace_.path().string(), id}}));
}

TEST_P(BuiltinRunTest, AToolRoundSendsTheCallAndItsResultBack) {
    script({calls("call_1", "write_file", {{"path", "d/e/hello.txt"}, {"content", "hello"}}), says("done")});
    const RunResult result = run("write it");
    ASSERT_TRUE(result.output) << result.error->what();
    // Neither d nor d/e exists beforehand, so this also shows that the write creates missing
    // parent folders.
    EXPECT_EQ(plumewise::testing::read_file(workspace_.path() / "d/e/hello.txt"), "hello");

    // Requests count from 0, so this is the second one, made after the tool ran. Its last two
    // messages must be the assistant's call and the tool's answer, tied together by the id call_1.
    const nlohmann::json messages = request(1)["messages"];
    // Without this stop, a shorter list would make size() - 2 wrap around in the index below.
    ASSERT_GE(messages.size(), 2u);
    const nlohmann::json& assistant = messages[messages.size() - 2];
    EXPECT_EQ(assistant["role"], "assistant");
    EXPECT_EQ(assistant["tool_calls"][0]["id"], "call_1");
    EXPECT_EQ(assistant["tool_calls"][0]["function"]["name"], "write_file");
    const nlohmann::json& tool = messages.back();
    EXPECT_EQ(tool["role"], "tool");
    EXPECT_EQ(tool["tool_call_id"], "call_1");
    EXPECT_EQ(tool["content"], "wrote 5 bytes to " + (workspace_.path() / "d/e/hello.txt").string());

    const auto session = sessions::SessionStore::load(sessions_.path(), result.session_id());
    std::vector<std::string> roles;
    for (const auto& turn : session.turns) roles.push_back(turn.role);
    // One tool round gives four turns: the prompt, the assistant's call, the tool's result and the
    // closing reply.
    EXPECT_EQ(roles, (std::vector<std::string>{"user", "assistant", "tool", "assistant"}));
    ASSERT_TRUE(session.turns[1].tool_calls);
    // The JSON library orders object keys by name, so content comes before path although the
    // script gave them the other way round.
    EXPECT_EQ(session.turns[1].tool_calls->at(0).input, R"({"content":"hello","path":"d/e/hello.txt"})");
}

TEST_P(BuiltinRunTest, AFailedRunReportsExactlyOneErrorAndSavesNothing) {
    // The error body is sent as plain JSON in both modes, since a refused request has no stream to
    // break off.
    model_.enqueue(plumewise::testing::ScriptedReply::json(R"({"error":"slow down"})", 429));
    const RunResult limited = run("go");
    ASSERT_TRUE(limited.output);
    EXPECT_EQ(limited.output->exit_code, 1);
    EXPECT_EQ(limited.error_events(), 1u);
    const auto quota = limited.payloads<events::QuotaExceeded>();
    ASSERT_EQ(quota.size(), 1u);
    EXPECT_EQ(quota[0].info.category, events::QuotaCategory::Requests);
    EXPECT_EQ(quota[0].info.agent_key, "tarnex");
    // The quota details reach the caller twice, as an event and in the output, and the two must
    // agree.
    EXPECT_EQ(limited.output->quota, quota[0].info);
    EXPECT_TRUE(limited.output->stderr_bytes.starts_with("E_WENDLOOP_LLM_ERROR_RESPONSE: HTTP 429 from "))
        << limited.output->stderr_bytes;
    EXPECT_FALSE(fs::exists(sessions_.path() / (limited.session_id() + ".json")));

    // With a limit of 1, the single request is spent on a reply that asks for a tool, so no
    // iteration is left to send the result back and the run fails.
    extra_["TARNEX_MAX_ITERATIONS"] = "1";
    script({calls("c1", "read_file", {{"path", "x"}})});
    const RunResult capped = run("go");
    ASSERT_TRUE(capped.output);
    EXPECT_EQ(capped.output->exit_code, 1);
    EXPECT_EQ(capped.output->stderr_bytes, "E_WENDLOOP_MAX_ITERATIONS: exceeded max iterations (1)");
    EXPECT_EQ(capped.error_events(), 1u);
    // The count covers both runs: one request refused with 429 and one in the capped run. A retry
    // after the 429 would make it 3.
    EXPECT_EQ(model_.calls(), 2u);
}

// A streamed reply is fed as it is decoded, so the text before a bad chunk has reached the
// events and the output when the run fails at it.
TEST_P(BuiltinRunTest, AStreamedReplyBrokenOffAtABadChunkFailsAfterTheTextBeforeIt) {
    if (!streamed()) GTEST_SKIP() << "only a streamed reply has chunks";
    // The first two chunks are well formed and carry par and tial; the third is cut-off JSON, so
    // the closing [DONE] is never reached.
    model_.enqueue(plumewise::testing::ScriptedReply::sse({R"({"choices":[{"delta":{"content":"par"}}]})",
                                                           R"({"choices":[{"delta":{"content":"tial"}}]})",
                                                           R"({"choices":[}")", "[DONE]"}));
    const RunResult result = run("go");
    ASSERT_TRUE(result.output) << result.error->what();
    EXPECT_EQ(result.output->exit_code, 1);
    // The two deltas are printed as they came, with no final text and no newline after them,
    // because the run stops before the reply is complete.
    EXPECT_EQ(result.output->stdout_bytes, "partial");
    EXPECT_TRUE(result.output->stderr_bytes.starts_with(
        "E_WENDLOOP_STREAM_PROTOCOL: invalid stream event at line 5: JSON parse error: "))
        << result.output->stderr_bytes;
    EXPECT_EQ(tags(result), (std::vector<std::string_view>{"session_started", "tarnex_text_delta", "tarnex_text_delta",
                                                           "raw_line"}));
    EXPECT_FALSE(fs::exists(sessions_.path() / (result.session_id() + ".json")));
}

TEST_P(BuiltinRunTest, NoIterationsMakesNoRequestAndStillSavesTheSession) {
    // A limit of 0 counts as a finished run with exit code 0, whereas the limit of 1 in the test
    // above is an error because a tool call was still pending. No reply is scripted, since none is
    // asked for.
    extra_["TARNEX_MAX_ITERATIONS"] = "0";
    const RunResult result = run("go");
    ASSERT_TRUE(result.output);
    EXPECT_EQ(result.output->exit_code, 0);
    EXPECT_EQ(model_.calls(), 0u);
    EXPECT_TRUE(fs::exists(sessions_.path() / (result.session_id() + ".json")));
}

TEST_P(BuiltinRunTest, AnUnreadableInstructionsFileFailsBeforeAnyRequest) {
    // A directory under the file's name exists but cannot be read as a file, and this holds
    // whatever permissions the test runs with.
    fs::create_directory(workspace_.path() / "AGENTS.md");
    const RunResult result = run("go");
    ASSERT_TRUE(result.output);
    EXPECT_EQ(result.output->exit_code, 1);
    EXPECT_EQ(result.error_events(), 1u);
    EXPECT_TRUE(result.output->stderr_bytes.starts_with("E_WENDLOOP_AGENTS_MD_READ: failed to read AGENTS.md: "))
        << result.output->stderr_bytes;
    EXPECT_EQ(model_.calls(), 0u);
}

TEST_P(BuiltinRunTest, AZeroContextBudgetCompressesBeforeEveryRequest) {
    extra_["TARNEX_CONTEXT_BUDGET_TOKENS"] = "0";
    // Reading a file that does not exist does not end the run: the failure goes back to the model,
    // which is then asked a second time.
    script({calls("c1", "read_file", {{"path", "missing.txt"}}), says("done")});
    const RunResult result = run("go");
    ASSERT_TRUE(result.output);
    EXPECT_EQ(model_.calls(), 2u);
    // One compression event for each of the two requests, the first included, although little has
    // been said by then.
    EXPECT_EQ(result.payloads<events::TarnexContextCompressed>().size(), 2u);
}

TEST_P(BuiltinRunTest, APersonaNarrowsTheToolsAndSaysWhichItRemoved) {
    script({says("ok")});
    sdk::runner::AgentRunOptions options;
    // The persona's tools list works as an allow list: every tool not named in it is taken away.
    options.persona = nlohmann::json{{"name", "reader"}, {"description", ""}, {"prompt", ""}, {"tools", {"read_file"}}};
    const RunResult result = run("go", options);
    ASSERT_TRUE(result.output);
    const auto hooks = result.payloads<events::Hook>();
    ASSERT_EQ(hooks.size(), 1u);
    EXPECT_EQ(hooks[0].hook_name, "persona_tool_policy");
    EXPECT_EQ(hooks[0].phase, events::HookPhase::RunStart);
    EXPECT_EQ(hooks[0].action, events::HookAction::Modified);
    // The removed names are compared as a JSON array, so their order matters as well as their
    // presence.
    EXPECT_EQ(hooks[0].payload,
              (nlohmann::json{{"removed", {"write_file", "run_bash", "git", "read_skill", "spawn_subagent"}}}));
    EXPECT_EQ(offered_tools(0), (std::vector<std::string>{"read_file"}));
}

TEST_P(BuiltinRunTest, WithoutAnApiKeyTheRunFailsToStart) {
    // This environment is built by hand with the model's address and the sessions folder but no
    // key, so the missing key is the reason for the failure.
    const foundation::platform::EnvironmentSnapshot no_key{.variables = {{"TARNEX_LLM_URL", model_.base_url()},
                                                              {"TARNEX_SESSIONS_DIR", sessions_.path().string()}}};
    std::vector<events::AgentEvent> seen;
    sdk::runner::AgentRunOptions options;
    options.cwd = workspace_.path();
    try {
        run_builtin_agent("go", options, [&](events::AgentEvent event) { seen.push_back(std::move(event)); }, no_key);
        FAIL() << "the run started";
    } catch (const sdk::runner::RunnerError& error) {
        EXPECT_EQ(error.kind(), sdk::runner::RunnerError::Kind::SpawnFailed);
        EXPECT_STREQ(error.what(), "Failed to spawn process: built-in tarnex agent failed to start");
    }
    // The one event comes before the exception and carries the detailed reason, while the
    // exception has just the general message. Its number is 0 because no session_started precedes
    // it.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].seq, 0u);
    EXPECT_EQ(seen[0].stream, events::OutputStream::Stderr);
    const auto* line = std::get_if<events::RawLine>(&seen[0].payload);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->line.starts_with("E_WENDLOOP_NO_API_KEY: API key not found (checked: "))
        << line->line;
    EXPECT_EQ(model_.calls(), 0u);
    EXPECT_TRUE(fs::is_empty(sessions_.path()));
}

TEST_P(BuiltinRunTest, SessionsGoToTheHomeFolderWhenNoFolderIsSet) {
    script({says("a"), says("b")});
    const plumewise::testing::ScratchDir elsewhere;
    // Two different working directories must end up in the same folder under home, which shows
    // that the fallback does not depend on where the run starts.
    for (const fs::path& cwd : {workspace_.path(), elsewhere.path()}) {
        sdk::runner::AgentRunOptions options;
        options.cwd = cwd;
        extra_.clear();
        RunResult result;
        foundation::platform::EnvironmentSnapshot snapshot = environment();
        // The variable is removed from a copy of the snapshot, and run_builtin_agent is called
        // directly so that this copy is the one used.
        snapshot.variables.erase("TARNEX_SESSIONS_DIR");
        options.stream = streamed();
        result.output = run_builtin_agent("go", options, [&](events::AgentEvent event) { result.events.push_back(event); },
                                          snapshot);
        EXPECT_TRUE(fs::exists(home_.path() / ".tarnex/sessions" / (result.session_id() + ".json")));
    }
    EXPECT_TRUE(fs::is_empty(sessions_.path()));
}

TEST_P(BuiltinRunTest, IsolationMakesTheSkillsParentTheOnlySkillFolder) {
    // The skill sits in p/q, so its parent p becomes the folder to search. The second skill lies
    // outside p and must be missing from the snapshot.
    workspace_.write("p/q/SKILL.md", "---\nname: isolated\ndescription: d\n---\n");
    workspace_.write(".tarnex/skills/own/SKILL.md", "---\nname: own\ndescription: d\n---\n");
    script({says("ok")});
    sdk::runner::AgentRunOptions options;
    options.harness_snapshot = true;
    options.isolation = sdk::runner::SkillIsolation{.skill_path = workspace_.path() / "p/q"};
    const auto snapshots = run("go", options).payloads<events::HarnessSnapshot>();
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].skills, (std::vector<std::string>{"isolated"}));
    EXPECT_EQ(snapshots[0].backend, "tarnex");

    config::AgentConfig config;
    config.skills_dirs = {"kept"};
    // Options without isolation leave the configured folders as they are.
    apply_skill_isolation({}, config);
    EXPECT_EQ(config.skills_dirs, (std::vector<fs::path>{"kept"}));
    // The relative path q has no parent, so there is no folder to search; the list ends up empty
    // instead of keeping its earlier entry.
    options.isolation->skill_path = "q";
    apply_skill_isolation(options, config);
    EXPECT_TRUE(config.skills_dirs.empty());
}

// Past its time limit a run ends as an agent program's does, whatever is in flight: a model call
// held at a gate, or a command whose own time-out is longer; nothing is saved.
TEST_P(BuiltinRunTest, ARunPastItsTimeLimitGivesUpWhatIsInFlight) {
    // The gate is shared between the test and the queued reply, so the reply can still be released
    // after the first run has given up on it.
    auto gate = std::make_shared<plumewise::testing::ReplyGate>();
    plumewise::testing::ScriptedReply held = reply(says("late"), streamed());
    held.gate = gate;
    model_.enqueue(held);
    // The replies are used across both passes of the loop: the held one in the first, the command
    // in the second. The command's sleep of 30 seconds and its own time-out of 100 both exceed the
    // run's limit of half a second.
    script({calls("c1", "run_bash", {{"command", "sleep 30"}, {"timeout_secs", 100}}), says("done")});
    sdk::runner::AgentRunOptions options;
    options.timeout = std::chrono::milliseconds(500);
    for (const std::string_view in_flight : {"model call", "command"}) {
        const auto started = std::chrono::steady_clock::now();
        const RunResult result = run("go", options);
        gate->open();
        // Ten seconds leaves room for a slow machine yet is well under the 30 the command would
        // sleep, so waiting for the command to finish would fail here.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << in_flight;
        ASSERT_TRUE(result.error) << in_flight;
        EXPECT_EQ(result.error->kind(), sdk::runner::RunnerError::Kind::TimedOut) << in_flight;
        EXPECT_STREQ(result.error->what(), "Agent timed out after 0.500s") << in_flight;
        EXPECT_EQ(result.error_events(), 0u) << in_flight;
        EXPECT_FALSE(fs::exists(sessions_.path() / (result.session_id() + ".json"))) << in_flight;
    }
    // One request was held and one returned the command; the queued done reply is never fetched.
    EXPECT_EQ(model_.calls(), 2u) << "the command's run ends before the model is asked again";
}

// Bool() supplies false and true, so every test above runs twice, and stream_name labels the two
// variants.
INSTANTIATE_TEST_SUITE_P(Replies, BuiltinRunTest, ::testing::Bool(), stream_name);

}  // namespace
}  // namespace plumewise::agents::runtime::builtin::testing
