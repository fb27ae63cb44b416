/*
 * Checks the two steps that turn the JSON input of a tool call into typed values.
 * tool_input_to_args goes by the JSON kind alone and knows no argument specs; choices_for_enums
 * then changes its result in place, using the specs. Neither step refuses a value here, so a wrong
 * one stays visible for validation.
 */
#include <gtest/gtest.h>

#include "bridge_harness.hpp"
#include "plumewise/framework/tool_bridge/tool_bridge.hpp"
#include "tool_bridge/tool_input.hpp"

namespace plumewise::framework::tool_bridge {
namespace {

using testing::describe;
using Lines = std::vector<std::string>;

TEST(ToolInputToArgs, ConvertsEachMemberByTheJsonRule) {
    // 9223372036854775808 is one more than a signed 64-bit integer can hold and becomes a Float.
    // Nulls and objects are dropped, both as members and inside "tags", while the inner array [2]
    // stays as a list of its own.
    const auto input = nlohmann::json::parse(R"({
        "force": true, "quiet": false, "limit": 5, "offset": -1, "huge": 9223372036854775808,
        "ratio": 0.5, "name": "review", "tags": [1, null, "a", {"x": 1}, [2]],
        "absent": null, "nested": {"a": 1}, "_positional": ["ignored"]
    })");
    EXPECT_EQ(describe(tool_input_to_args(input)), (Lines{
                                                       "force = Bool true",
                                                       "huge = Float 9223372036854775808",
                                                       "limit = Int 5",
                                                       "name = String review",
                                                       "offset = Int -1",
                                                       "quiet = Bool false",
                                                       "ratio = Float 0.5",
                                                       "tags = List[Int 1, String a, List[Int 2]]",
                                                   }));
}

TEST(ToolInputToArgs, AnythingButAnObjectGivesNoValues) {
    for (const char* input : {"null", "[1, 2]", "\"limit\"", "5", "true", "{}"})
        EXPECT_TRUE(tool_input_to_args(nlohmann::json::parse(input)).empty()) << input;
}

TEST(ChoicesForEnums, AllowedTextsBecomeChoicesExactlyAsWritten) {
    const std::vector<spec::ArgSpec> specs = {
        spec::ArgSpec{.name = "format", .value_type = spec::ValueType::enumeration({"json", "yaml"})},
        spec::ArgSpec{.name = "shells", .value_type = spec::ValueType::enumeration({"bash", "zsh"}),
                      .cardinality = spec::Cardinality::Repeated},
        spec::ArgSpec{.name = "name"},
    };
    struct Case {
        const char* input;
        Lines expected;
    };
    // Matching is exact, so "JSON" stays a String. In a list each item is judged by itself: "zsh"
    // becomes a Choice while "fish" and 3 keep their kinds.
    const Case cases[] = {
        {R"({"format": "yaml"})", {"format = Choice yaml"}},
        {R"({"format": "toml"})", {"format = String toml"}},
        {R"({"format": "JSON"})", {"format = String JSON"}},
        {R"({"format": 1})", {"format = Int 1"}},
        {R"({"shells": ["zsh", "fish", 3]})", {"shells = List[Choice zsh, String fish, Int 3]"}},
        {R"({"name": "json"})", {"name = String json"}},
        {R"({"other": "json"})", {"other = String json"}},
    };
    for (const Case& c : cases) {
        spec::ValidatedArgs values = tool_input_to_args(nlohmann::json::parse(c.input));
        choices_for_enums(values, specs);
        EXPECT_EQ(describe(values), c.expected) << c.input;
    }
}

}  // namespace
}  // namespace plumewise::framework::tool_bridge
