/*
 * Fixes what goes into the hash of a judge, the cache key of a request and the body that is
 * recorded. The judge hash comes first and is a part of the key, so a setting that alters it makes
 * earlier judgments unusable, while one that does not leaves them valid. The remaining tests cover
 * the identity stored with a judgment, the host taken from a URL and the form of the timestamp.
 */
#include "plumewise/agents/evals/judge/judge_keys.hpp"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/agents/runtime/chat/wire_request.hpp"
#include "plumewise/foundation/crypto/sha256.hpp"
#include "plumewise/testing/golden.hpp"

namespace plumewise::agents::evals::judge {
namespace {

ResolvedJudge base_judge() {
    return {.name = "q",
            .prompt = "{{rubric}} {{output_contract}}",
            .criteria = {{.name = "clarity", .kind = CriterionKind::Scale, .scale = 5, .description = "Clear?"}},
            .model = "m",
            .base_url = "https://h:8080/v1"};
}

TEST(JudgeHash, ChangesOnlyWithWhatTheModelSees) {
    const std::string hash = judge_hash(base_judge());
    EXPECT_EQ(hash.size(), 64U);
    // These settings decide when, where from or how patiently the judge is called. For the URL,
    // the user info, path and query change while h:8080 stays, so the hash must too.
    const std::vector<std::pair<const char*, std::function<void(ResolvedJudge&)>>> kept = {
        {"min_score", [](ResolvedJudge& j) { j.min_score = 0.5; }},
        {"cases", [](ResolvedJudge& j) { j.cases = std::vector<std::string>{"c1"}; }},
        {"api_key_env", [](ResolvedJudge& j) { j.api_key_env = "KEY"; }},
        {"timeout", [](ResolvedJudge& j) { j.timeout = 5; }},
        {"max_retries", [](ResolvedJudge& j) { j.max_retries = 9; }},
        {"name", [](ResolvedJudge& j) { j.name = "other"; }},
        {"base url outside the host", [](ResolvedJudge& j) { j.base_url = "http://u:p@h:8080/v2?x"; }},
    };
    for (const auto& [what, change] : kept) {
        // A fresh judge for each row keeps one change from hiding or adding to another.
        ResolvedJudge judge = base_judge();
        change(judge);
        EXPECT_EQ(judge_hash(judge), hash) << what;
    }
    // Absent and empty are told apart: setting an empty system prompt changes the hash, and so
    // does removing the base URL.
    const std::vector<std::pair<const char*, std::function<void(ResolvedJudge&)>>> changed = {
        {"description", [](ResolvedJudge& j) { j.criteria[0].description = "Clearer?"; }},
        {"host", [](ResolvedJudge& j) { j.base_url = "https://other/v1"; }},
        {"no base url", [](ResolvedJudge& j) { j.base_url.reset(); }},
        {"empty system prompt", [](ResolvedJudge& j) { j.system_prompt = ""; }},
        {"top_p", [](ResolvedJudge& j) { j.top_p = 0.9; }},
        {"prompt", [](ResolvedJudge& j) { j.prompt += " "; }},
    };
    for (const auto& [what, change] : changed) {
        ResolvedJudge judge = base_judge();
        change(judge);
        EXPECT_NE(judge_hash(judge), hash) << what;
    }
}

TEST(JudgeRequest, TheKeyWritesRoleFirstAndTheRecordedBodyIsSorted) {
    const ResolvedJudge judge = base_judge();
    const std::string hash = judge_hash(judge);
    const std::vector<LlmMessage> user = {{.role = "user", .content = "Score \"it\""}};
    std::vector<LlmMessage> with_system = user;
    with_system.insert(with_system.begin(), LlmMessage{.role = "system", .content = ""});

    const std::string preimage = hash + "\n" + runtime::chat::serialize_messages(with_system);
    // The hash is cut off before the comparison, so the golden file holds just the messages and
    // survives a change of the judge hash.
    testing::expect_golden(preimage.substr(hash.size()) + "\n", "eval_judge_key_messages.txt");
    EXPECT_EQ(judge_request_cache_key(hash, with_system), foundation::crypto::sha256_hex(preimage));
    EXPECT_NE(judge_request_cache_key(hash, with_system), judge_request_cache_key(hash, user));
    // With no messages the key still covers an empty list, written as two brackets after the
    // newline.
    EXPECT_EQ(judge_request_cache_key(hash, {}), foundation::crypto::sha256_hex(hash + "\n[]"));

    testing::expect_golden(judge_request_body(judge, with_system).dump() + "\n", "eval_judge_request_body.json");
    ResolvedJudge sampled = judge;
    sampled.top_p = 0.5;
    sampled.temperature = 0.7;
    // The body sorts its keys, so content comes before role, unlike in the text that is hashed for
    // the key. The 4096 is the judge's default, as the test sets no token limit.
    EXPECT_EQ(judge_request_body(sampled, user).dump(),
              R"({"max_tokens":4096,"messages":[{"content":"Score \"it\"","role":"user"}],"model":"m","stream":false,)"
              R"("temperature":0.7,"top_p":0.5})");
    // The host comes from the URL passed in, not from the judge's own base_url, which would give
    // h:8080.
    EXPECT_EQ(judgment_identity(sampled, "https://h/x"),
              (JudgmentIdentity{.model = "m", .endpoint_host = "h", .temperature = 0.7, .top_p = 0.5, .max_tokens = 4096}));
}

TEST(EndpointHost, KeepsTheHostAndPortAlone) {
    // User info ends at the last @ before the path, so p@ss@host still gives host. An @ after a
    // slash, question mark or hash belongs to the rest of the URL and must not move the start of
    // the host.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {" https://u:p@h:8080/v1?x#y ", "h:8080"},
        {"h/v1", "h"},
        {"", ""},
        {"https://user:p@ss@host/v1", "host"},
        {"https://host/a@b/", "host"},
        {"http://host?q=a@b", "host"},
        {"http://host#a@b", "host"},
        {"https://", ""},
    };
    for (const auto& [url, host] : cases) EXPECT_EQ(endpoint_host_of(url), host) << url;
}

TEST(JudgedAt, IsWholeSecondsInUtc) {
    const std::string now = judged_at_now();
    // A date of 10, the T, a time of 8 and the Z make 20 characters; fractions of a second would
    // make it longer.
    ASSERT_EQ(now.size(), 20U) << now;
    EXPECT_EQ(now[10], 'T');
    EXPECT_EQ(now.back(), 'Z');
}

}  // namespace
}  // namespace plumewise::agents::evals::judge
