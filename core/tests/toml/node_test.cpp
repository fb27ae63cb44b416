/*
 * Checks how typed reads turn TOML nodes into C++ values, and the exact error text when they
 * cannot. A table of cases drives most of it: each value is parsed, read through a small function
 * that returns text, and compared with either the value or the error message. The other tests look
 * at where errors point, for values, missing fields, nodes built in memory and table keys. The
 * last two cover syntax errors from parse_toml itself.
 */
#include <gtest/gtest.h>

#include <functional>

#include "plumewise/core/toml/node.hpp"
#include "parse_error_prefix.hpp"
#include "plumewise/core/toml/parse.hpp"

namespace plumewise::core::toml {
namespace {

// Each case puts its value on the first line as `v = {value}`, so errors stand at column 5.
struct ReadCase {
    std::string value;
    // Turns the typed result into text, so that reads of different types fit in one table.
    std::function<std::string(const Node&)> read;
    std::string expected;  // the value read, or the error's what()
};

// Gives the value read or the message of the failed read, so both kinds of case are compared the
// same way. Parsing happens before the try block: a case that is not valid TOML escapes as an
// exception instead of passing for a read error.
std::string run(const ReadCase& c) {
    ::toml::table document = parse_toml("v = " + c.value + "\n");
    try {
        return c.read(Node(*document.get("v")));
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.kind(), ServiceError::Kind::TomlRead);
        return error.what();
    }
}

template <class T>
std::string number_text(const Node& node) {
    return std::to_string(read_as<T>(node));
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    // The brackets keep item borders visible: a list with one empty string gives `<>`, an empty
    // list gives nothing.
    for (const auto& item : items) out += "<" + item + ">";
    return out;
}

const auto kString = [](const Node& n) { return read_as<std::string>(n); };
const auto kBool = [](const Node& n) { return std::string(read_as<bool>(n) ? "yes" : "no"); };
const auto kU32 = number_text<std::uint32_t>;
// Parsed integers are signed 64-bit, so 9223372036854775807 is the largest a case can supply,
// although the error text names the full unsigned range.
const auto kU64 = number_text<std::uint64_t>;
const auto kI32 = number_text<std::int32_t>;
const auto kI64 = number_text<std::int64_t>;
const auto kFloat = [](const Node& n) { return std::to_string(read_as<double>(n)); };
const auto kPath = [](const Node& n) { return read_as<std::filesystem::path>(n).string(); };
const auto kStrings = [](const Node& n) { return joined(read_as<std::vector<std::string>>(n)); };
const auto kStringMap = [](const Node& n) {
    std::string out;
    // std::map iterates in key order, so `{ b = "2", a = "1" }` comes out as `a=1;b=2;`.
    for (const auto& [key, value] : read_as<std::map<std::string, std::string>>(n)) out += key + "=" + value + ";";
    return out;
};

using test::kAt;

TEST(TomlNode, TypedReadsGiveTheValueOrTheFixedText) {
    // A value of the wrong kind is an "invalid type", an integer outside the target's range an
    // "invalid value". Conversion goes one way: `1` reads as a float, but `1.0` does not read as
    // an integer. An error inside an array points at the element: in `v = ["a", 1]` the `1` stands
    // at column 11.
    const std::vector<ReadCase> cases = {
        {"\"x\"", kString, "x"},
        {"2", kString, kAt + "invalid type: integer `2`, expected a string"},
        {"true", kString, kAt + "invalid type: boolean `true`, expected a string"},
        {"[]", kString, kAt + "invalid type: array, expected a string"},
        {"{}", kString, kAt + "invalid type: table, expected a string"},
        {"1.5", kString, kAt + "invalid type: float `1.5`, expected a string"},
        {"1979-05-27T07:32:00Z", kString, kAt + "invalid type: date-time `1979-05-27T07:32:00Z`, expected a string"},
        {"1979-05-27", kString, kAt + "invalid type: date `1979-05-27`, expected a string"},
        {"07:32:00.5", kString, kAt + "invalid type: time `07:32:00.5`, expected a string"},
        {"false", kBool, "no"},
        {"\"true\"", kBool, kAt + "invalid type: string \"true\", expected a boolean"},
        {"\"a\\\"b\\n\"", kBool, kAt + "invalid type: string \"a\\\"b\\n\", expected a boolean"},
        {"0", kU32, "0"},
        {"4294967295", kU32, "4294967295"},
        {"-1", kU32, kAt + "invalid value: integer `-1`, expected an integer from 0 to 4294967295"},
        {"4294967296", kU32, kAt + "invalid value: integer `4294967296`, expected an integer from 0 to 4294967295"},
        {"1.0", kU32, kAt + "invalid type: float `1.0`, expected an integer from 0 to 4294967295"},
        {"\"5\"", kU32, kAt + "invalid type: string \"5\", expected an integer from 0 to 4294967295"},
        {"9223372036854775807", kU64, "9223372036854775807"},
        {"-1", kU64, kAt + "invalid value: integer `-1`, expected an integer from 0 to 18446744073709551615"},
        {"-2147483648", kI32, "-2147483648"},
        {"2147483648", kI32,
         kAt + "invalid value: integer `2147483648`, expected an integer from -2147483648 to 2147483647"},
        {"-9223372036854775808", kI64, "-9223372036854775808"},
        {"\"x\"", kI64, kAt + "invalid type: string \"x\", expected an integer"},
        {"1", kFloat, "1.000000"},
        {"0.25", kFloat, "0.250000"},
        {"\"1\"", kFloat, kAt + "invalid type: string \"1\", expected a float"},
        {"\"skills/x\"", kPath, "skills/x"},
        {"[\"a\", \"b\"]", kStrings, "<a><b>"},
        {"[]", kStrings, ""},
        {"\"a\"", kStrings, kAt + "invalid type: string \"a\", expected a sequence"},
        {"[\"a\", 1]", kStrings, "TOML parse error at line 1, column 11: invalid type: integer `1`, expected a string"},
        {"{ b = \"2\", a = \"1\" }", kStringMap, "a=1;b=2;"},
        {"1", kStringMap, kAt + "invalid type: integer `1`, expected a map"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(run(c), c.expected);
    }
}

TEST(TomlNode, ErrorsKeepKindProblemAndPosition) {
    ::toml::table document = parse_toml("a = 1\n\n[t]\nb = \"x\"\n");
    TableNode t = Node(*document.get("t")).table();
    try {
        t.find("b")->boolean();
        FAIL() << "no error";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.kind(), ServiceError::Kind::TomlRead);
        // read_problem gives the message without its position, while what() puts line and column
        // in front. The value of `b` stands on the fourth line, after the four characters `b = `.
        EXPECT_EQ(read_problem(error), "invalid type: string \"x\", expected a boolean");
        EXPECT_STREQ(error.what(), "TOML parse error at line 4, column 5: invalid type: string \"x\", expected a boolean");
    }
    try {
        t.fail_missing_field("c");
        FAIL() << "no error";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.what(), std::string("TOML parse error at line 3, column 1: missing field `c`"));
    }
}

