/*
 * Drives judge_case against a scripted model server, from the request over HTTP to the recorded
 * judgment. Each test queues replies, runs the judge through the fixture and looks at the
 * attempts, scores and error that come back. Two kinds of failure are kept apart: a transport
 * failure may be repeated as it is, while a rejected reply is repeated only when the judge has a
 * retry prompt. The queue belongs to the fixture, so replies must be queued before the call that
 * uses them up.
 */
#include "plumewise/agents/evals/judge/judge_call.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plumewise/testing/scripted_model.hpp"

namespace plumewise::agents::evals::judge {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedReply;

/// A chat reply whose content is `content`, ending for `finish`.
ScriptedReply reply(const std::string& content, const std::string& finish = "stop") {
    // The usage gives no total, so a total in the judgment has to be the sum of the two counts.
    // The model name differs from the requested one to tell the reported name from the configured
    // one.
    return ScriptedReply::json(nlohmann::json{{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}},
                                                            {"finish_reason", finish}}}},
                                              {"model", "judge-v2"},
                                              {"usage", {{"prompt_tokens", 10}, {"completion_tokens", 2}}}}
                                   .dump());
}

std::string answer(const std::string& name, const nlohmann::json& value) {
    return nlohmann::json{{"criteria", {{{"name", name}, {"reasoning", "r"}, {"answer", value}}}}}.dump();
}

class JudgeCallTest : public ::testing::Test {
protected:
    // Without a retry prompt max_retries has no effect on rejected replies, so the default of 2
    // still ends after one.
    Judgment judge(std::vector<Criterion> criteria, std::optional<std::string> retry_prompt = std::nullopt,
                   std::uint32_t max_retries = 2) {
        ResolvedJudge resolved{.name = "q", .prompt = "p", .retry_prompt = std::move(retry_prompt),
                               .criteria = std::move(criteria), .model = "judge-model",
                               .base_url = model_.base_url(), .max_retries = max_retries};
        const auto runtime = JudgeRuntime::create(std::move(resolved), "test-key");
        return judge_case(*runtime, {{.role = "user", .content = "grade it"}}, "k", {}, 3, 1ms);
    }
    const std::vector<Criterion> good_ = {{"good", CriterionKind::Bool, 2, "d"}};
    testing::ScriptedModel model_;
};

TEST_F(JudgeCallTest, RetriesTransportFailuresThatMayPassAndRecordsEveryAttempt) {
    // Status 503 may pass, so two of them are followed by a third request although no retry prompt
    // is set. All three attempts are kept, the good one as Validation.
    model_.enqueue(ScriptedReply::json("busy", 503));
    model_.enqueue(ScriptedReply::json("busy", 503));
    model_.enqueue(reply(answer("good", true)));
    const Judgment judgment = judge(good_);
    ASSERT_EQ(judgment.attempts.size(), 3u);
    EXPECT_EQ(judgment.attempts[0].kind, AttemptKind::Transport);
    EXPECT_EQ(judgment.attempts[1].kind, AttemptKind::Transport);
    EXPECT_EQ(judgment.attempts[2].kind, AttemptKind::Validation);
    EXPECT_EQ(judgment.error, std::nullopt);
    EXPECT_EQ(judgment.scores, (std::map<std::string, double>{{"good", 1.0}, {"overall", 1.0}}));
    EXPECT_EQ(judgment.identity.model_reported, "judge-v2");
    EXPECT_EQ(judgment.usage, (JudgmentUsage{10, 2, 12}));
    // The key must reach the server in the header, while the recorded requests checked below must
    // not contain it.
    EXPECT_EQ(model_.requests().at(0).header("Authorization"), "Bearer test-key");
    for (const AttemptRecord& attempt : judgment.attempts) {
        EXPECT_EQ(attempt.request.dump().find("test-key"), std::string::npos) << "the key is never recorded";
    }
}

