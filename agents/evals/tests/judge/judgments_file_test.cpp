/*
 * Checks how judgment records are stored in and read from a trial folder's judgments.json, and the
 * JSON form of a single record. Two builders supply the data: render_failure makes a record
 * without attempts, and scored turns such a record into a complete one with two attempts, usage
 * and scores. The file tests append and reload histories, including files that must be refused
 * untouched. The record tests pin the written form against golden files, then edit a valid
 * record's JSON to find which deviations the reader accepts.
 */
#include "plumewise/agents/evals/judge/judgments_file.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/agents/evals/judge/judge_keys.hpp"
#include "plumewise/foundation/crypto/sha256.hpp"
#include "plumewise/foundation/json/json_record.hpp"
#include "plumewise/testing/golden.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::evals::judge {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// base_url has to be set, because render_failure dereferences it to build the identity.
ResolvedJudge small_judge() {
    return {.name = "q",
            .prompt = "Score {{trial.final_answer}} {{output_contract}} {{rubric}}",
            .criteria = {{.name = "correct", .kind = CriterionKind::Bool, .scale = 2, .description = "Right?"}},
            .model = "m",
            .base_url = "https://api.example.test/v1"};
}

/// The judgment of a judge whose prompt could not be rendered: no call was made.
Judgment render_failure(const ResolvedJudge& judge) {
    // The hash is stored in the record and also feeds the cache key. With no call made there are
    // no messages, so the key is taken over an empty list.
    const std::string hash = judge_hash(judge);
    return {.judge = judge.name,
            .judge_hash = hash,
            .cache_key = judge_request_cache_key(hash, {}),
            .identity = judgment_identity(judge, *judge.base_url),
            .error = "`{{trial.workspace_diff}}` cannot be rendered: no diff",
            .judged_at = "2026-03-01T09:05:00Z"};
}

// Starts from the failure record so that judge, hash and identity agree, then replaces what a
// successful call changes. The error must be cleared, and the cache key computed again because it
// now covers a real message.
Judgment scored(const ResolvedJudge& judge) {
    const std::vector<LlmMessage> messages = {{.role = "user", .content = "Score it"}};
    Judgment judgment = render_failure(judge);
    judgment.error.reset();
    judgment.cache_key = judge_request_cache_key(judgment.judge_hash, messages);
    // One attempt of each kind: the transport failure has an error and no usage, the validation
    // attempt has a reply with usage 10/5. The sum therefore comes from the second attempt alone.
    judgment.attempts = {{.kind = AttemptKind::Transport,
                          .request = judge_request_body(judge, messages),
                          .error = "HTTP 429"},
                         {.kind = AttemptKind::Validation,
                          .request = judge_request_body(judge, messages),
                          .response_text = "{}",
                          .finish_reason = "stop",
                          .usage = LlmUsage{.input_tokens = 10, .output_tokens = 5}}};
    // Has to follow the assignment of attempts, since the totals are derived from them.
    judgment.usage = sum_attempt_usage(judgment.attempts);
    judgment.scores = std::map<std::string, double>{{"overall", 1.0}, {"correct", 1.0}};
    judgment.truncated = {"trial.transcript"};
    return judgment;
}

// Runs the action and returns the error text, or "no error" if it completes. Exceptions of other
// types are not caught here, so an unexpected one fails the test instead of being compared as
// text.
template <class Action>
std::string error_of(Action action) {
    try {
        action();
    } catch (const JudgmentsFileError& error) {
        return error.what();
    }
    return "no error";
}

TEST(JudgmentsFile, AppendsAHistoryOldestFirstAndLeavesNoTemporaryFile) {
    const testing::ScratchDir trial;
    // A trial folder without the file is an empty history, not an error.
    EXPECT_TRUE(load_judgments(trial.path()).empty());
    const Judgment first = render_failure(small_judge());
    Judgment second = scored(small_judge());
    append_judgment(trial.path(), first);
    EXPECT_EQ(load_judgments(trial.path()), std::vector<Judgment>{first});
    append_judgment(trial.path(), second);
    EXPECT_EQ(load_judgments(trial.path()), (std::vector<Judgment>{first, second}));
    // The attempt count tells the two records apart: the first has none, the second has two, so 2
    // shows that the later record was found.
    EXPECT_EQ(find_latest_judgment(load_judgments(trial.path()), "q")->attempts.size(), 2U);
    std::vector<std::string> names;
    // Listing the whole folder shows that two appends leave nothing behind except the file itself.
    for (const auto& entry : fs::directory_iterator(trial.path())) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"judgments.json"});
    const std::string text = testing::read_file(judgments_path(trial.path()));
    // The layout is pinned as an array indented by two spaces, with no newline after the closing
    // bracket.
    EXPECT_TRUE(text.starts_with("[\n  {\n")) << text;
    EXPECT_TRUE(text.ends_with("\n]")) << text;

    const testing::ScratchDir blank;
    // A file holding just whitespace counts as an empty history, so appending to it works and
    // yields one record.
    blank.write("judgments.json", "\n");
    EXPECT_TRUE(load_judgments(blank.path()).empty());
    append_judgment(blank.path(), first);
    EXPECT_EQ(load_judgments(blank.path()).size(), 1U);
}