TEST(TomlNode, ValuesBuiltInMemoryHaveNoPosition) {
    ::toml::table document;
    // Inserted by hand rather than parsed, so there is no line or column to report and what()
    // equals the bare problem.
    document.insert("n", 3);
    try {
        Node(*document.get("n")).string();
        FAIL() << "no error";
    } catch (const ServiceError& error) {
        EXPECT_EQ(read_problem(error), error.what());
        EXPECT_EQ(error.what(), std::string("invalid type: integer `3`, expected a string"));
    }
}

TEST(TomlNode, TableEntriesComeInAscendingKeyOrderWithKeyPositions) {
    ::toml::table document = parse_toml("b = 1\nB = 2\na = 3\n");
    std::vector<std::string> keys;
    for (const auto& entry : TableNode(document).entries()) {
        // key_position is dereferenced without a check, which relies on the document having been
        // parsed from text.
        keys.push_back(std::string(entry.key) + "@" + std::to_string(entry.key_position->line));
    }
    // Keys are ordered by character code, so uppercase `B` comes before `a`; the number after `@`
    // is the line the key was written on.
    EXPECT_EQ(keys, (std::vector<std::string>{"B@2", "a@3", "b@1"}));
}

TEST(TomlParse, SyntaxErrorsCarryTheLineAndColumn) {
    // The rows are a missing value, a repeated key, a repeated table and an integer too large for
    // 64 bits. Only the line is fixed; the column may be any.
    const std::vector<std::pair<std::string, std::uint32_t>> cases = {
        {"a = 1\nb =\n", 2},
        {"a = 1\na = 2\n", 2},
        {"[t]\nx = 1\n[t]\n", 3},
        {"v = 99999999999999999999\n", 1},
    };
    for (const auto& [text, line] : cases) {
        SCOPED_TRACE(text);
        try {
            parse_toml(text);
            FAIL() << "parsed";
        } catch (const ServiceError& error) {
            EXPECT_EQ(error.kind(), ServiceError::Kind::TomlRead);
            // Searching backwards from position 0 can match nowhere but at the start, so this
            // tests for a prefix.
            EXPECT_EQ(std::string(error.what()).rfind("TOML parse error at line " + std::to_string(line) + ", column ", 0),
                      0u);
        }
    }
}

// The table a redefinition names is the header's key as written, quotes and all.
TEST(TomlParse, ARedefinedTableIsNamedAsItsHeaderWritesIt) {
    // Blanks inside the brackets are dropped, so `[ t ]` is named `t`, while quotes are kept. The
    // `]` within `'b]c'` must not end the header early.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[bundle.members.\"pdf\"]\na = 1\n\n[bundle.members.\"pdf\"]  # again\nb = 2\n", "bundle.members.\"pdf\""},
        {"[t]\nx = 1\n[ t ]\n", "t"},
        {"[a.'b]c']\n[a.'b]c']\n", "a.'b]c'"},
    };
    for (const auto& [text, key] : cases) {
        SCOPED_TRACE(text);
        try {
            parse_toml(text);
            FAIL() << "parsed";
        } catch (const ServiceError& error) {
            const std::string what = error.what();
            EXPECT_NE(what.find("cannot redefine existing table '" + key + "'"), std::string::npos) << what;
        }
    }
}

}  // namespace
}  // namespace plumewise::core::toml