TEST_F(JudgeCallTest, EndsOnTheFirstFailureThatCannotPassOrTheLastRejectedReply) {
    struct Case {
        const char* what;
        std::vector<ScriptedReply> replies;
        std::optional<std::string> retry_prompt;
        std::string error_start;
        std::size_t attempts;
    };
    // Only the last case has a retry prompt, so only it goes past one attempt: the first request
    // plus two retries make three. The error's opening tells a transport failure from a rejected
    // reply.
    const std::vector<Case> cases = {
        {"a refusal is not retried", {ScriptedReply::json("bad", 400)}, std::nullopt,
         "transport: E_VESSOY_LLM_ERROR_RESPONSE: HTTP 400 from ", 1},
        {"a cut reply", {reply(answer("good", true), "length")}, std::nullopt,
         "reply rejected after 1 attempt(s): reply truncated: finish_reason is \"length\"", 1},
        {"an invalid reply without a retry prompt", {reply("{}")}, std::nullopt, "reply rejected after 1 attempt(s): ", 1},
        {"an empty reply", {reply(" ")}, std::nullopt, "reply rejected after 1 attempt(s): empty reply", 1},
        {"three invalid replies with max_retries 2", {reply("{}"), reply("{}"), reply("{}")},
         "fix: {{validation_error}}", "reply rejected after 3 attempt(s): ", 3},
    };
    for (const Case& c : cases) {
        // The server is shared by all cases, so each queues exactly as many replies as it should
        // use; one left over would be served to the next case.
        for (const ScriptedReply& each : c.replies) model_.enqueue(each);
        const Judgment judgment = judge(good_, c.retry_prompt);
        ASSERT_TRUE(judgment.error) << c.what;
        EXPECT_TRUE(judgment.error->starts_with(c.error_start)) << c.what << ": " << *judgment.error;
        EXPECT_EQ(judgment.attempts.size(), c.attempts) << c.what;
        EXPECT_EQ(judgment.scores, std::nullopt) << c.what;
    }
    // The last case's third request holds the job's message and two assistant/user pairs.
    const auto requests = model_.requests();
    const auto last = nlohmann::json::parse(requests.back().body)["messages"];
    // The conversation grows with each retry: one message at first, three after the first
    // rejection and five after the second. Each rejected reply goes back as the assistant's,
    // followed by the filled-in retry prompt as the user's.
    ASSERT_EQ(last.size(), 5u) << last.dump();
    EXPECT_EQ(last[1]["role"], "assistant");
    EXPECT_EQ(last[2]["role"], "user");
    EXPECT_TRUE(last[4]["content"].get<std::string>().starts_with("fix: ")) << last.dump();
}

TEST_F(JudgeCallTest, ScoresScalesAndYesNoCriteria) {
    const std::vector<Criterion> scale = {{"depth", CriterionKind::Scale, 5, "d"}};
    model_.enqueue(reply(answer("depth", 3)));
    // On a scale of 5 the lowest answer maps to 0 and the highest to 1, so 3 gives (3 - 1) / (5 -
    // 1) = 0.5. With a single criterion the overall score is the same.
    EXPECT_EQ(judge(scale).scores, (std::map<std::string, double>{{"depth", 0.5}, {"overall", 0.5}}));

    // The reply is well-formed JSON, but 6 lies above the scale of 5. It is rejected, not cut down
    // to 5.
    model_.enqueue(reply(answer("depth", 6)));
    const Judgment outside = judge(scale);
    ASSERT_TRUE(outside.error);
    EXPECT_TRUE(outside.error->starts_with("reply rejected after 1 attempt(s): ")) << *outside.error;

    const std::vector<Criterion> two = {{"a", CriterionKind::Bool, 2, "d"}, {"b", CriterionKind::Bool, 2, "d"}};
    model_.enqueue(reply(nlohmann::json{{"criteria", {{{"name", "a"}, {"reasoning", "r"}, {"answer", true}},
                                                      {{"name", "b"}, {"reasoning", "r"}, {"answer", false}}}}}
                             .dump()));
    // The overall score is the mean of the criteria: (1 + 0) / 2 = 0.5.
    EXPECT_EQ(judge(two).scores, (std::map<std::string, double>{{"a", 1.0}, {"b", 0.0}, {"overall", 0.5}}));
}

}  // namespace
}  // namespace plumewise::agents::evals::judge
