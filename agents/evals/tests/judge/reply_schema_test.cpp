/*
 * Tests the JSON schema that judge_reply_schema builds from a judge's criteria. One test pins its
 * text against a golden file, and the other runs sample replies through the valijson validator, so
 * the rules are checked by their effect and not by the schema's wording. The entry helper builds
 * one criterion's answer, and accepts gives the validator's verdict.
 */
#include "plumewise/agents/evals/judge/reply_schema.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validator.hpp>

#include "plumewise/testing/golden.hpp"

namespace plumewise::agents::evals::judge {
namespace {

using Json = nlohmann::json;

// The two scales differ, so the schema has to carry a separate range for each criterion. Their
// order here also shapes the pinned text.
const std::vector<Criterion> kCriteria = {{"clarity", CriterionKind::Scale, 5, "Clear?"},
                                          {"accuracy", CriterionKind::Scale, 3, "Right?"}};

// Parses the schema afresh on each call and returns just the verdict: the null third argument
// means that no validation errors are collected.
bool accepts(const Json& schema_value, const Json& reply) {
    valijson::Schema schema;
    valijson::SchemaParser parser;
    const valijson::adapters::NlohmannJsonAdapter schema_adapter(schema_value);
    parser.populateSchema(schema_adapter, schema);
    valijson::Validator validator;
    const valijson::adapters::NlohmannJsonAdapter reply_adapter(reply);
    return validator.validate(schema, reply_adapter, nullptr);
}

Json entry(const std::string& name, const Json& answer) {
    return {{"name", name}, {"reasoning", "because"}, {"answer", answer}};
}

TEST(JudgeReplySchema, TheContractTextIsPinned) {
    const std::string contract = judge_reply_schema(kCriteria).dump(2);
    testing::expect_golden(contract + "\n", "eval_judge_reply_contract.json");
    // Building the schema a second time must give identical text, so nothing in it may vary from
    // call to call.
    EXPECT_EQ(judge_reply_schema(kCriteria).dump(2), contract);
}

TEST(JudgeReplySchema, AcceptsExactlyOneEntryPerCriterion) {
    const Json schema = judge_reply_schema(kCriteria);
    const Json clarity = entry("clarity", 4);
    const Json accuracy = entry("accuracy", 1);
    Json extra_member = clarity;
    extra_member["confidence"] = 0.5;
    struct Reply {
        const char* what;
        Json reply;
        bool accepted;
    };
    // Clarity has a scale of 5, so 0 and 6 lie just outside the accepted answers. 4.0 is refused
    // although it equals 4, because it is held as a floating-point value. A criterion given twice
    // has the right number of entries but leaves accuracy unanswered. Extra members are refused at
    // both levels, while notes is optional and must be text.
    const std::vector<Reply> replies = {
        {"both entries", {{"criteria", {clarity, accuracy}}}, true},
        {"either order", {{"criteria", {accuracy, clarity}}}, true},
        {"with notes", {{"criteria", {clarity, accuracy}}, {"notes", "n"}}, true},
        {"answer 0", {{"criteria", {entry("clarity", 0), accuracy}}}, false},
        {"answer 6", {{"criteria", {entry("clarity", 6), accuracy}}}, false},
        {"answer 4.5", {{"criteria", {entry("clarity", 4.5), accuracy}}}, false},
        {"answer 4.0", {{"criteria", {entry("clarity", 4.0), accuracy}}}, false},
        {"a criterion twice", {{"criteria", {clarity, clarity}}}, false},
        {"an extra member in an entry", {{"criteria", {extra_member, accuracy}}}, false},
        {"an extra member at the root", {{"criteria", {clarity, accuracy}}, {"score", 1}}, false},
        {"numeric notes", {{"criteria", {clarity, accuracy}}, {"notes", 3}}, false},
        {"one entry short", {{"criteria", {clarity}}}, false},
    };
    for (const Reply& reply : replies) EXPECT_EQ(accepts(schema, reply.reply), reply.accepted) << reply.what;

    // With a single Bool criterion, the integer 1 does not stand in for true, and a second entry
    // under the same name is one too many.
    const std::vector<Criterion> one_bool = {{"correct", CriterionKind::Bool, 2, "Right?"}};
    const Json bool_schema = judge_reply_schema(one_bool);
    EXPECT_TRUE(accepts(bool_schema, {{"criteria", {entry("correct", true)}}}));
    EXPECT_FALSE(accepts(bool_schema, {{"criteria", {entry("correct", 1)}}}));
    EXPECT_FALSE(accepts(bool_schema, {{"criteria", {entry("correct", true), entry("correct", false)}}}));
}

}  // namespace
}  // namespace plumewise::agents::evals::judge
