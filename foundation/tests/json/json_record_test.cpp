/*
 * Checks how JSON text becomes plain structs through a record reader. Each read function binds
 * keys to the members of a local struct, calls read() last to fill them, and returns the struct.
 * Binding order matters: it gives the positions when a record is written as an array, and it
 * decides which of several bad values is reported. Small helpers turn either the result or the
 * JsonReadError into one string, so tables of input and expected text cover success and failure
 * alike. Later groups read straight from text, where messages gain a line and column and repeated
 * keys can be noticed.
 */
#include "plumewise/foundation/json/json_record.hpp"

#include <gtest/gtest.h>

namespace plumewise::foundation::json {
namespace {

struct Mirror {
    std::string url;
    bool primary = false;
};

// The preset note makes two outcomes distinguishable: a reader that leaves the member alone yields
// "default", while one that clears it on null would yield an empty optional.
struct Settings {
    std::string name;
    std::optional<std::string> note = "default";
    std::vector<std::string> tags;
    std::vector<Mirror> mirrors;
};

// Works as an element reader too: read_settings passes it to list_of, which applies it to each
// entry of "mirrors". An entry may itself be an object or an array, so ["u"] sets url and leaves
// primary false.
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
    // The name given here is what messages quote, as in "expected struct Settings with 4
    // elements"; the 4 is the number of bindings below, so adding one changes that text and the
    // array form.
    RecordReader record(document, "struct Settings");
    record.required("name", settings.name);
    record.optional("note", settings.note);
    record.optional("tags", settings.tags);
    record.optional("mirrors", settings.mirrors, list_of(read_mirror));
    record.read();
    return settings;
}

// Returns a fixed phrase when nothing is thrown, so a text that is wrongly accepted shows up as a
// plain string mismatch in the table.
std::string error_of(std::string_view text) {
    try {
        read_settings(text);
    } catch (const JsonReadError& error) {
        return error.what();
    }
    return "no error";
}

TEST(JsonRecordReader, ReadsObjectsAndArraysOfFieldsInBindingOrder) {
    // The keys come in another order than the bindings, and the unbound "x" is ignored: an object
    // is matched by name.
    const Settings object = read_settings(R"({"tags":["a"],"name":"n","mirrors":[{"url":"u","primary":true}],"x":1})");
    EXPECT_EQ(object.name, "n");
    EXPECT_EQ(object.note, "default") << "an absent optional key keeps the default";
    EXPECT_EQ(object.tags, (std::vector<std::string>{"a"}));
    ASSERT_EQ(object.mirrors.size(), 1u);
    EXPECT_TRUE(object.mirrors[0].primary);

    // Matched by position instead: "n" goes to name, null to note, ["b"] to tags and [["u"]] to
    // mirrors.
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
    // When several things are wrong, the order is fixed. {"tags":"x","note":1} lacks name and has
    // two bad values, yet the complaint is about note: a bad value comes before a missing field,
    // and note is bound before tags. The two deep texts expect the nesting limit to stop them,
    // even the one whose brackets are never closed, where a syntax error would otherwise be due.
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
}  // namespace plumewise::foundation::json

namespace plumewise::foundation::json {
namespace {

struct Counted {
    std::uint64_t count = 0;
    std::optional<std::uint64_t> limit;
};

// Renders a success as "count/limit", with "none" for no limit, and a failure as its message, so
// both kinds fit one table column.
std::string located_outcome(std::string_view text) {
    try {
        // The reader function sees only the parsed value and knows nothing of positions;
        // read_located adds " at line L column C" to what it throws.
        const Counted counted = read_located(text, [](const nlohmann::json& value) {
            Counted read;
            RecordReader record(value, "struct Counted");
            record.required("count", read.count);
            record.optional("limit", read.limit);
            record.read();
            return read;
        });
        return std::to_string(counted.count) + "/" + (counted.limit ? std::to_string(*counted.limit) : "none");
    } catch (const JsonReadError& error) {
        return error.what();
    }
}

TEST(JsonRecordReader, PlacesEveryFailureAndReadsOnlyWholeCounts) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // A position names the last character of the offending part. In the second line of the 2.0
    // case the value fills columns 12 to 14, so column 14 is reported; a duplicate points to the
    // closing quote of the second key, and a missing field to the object's closing brace. The
    // first row is the largest unsigned 64-bit value. 2.0 is refused although it is whole, because
    // it is written as a floating point number.
    const std::vector<Case> cases = {
        {R"({"count":18446744073709551615,"limit":null})", "18446744073709551615/none"},
        {R"({"count":-0})", "0/none"},
        {"{\n  \"count\": 1,\n  \"count\": 2\n}", "duplicate field `count` at line 3 column 9"},
        {"{\n  \"limit\": 2.0\n}", "invalid type: floating point `2.0`, expected an unsigned 64-bit integer at line 2 column 14"},
        {"{\"count\":[1]}", "invalid type: sequence, expected an unsigned 64-bit integer at line 1 column 12"},
        {"{\"count\":-7}", "invalid value: integer `-7`, expected an unsigned 64-bit integer at line 1 column 11"},
        {"\n\n{}", "missing field `count` at line 3 column 2"},
        {"{\"count\":1}\n x", "syntax error while parsing value - invalid literal; last read: '1}<U+000A> x'; "
                             "expected end of input at line 2 column 2"},
    };
    for (const Case& c : cases) EXPECT_EQ(located_outcome(c.text), c.expected) << c.text;
}

TEST(JsonRecordReader, ReadsUnsigned32BitIntegersOnlyInRange) {
    const auto outcome = [](std::string_view text) {
        try {
            return std::to_string(RecordReader::read_as<std::uint32_t>(parse_strict(text)));
        } catch (const JsonReadError& error) {
            // The explicit std::string keeps both return statements of the lambda at one type,
            // which its deduced return type requires.
            return std::string(error.what());
        }
    };
    // 4294967295 is 2^32 - 1, the last value that fits. Integers outside the range give "invalid
    // value", while a fraction or a string gives "invalid type".
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"4294967295", "4294967295"},
        {"0", "0"},
        {"4294967296", "invalid value: integer `4294967296`, expected an unsigned 32-bit integer"},
        {"-1", "invalid value: integer `-1`, expected an unsigned 32-bit integer"},
        {"1.5", "invalid type: floating point `1.5`, expected an unsigned 32-bit integer"},
        {"\"1\"", "invalid type: string \"1\", expected an unsigned 32-bit integer"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(outcome(text), expected) << text;
}

}  // namespace
}  // namespace plumewise::foundation::json

