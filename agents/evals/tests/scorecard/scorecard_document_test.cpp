/*
 * Checks how a scorecard is written as text and as a JSON value, and how the reader takes either
 * form back. Most tests start from the card of one_target_card, change one thing, and look at the
 * output or at the reader's message. read_edited does this for malformed input by editing the JSON
 * between writing and reading. The last test pins the time stamp, the version string and the error
 * messages for unreadable scorecards.
 */
#include "plumewise/agents/evals/scorecard/scorecard_document.hpp"

#include <functional>
#include <limits>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "plumewise/agents/evals/errors/eval_error.hpp"
#include "plumewise/foundation/text/path_text.hpp"
#include "plumewise/evals_version.hpp"
#include "plumewise/foundation/json/json_record.hpp"
#include "plumewise/testing/golden.hpp"

namespace plumewise::agents::evals::scorecard {
namespace {

using nlohmann::json;

// One run of claude without a model, one case with a check and a judgment of two criteria.
Scorecard one_target_card() {
    Scorecard card;
    card.generated_at = "2026-03-01T12:00:05Z";
    card.targets = {{"claude", std::nullopt, 1}};
    card.agent = "claude";
    card.skill = {"/work/skill", "0123456789abcdef", false};
    card.benchmark = {"evals/metrics.toml", std::nullopt};
    card.runs = {{"runs/2026-03-01T09-05-00Z/claude", "2026-03-01T09:05:00Z", "claude", std::nullopt}};
    card.plumewise_version = "0.9.282";
    card.tarnex_evals_version = "0.9.282 (git 00000000)";
    card.judges = {{"quality", std::string(64, 'a'), {"judge-model", std::nullopt, "127.0.0.1:9", 0.0, std::nullopt, 4096}}};
    // The first metric has a rate and the second a score, so both optional fields appear once set
    // and once empty.
    card.metrics = {{.name = "trigger", .rate = 0.5, .passed = 1, .observed = 2, .cases = 2, .threshold = ">= 50%", .verdict = "PASS"},
                    {.name = "quality", .score = 0.75, .passed = 1, .observed = 1, .cases = 1, .threshold = ">= 0.70",
                     .verdict = "PASS"}};
    card.totals = {.runs = 1, .cases = 1, .trials = 1, .scored_trials = 1, .cost_usd = 0.25,
                   .judge_tokens = {30, 12, 42}};
    // No metric above is named for this check, though the case below records a result for it.
    card.unclaimed_checks = {"file_exists (1 case(s))"};
    // Holds a passing check without a detail text and a failing one with it, and a criterion with
    // an answer beside one with null. Both sides of these optional members thereby reach the
    // golden files.
    card.cases = {{.case_id = "c1",
                   .run_dir = "runs/2026-03-01T09-05-00Z/claude",
                   .status = "passed",
                   .trials = 1,
                   .scored_trials = 1,
                   .checks = {{1, "skill_invoked", true, true, std::nullopt, std::nullopt},
                              {1, "file_exists", false, false, "no workspace", std::nullopt}},
                   .judgments = {{.trial_id = 1,
                                  .judge = "quality",
                                  .judge_hash = std::string(64, 'a'),
                                  .overall = 0.75,
                                  .criteria = {{"clear", 1.0, json(true), "<i>ok</i>"}, {"terse", 0.5, json(nullptr), std::nullopt}},
                                  .judged_at = "2026-03-01T09:06:00Z"}}}};
    return card;
}

TEST(ScorecardDocument, TextAndValueTreeTakeTheirMemberOrdersAndOmissions) {
    const Scorecard card = one_target_card();
    // Text and value tree have a golden file each, because their members need not come in the same
    // order. The added newline belongs to the files and not to the writer's output.
    testing::expect_golden(scorecard_text(card) + "\n", "scorecard_document.json");
    testing::expect_golden(scorecard_value(card).dump() + "\n", "scorecard_value.json");

    Scorecard two = card;
    two.targets.push_back({"codex", "gpt", 1});
    // A second target means no common agent. The empty member has to be left out of the document,
    // not written as null, and so does a flag that is false.
    two.agent.reset();
    const json written = json::parse(scorecard_text(two));
    EXPECT_FALSE(written.contains("agent"));
    EXPECT_FALSE(written.contains("model"));
    EXPECT_FALSE(written["metrics"][0].contains("mixed_judges"));
    EXPECT_FALSE(written["totals"]["judge_tokens"].empty());
}

TEST(ScorecardDocument, ReadsBackWhatItWrites) {
    Scorecard card = one_target_card();
    // A flag set to true is written, unlike one that is false, so the round trip covers it as
    // well.
    card.metrics[0].mixed_targets = true;
    card.metrics[1].rate.reset();
    card.model = "m1";
    EXPECT_EQ(read_scorecard(scorecard_text(card)), card);
    EXPECT_EQ(read_scorecard(scorecard_value(card).dump()), card);
}

TEST(ScorecardDocument, WritesNonFiniteNumbersAsNull) {
    Scorecard card = one_target_card();
    // JSON has no form for NaN or infinity, so both become null in the value tree and in the text
    // alike.
    card.metrics[0].rate = std::numeric_limits<double>::quiet_NaN();
    card.totals.cost_usd = std::numeric_limits<double>::infinity();
    const json value = scorecard_value(card);
    EXPECT_TRUE(value["metrics"][0]["rate"].is_null());
    EXPECT_TRUE(value["totals"]["cost_usd"].is_null());
    EXPECT_TRUE(json::parse(scorecard_text(card))["metrics"][0]["rate"].is_null());
}

TEST(ScorecardDocument, RefusesAPathThatIsNotUnicode) {
    Scorecard card = one_target_card();
    // The byte 0xff can't occur anywhere in UTF-8, so this path has no faithful JSON string.
    card.runs[0].run_dir = std::string("runs/\xff");
    // The macro checks only the exception's type. The inner handler compares the message and then
    // throws again, so that the macro still sees the exception.
    EXPECT_THROW(
        {
            try {
                (void)scorecard_text(card);
            } catch (const foundation::text::SerializeError& error) {
                EXPECT_STREQ(error.what(), "path contains invalid UTF-8 characters");
                throw;
            }
        },
        foundation::text::SerializeError);
}

// The document of the fixture, changed by `edit`, read back: the card or the reader's message.
std::string read_edited(const std::function<void(json&)>& edit) {
    json document = scorecard_value(one_target_card());
    edit(document);
    try {
        const Scorecard card = read_scorecard(document.dump());
        // The prefix keeps a successful read apart from a reader message, and the schema after it
        // shows which document was accepted.
        return "read " + card.schema;
    } catch (const foundation::json::JsonReadError& error) {
        return error.what();
    }
}

TEST(ScorecardDocument, ReaderTakesDefaultsAndRefusesMalformedRecords) {
    // The reader is lenient about what it does not know: another schema name, extra members and
    // unknown nested ones all pass. Missing required members and wrong numbers are refused. A
    // record may also come as an array of its fields in order, but then all 9 of a case row must
    // be there. 4294967296 is 2^32, one more than an unsigned 32-bit integer can hold.
    const struct {
        const char* what;
        std::function<void(json&)> edit;
        std::string expected_prefix;
    } rows[] = {
        {"other schema, extra array", [](json& d) { d["schema"] = "x/9"; d["extra"] = json::array({1, 2}); }, "read x/9"},
        {"unknown nested member", [](json& d) { d["cases"][0]["checks"][0]["colour"] = "red"; }, "read "},
        {"no totals", [](json& d) { d.erase("totals"); }, "missing field `totals`"},
        {"no generated_at", [](json& d) { d.erase("generated_at"); }, "missing field `generated_at`"},
        {"case row as an array",
         [](json& d) {
             const json row = d["cases"][0];
             d["cases"][0] = json::array({row["case_id"], row["run_dir"], row["status"], 1, 1, 0, 0, json::array(),
                                          json::array()});
         },
         "read "},
        {"short case row",
         [](json& d) { d["cases"][0] = json::array({"c1", "r", "passed", 1, 1, 0, 0, json::array()}); },
         "invalid length 8, expected struct CaseRow with 9 elements"},
        {"trial id past u32", [](json& d) { d["cases"][0]["checks"][0]["trial_id"] = 4294967296ULL; },
         "invalid value: integer `4294967296`, expected an unsigned 32-bit integer"},
        {"negative count", [](json& d) { d["totals"]["runs"] = -1; }, "invalid value"},
    };
    for (const auto& row : rows) {
        // Only the start is compared, as messages may go on with a position. Each call edits a
        // fresh document, so reading again for the failure text gives the same result.
        EXPECT_TRUE(read_edited(row.edit).starts_with(row.expected_prefix)) << row.what << ": " << read_edited(row.edit);
    }
}

TEST(ScorecardDocument, ReaderDefaultsTotalsAndFlagsAndRefusesTrailingText) {
    json document = scorecard_value(one_target_card());
    // An empty totals object is filled with defaults, while leaving the member out altogether is
    // an error.
    document["totals"] = json::object();
    const Scorecard card = read_scorecard(document.dump());
    EXPECT_EQ(card.totals, ScorecardTotals{});
    EXPECT_FALSE(card.metrics[0].mixed_judges);
    // The null answer of the second criterion survives as null, and the first keeps its boolean
    // type.
    EXPECT_TRUE(card.cases[0].judgments[0].criteria[1].answer.is_null());
    EXPECT_EQ(card.cases[0].judgments[0].criteria[0].answer, json(true));

    try {
        (void)read_scorecard(document.dump() + " {}");
        ADD_FAILURE() << "trailing text was read";
    } catch (const foundation::json::JsonReadError& error) {
        EXPECT_TRUE(std::regex_search(error.what(), std::regex("line 1 column [0-9]+$"))) << error.what();
    }
    try {
        (void)read_scorecard("{\n  \"schema\": \"s\"\n}");
        ADD_FAILURE() << "a document without members was read";
    } catch (const foundation::json::JsonReadError& error) {
        // The missing member is noticed only at the closing brace, which stands alone on the third
        // line.
        EXPECT_STREQ(error.what(), "missing field `generated_at` at line 3 column 1");
    }
}

TEST(ScorecardDocument, StampsVersionsTimesAndMessages) {
    using namespace std::chrono;
    // The 700 milliseconds are cut off and not rounded, so the stamp says 05 and not 06.
    const core::time::UtcTime time = sys_days{year{2026} / March / 1} + hours{12} + seconds{5} + milliseconds{700};
    EXPECT_EQ(scorecard_generated_at(time), "2026-03-01T12:00:05Z");
    // The whole string has to match: three dotted numbers, then exactly eight lowercase hex digits
    // in the git part.
    EXPECT_TRUE(std::regex_match(std::string(kEvalsVersion), std::regex(R"([0-9]+\.[0-9]+\.[0-9]+ \(git [0-9a-f]{8}\))")))
        << kEvalsVersion;
    EXPECT_STREQ(errors::EvalError::scorecard_unreadable("a.json", "No such file or directory").what(),
                 "EVAL_SCORECARD_UNREADABLE: cannot read 'a.json': No such file or directory");
    EXPECT_STREQ(
        errors::EvalError::scorecard_not_a_document("a.json", kScorecardSchema, "missing field `totals` at line 1 column 2")
            .what(),
        "EVAL_SCORECARD_UNREADABLE: 'a.json' is not a plumewise.scorecard/1 document: missing field `totals` at "
        "line 1 column 2");
}

}  // namespace
}  // namespace plumewise::agents::evals::scorecard
