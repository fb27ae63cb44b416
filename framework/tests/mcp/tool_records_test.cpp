/*
 * Checks how commands turn into the tool records that a client sees. One test compares generated
 * input schemas with exact JSON text, another compares a record made from a command with one made
 * from a definition, and the last looks at the items of a tool listing. source_with supplies a
 * command with one required argument and leaves annotations and visibility to the caller.
 */
#include <gtest/gtest.h>

#include "plumewise/framework/mcp/server_handler.hpp"
#include "plumewise/framework/mcp/tool_records.hpp"
#include "plumewise/framework/mcp/tool_input_schema.hpp"
#include "../tool_bridge/bridge_harness.hpp"

namespace plumewise::framework::mcp {
namespace {

using nlohmann::json;

TEST(ToolInputSchema, KeepsTheEdgeCasesOfEachArgumentKind) {
    struct Case {
        const char* what;
        std::vector<spec::ArgSpec> args;
        const char* schema;
    };
    // A repeated option becomes an array whose items are strings even for integers, while a
    // repeated flag is a count and becomes one integer. Bounds appear just where they were
    // declared. In the last case the first argument's long name "k" is its key, so it meets the
    // second argument: the property is overwritten, but `required` gains an entry from both.
    const Case cases[] = {
        {"a repeated Int option is still an array of strings",
         {spec::ArgSpec{.name = "n", .value_type = spec::ValueType::integer(), .cardinality = spec::Cardinality::Repeated}},
         R"({"properties":{"n":{"items":{"type":"string"},"type":"array"}},"type":"object"})"},
        {"a counting flag without a minimum is neither bounded nor required",
         {spec::ArgSpec{.name = "v", .kind = spec::ArgKind::Flag, .cardinality = spec::Cardinality::Repeated, .min_values = 0}},
         R"({"properties":{"v":{"type":"integer"}},"type":"object"})"},
        {"only a maximum, empty help, a negative minimum",
         {spec::ArgSpec{.name = "a", .value_type = spec::ValueType::integer(), .max_int = 10},
          spec::ArgSpec{.name = "b", .value_type = spec::ValueType::integer(), .min_int = -5}},
         R"({"properties":{"a":{"maximum":10,"type":"integer"},"b":{"minimum":-5,"type":"integer"}},"type":"object"})"},
        {"an enumeration keeps its declared order",
         {spec::ArgSpec{.name = "e", .value_type = spec::ValueType::enumeration({"b", "a"}), .help = "Pick"}},
         R"({"properties":{"e":{"description":"Pick","enum":["b","a"],"type":"string"}},"type":"object"})"},
        {"a pattern on a non-string value is not emitted",
         {spec::ArgSpec{.name = "x", .value_type = spec::ValueType::integer(), .pattern = "^[0-9]+$"}},
         R"({"properties":{"x":{"type":"integer"}},"type":"object"})"},
        {"the later of two arguments with one key wins and both required ones are listed",
         {spec::ArgSpec{.name = "first", .long_name = "k", .cardinality = spec::Cardinality::Required},
          spec::ArgSpec{.name = "k", .value_type = spec::ValueType::boolean(), .cardinality = spec::Cardinality::Required}},
         R"({"properties":{"k":{"type":"boolean"}},"required":["k","k"],"type":"object"})"},
    };
    // Compares text, so the expected literals must have their object keys in alphabetical order,
    // as nlohmann::json writes them. Arrays keep the order in which they were filled, which lets
    // the enumeration case check it.
    for (const Case& c : cases) EXPECT_EQ(arg_spec_to_json_schema(c.args).dump(), c.schema) << c.what;
}

ToolSource source_with(json annotations, std::optional<std::vector<std::string>> visibility) {
    ToolSource source{.visibility = std::move(visibility),
                      .annotations = std::move(annotations),
                      .command = testing::tool_entry("read", {spec::ArgSpec{.name = "id", .cardinality = spec::Cardinality::Required}})};
    return source;
}

TEST(ToolRecords, CommandToolsDescribeTheCommandAndDefinitionsReplaceIt) {
    const ToolSource source = source_with(json{{"a", 1}}, std::vector<std::string>{"user"});
    const ListedTool from_command = tool_from_command("app_read", source);
    EXPECT_EQ(from_command.name, "app_read");
    EXPECT_EQ(from_command.description, "A tool of the tests");
    EXPECT_EQ(from_command.input_schema, arg_spec_to_json_schema(source.command.spec->args));
    EXPECT_EQ(from_command.visibility, source.visibility);

    // A definition replaces the description and the schema, while the annotations still come from
    // the source. The schema is taken over unchanged at this stage even though it is not an
    // object.
    const ListedTool from_definition =
        tool_from_definition("app_x", source, McpToolDefinition{.description = "Made", .input_schema = "not an object"});
    EXPECT_EQ(from_definition.description, "Made");
    EXPECT_EQ(from_definition.input_schema, "not an object");
    EXPECT_EQ(from_definition.annotations, source.annotations);
}

TEST(ToolRecords, ListedItemsCarryMetaOnlyWhenThereIsSome) {
    struct Case {
        json annotations;
        std::optional<std::vector<std::string>> visibility;
        const char* item;
    };
    // The source's visibility list overwrites an annotation of the same name, so "x" becomes
    // ["user"]. Annotations that are not an object, such as a list or null, add nothing, and
    // without visibility the item has no _meta at all.
    const Case cases[] = {
        {json{{"visibility", "x"}, {"a", 1}}, std::vector<std::string>{"user"},
         R"({"_meta":{"a":1,"visibility":["user"]},"description":"Made","inputSchema":{},"name":"t"})"},
        {json::array({1}), std::nullopt, R"({"description":"Made","inputSchema":{},"name":"t"})"},
        {json(), std::nullopt, R"({"description":"Made","inputSchema":{},"name":"t"})"},
    };
    for (const Case& c : cases) {
        const ToolSource source = source_with(c.annotations, c.visibility);
        // The schema is the number 3 on purpose: the record accepts it, and the listing turns it
        // into an empty object.
        const ListedTool tool =
            tool_from_definition("t", source, McpToolDefinition{.description = "Made", .input_schema = json(3)});
        EXPECT_EQ(McpServerHandler::build_listed_items({tool}).at(0).dump(), c.item);
    }
}

}  // namespace
}  // namespace plumewise::framework::mcp