namespace plumewise::foundation::json {
namespace {

enum class Colour { Red, Green };

// Has one member for each way of binding that read_sample uses; the initial values are what a
// skipped field leaves behind.
struct Sample {
    std::string name;
    std::uint32_t small = 0;
    std::optional<std::int32_t> offset;
    std::optional<std::int64_t> start;
    nlohmann::json data;
    std::vector<std::string> tags;
    Colour colour = Colour::Red;
};

Sample read_sample(const nlohmann::json& value) {
    // Being static, the table is built once, on the first call, and the lambda for "colour" can
    // use it without a capture.
    static const EnumNames<Colour> colours({{Colour::Red, "red"}, {Colour::Green, "green"}});
    Sample sample;
    RecordReader record(value, "struct Sample");
    record.required("name", sample.name);
    record.required("small", sample.small);
    record.optional("offset", sample.offset);
    record.optional("start", sample.start);
    // Hands the value through unchanged, so null is accepted as present data; a missing key is
    // still an error.
    record.required("data", sample.data, [](const nlohmann::json& data) { return data; });
    // Differs from optional() on null: an absent "tags" keeps the empty list, but an explicit null
    // is refused as not being a sequence.
    record.defaulted("tags", sample.tags, as_strings);
    record.optional("colour", sample.colour, [](const nlohmann::json& word) { return colours.read(word); });
    record.read();
    return sample;
}

// Flattens a sample to one comparable line: "-" stands for an absent offset or start, and tags
// appear only as their count. For example, ["n", 1, null, null, [], ["t"]] gives
// "n/1/-/-/[]/1/red".
std::string render(const Sample& s) {
    return s.name + "/" + std::to_string(s.small) + "/" + (s.offset ? std::to_string(*s.offset) : "-") + "/" +
           (s.start ? std::to_string(*s.start) : "-") + "/" + s.data.dump() + "/" + std::to_string(s.tags.size()) +
           "/" + (s.colour == Colour::Red ? "red" : "green");
}

std::string from_text(std::string_view text) {
    try {
        return render(read_record_text(text, read_sample));
    } catch (const JsonReadError& error) {
        return error.what();
    }
}

TEST(JsonRecordText, RefusesRepeatedFieldsOnlyWhereARecordReadsThem) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Repeats of the unbound "x" and inside "data" pass, the latter keeping the last value, so "a"
    // is 3; a repeated "name" is refused. An array may stop early if only skippable fields remain:
    // six elements leave colour red, but four fail because data is the fifth.
    const std::vector<Case> cases = {
        {R"( {"name":"n","small":4294967295,"data":{"b":1,"a":2,"a":3},"x":1,"x":2} )", "n/4294967295/-/-/{\"a\":3,\"b\":1}/0/red"},
        {R"({"name":"n","small":1,"data":null,"offset":-2147483648,"start":-9223372036854775808,"colour":"green"})",
         "n/1/-2147483648/-9223372036854775808/null/0/green"},
        {R"(["n", 1, null, null, [], ["t"]])", "n/1/-/-/[]/1/red"},
        {"{\n  \"name\": \"n\",\n  \"name\": \"m\"\n}", "duplicate field `name` at line 3 column 8"},
        {"{\n  \"name\": \"n\",\n  \"small\": 1\n}", "missing field `data` at line 4 column 1"},
        {R"(["n", 1, null, null])", "invalid length 4, expected struct Sample with 7 elements at line 1 column 20"},
        {R"({"name":"n","small":4294967296,"data":1})",
         "invalid value: integer `4294967296`, expected an unsigned 32-bit integer at line 1 column 30"},
        {R"({"name":"n","small":-1,"data":1})",
         "invalid value: integer `-1`, expected an unsigned 32-bit integer at line 1 column 22"},
        {R"({"name":"n","small":1.0,"data":1})",
         "invalid type: floating point `1.0`, expected an unsigned 32-bit integer at line 1 column 23"},
        {R"({"name":"n","small":1,"data":1,"offset":2147483648})",
         "invalid value: integer `2147483648`, expected a signed 32-bit integer at line 1 column 50"},
        {R"({"name":"n","small":1,"data":1,"start":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected a signed 64-bit integer at line 1 column 58"},
        {R"({"name":null,"small":1,"data":1})", "invalid type: null, expected a string at line 1 column 12"},
        {R"({"name":"n","small":1,"data":1,"tags":null})", "invalid type: null, expected a sequence at line 1 column 42"},
        {R"({"name":"n","small":1,"data":1,"colour":"blue"})",
         "unknown variant `blue`, expected one of `red`, `green` at line 1 column 46"},
        {R"({"name":"n","small":1,"data":1} x)",
         "syntax error while parsing value - invalid literal; last read: '1} x'; expected end of input at line 1 "
         "column 33"},
    };
    for (const Case& c : cases) EXPECT_EQ(from_text(c.text), c.expected) << c.text;
}

// nlohmann::json::parse has already dropped the first "small" before read_sample runs, so 2 is
// read without complaint. Only reading from the text can see the repeat, reported at column 29,
// the end of the second key.
TEST(JsonRecordText, AParsedValueKeepsTheLastOfRepeatedMembers) {
    const nlohmann::json parsed = nlohmann::json::parse(R"({"name":"n","small":1,"small":2,"data":1})");
    EXPECT_EQ(render(read_sample(parsed)), "n/2/-/-/1/0/red");
    EXPECT_EQ(from_text(R"({"name":"n","small":1,"small":2,"data":1})"), "duplicate field `small` at line 1 column 29");
}

}  // namespace
}  // namespace plumewise::foundation::json
