/*
 * Checks which part of an agent's reply extract_json_block parses, and what its ValidationFailed
 * reports when the reply or the schema is bad. Accepted replies are compared directly with the
 * expected value. Rejected ones go through failure_of, which turns the exception into a value
 * whose response, errors and message can be examined; kSchema applies unless a test passes its
 * own.
 */
#include "plumewise/agents/sdk/structured/json_block.hpp"

#include <gtest/gtest.h>

namespace plumewise::agents::sdk::structured {
namespace {

constexpr std::string_view kSchema =
    R"({"type":"object","required":["score","verdict"],"properties":{"score":{"type":"number"},"verdict":{"type":"string"}}})";

// When nothing is thrown, the test is marked failed but runs on with a placeholder, so callers
// check the error count before indexing errors().
ValidationFailed failure_of(std::string_view reply, std::string_view schema = kSchema) {
    try {
        extract_json_block(reply, schema);
    } catch (const ValidationFailed& failure) {
        return failure;
    }
    ADD_FAILURE() << "accepted " << reply;
    return ValidationFailed("", {});
}

TEST(ExtractJsonBlock, FindsTheFirstFencedBlockOrTakesTheWholeReply) {
    const nlohmann::json valid = {{"score", 1}, {"verdict", "ok"}};
    // The second reply's later block breaks the schema, so it passes only if the first block is
    // taken. The last has no fence and its keys swapped, which object comparison ignores.
    const std::pair<std::string, nlohmann::json> cases[] = {
        {"Some prose first.\n```json\n{\"score\":1,\"verdict\":\"ok\"}\n```\nand after", valid},
        {"```json\n{\"score\":1,\"verdict\":\"ok\"}\n```\n```json\n{\"score\":\"bad\"}\n```", valid},
        {"```json\r\n{\"score\":1,\"verdict\":\"ok\"}\r\n```", valid},
        {"  {\"verdict\":\"ok\",\"score\":1}  \n", valid},
    };
    for (const auto& [reply, value] : cases) EXPECT_EQ(extract_json_block(reply, kSchema), value) << reply;
}

TEST(ExtractJsonBlock, ReportsEachProblemWithTheWholeReply) {
    // The JSON inside is valid; the parse error shows that a fence without its end is not taken as
    // a block.
    const std::string unclosed = "```json\n{\"score\":1,\"verdict\":\"ok\"}";
    const ValidationFailed open = failure_of(unclosed);
    EXPECT_EQ(open.response(), unclosed);
    ASSERT_EQ(open.errors().size(), 1u);
    EXPECT_TRUE(open.errors()[0].starts_with("JSON parse error: ")) << open.errors()[0];

    const std::string reply = "Here:\n```json\n{\"score\":\"high\"}\n```";
    const ValidationFailed invalid = failure_of(reply);
    EXPECT_EQ(invalid.response(), reply);
    // Two faults give three messages, since the wrong type is reported for the value and again for
    // its property; their order counts.
    EXPECT_EQ(invalid.errors(),
              (std::vector<std::string>{"<root>[score]: Value type not permitted by 'type' constraint.",
                                        "<root>: Failed to validate against schema associated with property name 'score'.",
                                        "<root>: Missing required property 'verdict'."}));
    EXPECT_EQ(std::string(invalid.what()), "validation failed: " + invalid.errors()[0] + "; " + invalid.errors()[1] + "; " +
                                               invalid.errors()[2]);
}

TEST(ExtractJsonBlock, TellsASchemaThatIsNoJsonFromOneThatDoesNotCompile) {
    const std::pair<std::string, std::string> cases[] = {
        {"{", "Schema parse error: "},
        {R"({"type":"object","required":"score"})", "Schema compilation error: "},
    };
    // The reply satisfies kSchema, so the single error can come only from the schema.
    for (const auto& [schema, start] : cases) {
        const ValidationFailed failure = failure_of(R"({"score":1,"verdict":"ok"})", schema);
        ASSERT_EQ(failure.errors().size(), 1u);
        EXPECT_TRUE(failure.errors()[0].starts_with(start)) << failure.errors()[0];
    }
}

}  // namespace
}  // namespace plumewise::agents::sdk::structured