TEST(JudgmentsFile, RefusesAFileItCannotReadAndLeavesItAsItWas) {
    const testing::ScratchDir trial;
    // This is valid JSON with a wrong type: schema must be a string. The offending 1 is the 13th
    // character, which is the column the message reports.
    const std::string corrupt = "[{\"schema\": 1}]";
    const fs::path path = trial.write("judgments.json", corrupt);
    const std::string refused = error_of([&] { append_judgment(trial.path(), render_failure(small_judge())); });
    EXPECT_EQ(refused, "EVAL_JUDGMENTS_CORRUPT: " + path.string() +
                           ": invalid type: integer `1`, expected a string at line 1 column 13");
    // An append that cannot read the existing history must not overwrite it, so the bytes are
    // compared after the refusal.
    EXPECT_EQ(testing::read_file(path), corrupt);

    const testing::ScratchDir folder;
    // A directory in the file's place makes the read itself fail, which is reported under the IO
    // code and not as corrupt content.
    fs::create_directory(judgments_path(folder.path()));
    EXPECT_EQ(error_of([&] { load_judgments(folder.path()); }),
              "EVAL_JUDGMENTS_IO: " + judgments_path(folder.path()).string() + ": Is a directory");
}

TEST(JudgmentRecords, AreWrittenInTableOrderWithOnlyThePresentMembers) {
    const Judgment failure = render_failure(small_judge());
    // Spells out the key's recipe: the SHA-256 of the judge hash, a newline and the message list
    // as JSON, here "[]". A change to it would make existing keys stop matching.
    EXPECT_EQ(failure.cache_key, foundation::crypto::sha256_hex(judge_hash(small_judge()) + "\n[]"));
    testing::expect_golden(judgment_to_json(failure).dump(2), "eval_judgment_render_failure.json");
    testing::expect_golden(judgment_to_json(scored(small_judge())).dump(2), "eval_judgment_scored.json");
}

TEST(JudgmentRecords, ReadStrictlyWithTheirDefaults) {
    // A valid record that each check below edits. The lambdas work on copies of it, so no edit
    // carries over into the next check.
    const Json base = judgment_to_json(render_failure(small_judge()));
    const auto read = [](const std::string& text) {
        return foundation::json::read_record_text(text, read_judgment);
    };
    const auto without = [&](std::initializer_list<const char*> keys) {
        Json value = base;
        for (const char* key : keys) value.erase(key);
        return value.dump();
    };
    const auto with = [&](const char* key, const Json& member) {
        Json value = base;
        value[key] = member;
        return value.dump();
    };
    const auto refusal = [&](const std::string& text) {
        try {
            read(text);
        } catch (const foundation::json::JsonReadError& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    };

    // These three members may be left out and then read as empty or zero values.
    const Judgment defaults = read(without({"attempts", "usage", "truncated"}));
    EXPECT_TRUE(defaults.attempts.empty());
    EXPECT_EQ(defaults.usage, JudgmentUsage{});
    EXPECT_TRUE(defaults.truncated.empty());

    // cost_usd is accepted on reading but not written back, so a record that has one does not
    // survive a round trip unchanged.
    const Judgment costed = read(with("cost_usd", 0.25));
    EXPECT_EQ(costed.cost_usd, 0.25);
    EXPECT_FALSE(judgment_to_json(costed).contains("cost_usd"));

    // A Json object cannot hold the same key twice, so the duplicate is spliced into the text. The
    // 11 characters replaced are exactly "scores":{} with its quotes. Inside scores the last value
    // wins, giving 0.75.
    std::string twice = with("scores", Json::object());
    twice.replace(twice.find("\"scores\":{}"), 11, R"("scores":{"a":0.25,"a":0.75})");
    EXPECT_EQ(read(twice).scores, (std::map<std::string, double>{{"a", 0.75}}));

    EXPECT_NE(refusal(without({"judged_at"})).find("missing field `judged_at`"), std::string::npos);
    // Leaving attempts out is allowed, but an explicit null is not the same as leaving it out and
    // is refused.
    EXPECT_NE(refusal(with("attempts", nullptr)).find("invalid type: null"), std::string::npos);
    Json retry = base;
    retry["attempts"] = Json::array({{{"kind", "retry"}, {"request", Json::object()}}});
    EXPECT_NE(refusal(retry.dump()).find("unknown variant `retry`, expected one of `transport`, `validation`"),
              std::string::npos);
    std::string repeated = base.dump();
    // Position 1 is just after the opening brace, so the text now has judge twice. Unlike a key
    // inside scores, a repeated member of the record itself is refused.
    repeated.insert(1, "\"judge\":\"x\",");
    EXPECT_NE(refusal(repeated).find("duplicate field `judge`"), std::string::npos);

    Json usage = base;
    // Usage inside an attempt may be null, which reads as no usage. It adds nothing to the sum, so
    // the totals are 10 and 5, and 10 + 5 = 15.
    usage["attempts"] = Json::array({{{"kind", "validation"}, {"request", Json::object()},
                                      {"usage", {{"input_tokens", 10}, {"output_tokens", 5}}}},
                                     {{"kind", "transport"}, {"request", Json::object()}, {"usage", nullptr}}});
    const Judgment summed = read(usage.dump());
    EXPECT_EQ(summed.attempts[0].usage, (LlmUsage{.input_tokens = 10, .output_tokens = 5}));
    EXPECT_FALSE(summed.attempts[1].usage);
    EXPECT_EQ(sum_attempt_usage(summed.attempts), (JudgmentUsage{.input = 10, .output = 5, .total = 15}));
    // The record comes from a render failure and has no scores, so there is no overall score,
    // which is distinct from a score of 0.
    EXPECT_EQ(judge_overall_score(summed), std::nullopt);
}

}  // namespace
}  // namespace plumewise::agents::evals::judge
