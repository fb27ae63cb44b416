#include "plumewise/agents/skillopt/optimizer/optimizer_client.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plumewise/agents/skillopt/optimizer/prompts.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/testing/scoped_env.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "plumewise/testing/stand_in_agents.hpp"

namespace plumewise::agents::skillopt::optimizer {
namespace {

namespace fs = std::filesystem;
using edits::EditOp;

/// A scenario line printing claude's final result line with `text`; the stand-in reads
/// backslashes as escapes.
std::string says(const std::string& text) {
    std::string line;
    for (const char c : nlohmann::json{{"type", "result"}, {"subtype", "success"}, {"result", text}}.dump()) {
        line += c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    return "out " + line + "\n";
}

std::string block(const std::string& json) { return "```json\n" + json + "\n```"; }

/// The optimizer calls through the real agent runner, against the claude stand-in that records
/// every run's prompt and arguments.
class OptimizerClientTest : public ::testing::Test {
protected:
    // Replaces the scenario and uses a new client on each call, but the record folder stays. Run
    // numbers therefore go on counting when a test calls this more than once.
    edits::Patch propose(const std::string& scenario, std::optional<std::string> model = std::nullopt,
                         std::string prompt = "propose") {
        agents_.scenario("claude", "call " + calls_.string() + "\n" + scenario);
        AgentOptimizerClient client(60);
        return parse_edits_reply(client, {CallKind::EditProposal, "claude", std::move(model), std::move(prompt)});
    }
    std::size_t runs() const {
        // The folder may not exist before the first run, and iterating over it would then throw.
        if (!fs::exists(calls_)) return 0;
        std::size_t count = 0;
        // Argument records lie in the same folder, so only prompt files are counted, one for each
        // run.
        for (const auto& entry : fs::directory_iterator(calls_)) count += entry.path().filename().string().starts_with("prompt-");
        return count;
    }
    std::string recorded(const std::string& file) const { return plumewise::testing::read_file(calls_ / file); }

    // Has to stay the first member: the three below are initialised from it in declaration order,
    // and it is destroyed after them.
    plumewise::testing::StandInAgents agents_{{"claude"}};
    plumewise::testing::ScopedEnv path_{"PATH", agents_.bin().string()};
    plumewise::testing::ScopedEnv scenarios_{"FAKE_AGENT_SCENARIO", agents_.scenario_variable()};
    fs::path calls_ = agents_.record_folder("calls");
};

TEST_F(OptimizerClientTest, AnUnknownOperationDropsThatEditAndKeepsTheOthers) {
    const auto edits = propose(says(block(
        R"({"edits": [{"op": "append", "content": "x", "impact": 0.5}, {"op": "rewrite", "target": "a", "impact": 0.1}]})")));
    // The schema takes any operation name, so the one reply is kept and the reader drops the bad edit.
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].op, EditOp::Append);
    EXPECT_EQ(runs(), 1u);

    EXPECT_TRUE(propose(says(block(R"({"edits": [{"op": 3, "impact": 0.5}]})"))).empty());
    // One run from the first call plus three for this one, since a reply outside the schema is
    // asked for up to three times.
    EXPECT_EQ(runs(), 4u) << "an operation that is no text is still outside the schema, so asked again";
}

TEST_F(OptimizerClientTest, AnInvalidFirstReplyIsAskedAgainWithItsErrors) {
    // The @1 and @2 prefixes tie a scenario line to the first or second run, so only the first
    // reply is invalid.
    const auto edits = propose("@1 " + says("no block here") + "@2 " +
                               says(block(R"({"edits": [{"op": "append", "content": "x", "impact": 0.5}]})")));
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].op, EditOp::Append);
    EXPECT_EQ(edits[0].content, "x");
    EXPECT_EQ(runs(), 2u);
    EXPECT_EQ(recorded("prompt-1"), "propose");
    // The second prompt repeats the original one and then quotes the rejected reply.
    EXPECT_TRUE(recorded("prompt-2").starts_with("propose\n\n## Previous response\nno block here")) << recorded("prompt-2");
}

TEST_F(OptimizerClientTest, ThreeInvalidRepliesAndAFailingAgentGiveNoEdits) {
    EXPECT_TRUE(propose(says("still no block")).empty());
    EXPECT_EQ(runs(), 3u);

    // The log filter is unset and colour switched off so that the caller's environment does not
    // affect the log text matched below.
    plumewise::testing::ScopedEnv no_filter(std::string(core::logging::kLogFilterEnvVar), std::nullopt);
    plumewise::testing::ScopedEnv no_colour("NO_COLOR", "1");
    core::logging::init_logging(false);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(propose("err broken\nexit 3\n").empty());
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("optimizer edit proposal call failed"), std::string::npos) << log;
    // A failing agent costs one log line in total, so the caller sees no repeated messages for a
    // single call.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST_F(OptimizerClientTest, ABracedTraceReachesTheAgentAndItsEditsComeBack) {
    // rollout_prompt puts a backslash before double braces, yet the recorded prompt shows the
    // trace as it was. This covers the whole way to the agent, where the escapes have to be
    // resolved again.
    const std::string prompt =
        rollout_prompt("SYS", "S", Rollout{"c", "out", "{\"a\":{{x}}}", 0}, 0.5, "");
    const auto edits = propose(says(block(R"({"edits": [{"op": "append", "content": "y", "impact": 1}]})")),
                               std::nullopt, prompt);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_NE(recorded("prompt-1").find("### Trace\n{\"a\":{{x}}}\n"), std::string::npos) << recorded("prompt-1");
}

