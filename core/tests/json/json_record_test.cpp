/*
 * Tests `parse_strict` and `RecordReader` through a sample `Settings` record with a nested list of
 * `Mirror`. The read functions bind keys to fields and then call `read()`, and one set of bindings
 * serves objects by key and arrays by position. The tests check the filled fields, or the first
 * error as `error_of` returns it.
 */
#include "json/json_record.hpp"

#include <gtest/gtest.h>

namespace plumewise::core::json {
namespace {

struct Mirror {
    std::string url;
    bool primary = false;
};

struct Settings {
    std::string name;
    std::optional<std::string> note = "default";
    std::vector<std::string> tags;
    std::vector<Mirror> mirrors;
};

// The order of the bindings is the order of elements in the array form, so swapping two of them
// changes what an array means.
Mirror read_mirror(const nlohmann::json& value) {
    Mirror mirror;
    RecordReader record(value, "struct Mirror");
    record.required("url", mirror.url);
    record.optional("primary", mirror.primary);
    record.read();
    return mirror;
}

Settings read_settings(std::string_view text) {
    const nlohmann::json document = parse_strict(text);
    Settings settings;
    RecordReader record(document, "struct Settings");
    record.required("name", settings.name);
    record.optional("note", settings.note);
    record.optional("tags", settings.tags);
    // `read_mirror` runs on each element, so a mirror may itself be an object or an array, and its
    // errors come out unchanged.
    record.optional("mirrors", settings.mirrors, list_of(read_mirror));
    record.read();
    return settings;
}

std::string error_of(std::string_view text) {
    try {
        read_settings(text);
    } catch (const JsonReadError& error) {
        return error.what();
    }
    // Matches no expected message, so a text that is wrongly accepted fails its case.
    return "no error";
}

TEST(JsonRecordReader, ReadsObjectsAndArraysOfFieldsInBindingOrder) {
    // The keys are out of binding order, and the unknown key `x` is ignored.
    const Settings object = read_settings(R"({"tags":["a"],"name":"n","mirrors":[{"url":"u","primary":true}],"x":1})");
    EXPECT_EQ(object.name, "n");
    EXPECT_EQ(object.note, "default") << "an absent optional key keeps the default";
    EXPECT_EQ(object.tags, (std::vector<std::string>{"a"}));
    ASSERT_EQ(object.mirrors.size(), 1u);
    EXPECT_TRUE(object.mirrors[0].primary);

    // The inner array `["u"]` stops after the URL, so `primary` keeps its default.
    const Settings array = read_settings(R"(["n", null, ["b"], [["u"]]])");
    EXPECT_EQ(array.name, "n");
    EXPECT_EQ(array.note, "default") << "null reads as absent for an optional key";
    EXPECT_EQ(array.tags, (std::vector<std::string>{"b"}));
    ASSERT_EQ(array.mirrors.size(), 1u);
    EXPECT_EQ(array.mirrors[0].url, "u");
    EXPECT_FALSE(array.mirrors[0].primary);
}

TEST(JsonRecordReader, ReportsTheFirstProblemInTheFixedOrder) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // For `{"tags":"x","note":1}` the wrong type of `note` is reported ahead of the missing
    // `name`, and ahead of `tags`, which comes first in the text. The last case never closes its
    // brackets, yet the depth limit is what gets reported.
    const std::vector<Case> cases = {
        {R"("x")", "invalid type: string \"x\", expected struct Settings"},
        {R"({"tags":[]})", "missing field `name`"},
        {R"({"name":null})", "invalid type: null, expected a string"},
        {R"({"tags":"x","note":1})", "invalid type: integer `1`, expected a string"},
        {R"({"name":"n","mirrors":{}})", "invalid type: map, expected a sequence"},
        {R"({"name":"n","mirrors":[{}]})", "missing field `url`"},
        {R"(["n", null, [], [], 5])", "invalid length 5, expected struct Settings with 4 elements"},
        {R"({"name":"n","name":"m"})", "duplicate field `name`"},
        {R"({"name":"n","tags":)" + std::string(200'000, '[') + std::string(200'000, ']') + "}",
         "arrays and objects nest deeper than 128 levels"},
        {std::string(200'000, '['), "arrays and objects nest deeper than 128 levels"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace plumewise::core::json