TEST_F(OptimizerClientTest, PassesAModelOnlyWhenOneIsConfigured) {
    const std::string reply = says(block(R"({"edits": []})"));
    propose(reply);
    propose(reply, "big-model");
    // argv-2 belongs to the second call only because an empty edits list is a valid reply. A retry
    // of the first call would take that number. Arguments are recorded one to a line.
    EXPECT_EQ(recorded("argv-1").find("--model"), std::string::npos) << recorded("argv-1");
    EXPECT_NE(recorded("argv-2").find("--model\nbig-model\n"), std::string::npos) << recorded("argv-2");
}

// However many calls fail because the agent never starts, its cause is said once, and the client
// knows that none started; a call whose agent ran counts as started, whatever its reply.
TEST_F(OptimizerClientTest, AnAgentThatCannotStartIsNamedOnceWithItsCause) {
    plumewise::testing::ScopedEnv no_filter(std::string(core::logging::kLogFilterEnvVar), std::nullopt);
    plumewise::testing::ScopedEnv no_colour("NO_COLOR", "1");
    plumewise::testing::ScopedEnv no_openai("OPENAI_API_KEY", std::nullopt);
    plumewise::testing::ScopedEnv no_tarnex("TARNEX_API_KEY", std::nullopt);
    const std::string cause = "E_WENDLOOP_NO_API_KEY: API key not found (checked: OPENAI_API_KEY, TARNEX_API_KEY)";
    EXPECT_EQ(optimizer_start_failure("tarnex", std::nullopt), cause);
    EXPECT_EQ(optimizer_start_failure("claude", std::nullopt), std::nullopt);
    EXPECT_NE(optimizer_start_failure("codex", std::nullopt), std::nullopt) << "no codex program on PATH";

    core::logging::init_logging(false);
    ::testing::internal::CaptureStderr();
    AgentOptimizerClient client(60);
    // Stays false before the first call, so "none started" means that calls were made and all of
    // them failed to start.
    EXPECT_FALSE(client.none_started());
    for (const CallKind kind : {CallKind::EditProposal, CallKind::ProtectedRegion, CallKind::Strategy}) {
        EXPECT_EQ(client.call({kind, "tarnex", std::nullopt, "p"}), std::nullopt);
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(client.none_started());
    EXPECT_EQ(client.start_failure(), "optimizer agent 'tarnex' failed to start: " + cause);
    EXPECT_NE(log.find(*client.start_failure() + "; its calls count as no reply"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;

    agents_.scenario("claude", "exit 3\n");
    // The same client is used on purpose: the agent runs and exits with an error, which gives no
    // reply either, but this one start outweighs the three earlier failures.
    EXPECT_EQ(client.call({CallKind::EditProposal, "claude", std::nullopt, "p"}), std::nullopt);
    EXPECT_FALSE(client.none_started());
}

/// A client answering with one fixed value.
class FixedClient final : public OptimizerClient {
public:
    explicit FixedClient(std::optional<nlohmann::json> reply) : reply_(std::move(reply)) {}
    // Ignores the call, which lets the test below pass an empty one.
    std::optional<nlohmann::json> call(const OptimizerCall&) override { return reply_; }

private:
    std::optional<nlohmann::json> reply_;
};

// Edits are taken only from an array under the edits key of an object. A bare array, an object in
// its place, a missing key or no reply gives an empty patch instead of an error, and a bad element
// is dropped by itself.
TEST(ParseEditsReply, DropsWhatDoesNotReadAsAnEdit) {
    const struct {
        std::optional<nlohmann::json> reply;
        std::size_t edits;
    } cases[] = {
        {nlohmann::json::parse(R"({"edits": [{"op": "append", "content": "x", "impact": 0.5},
                                             {"op": "rewrite", "target": "a", "impact": 0.1}]})"),
         1},
        {nlohmann::json::parse(R"({"edits": {"op": "append"}})"), 0},
        {nlohmann::json::parse(R"({"other": []})"), 0},
        {nlohmann::json::parse(R"([{"op": "append", "content": "x", "impact": 0.5}])"), 0},
        {std::nullopt, 0},
    };
    for (const auto& row : cases) {
        FixedClient client(row.reply);
        EXPECT_EQ(parse_edits_reply(client, {}).size(), row.edits) << (row.reply ? row.reply->dump() : "none");
    }
}

// A number under the key is not converted to text, and a value that is no object, or no value,
// gives nullopt instead of throwing.
TEST(StringMember, TakesOnlyAStringMember) {
    EXPECT_EQ(string_member(nlohmann::json{{"strategy", "s"}}, "strategy"), "s");
    EXPECT_EQ(string_member(nlohmann::json{{"strategy", 1}}, "strategy"), std::nullopt);
    EXPECT_EQ(string_member(nlohmann::json::array(), "strategy"), std::nullopt);
    EXPECT_EQ(string_member(std::nullopt, "strategy"), std::nullopt);
}

}  // namespace
}  // namespace plumewise::agents::skillopt::optimizer
