/*
 * Checks what parse_toml accepts and refuses beyond plain syntax. Newer TOML 1.1 spellings are
 * compared with older ones through to_model, so only the resulting values count. Refusals must
 * arrive as TomlRead errors, some with an exact position. The last two tests approach the nesting
 * limit from both sides, with keys built by `dotted`, counting levels across headers, dotted keys,
 * inline tables and arrays together.
 */
#include "plumewise/core/toml/parse.hpp"

#include <gtest/gtest.h>

#include <string>

#include "plumewise/core/toml/emitter.hpp"
#include "plumewise/core/toml/error.hpp"
#include "plumewise/core/toml/tree.hpp"

namespace plumewise::core::toml {
namespace {

// Files are read as TOML 1.1: each form reads to the value a 1.0 spelling gives.
TEST(ParseToml, ReadsTheTomlOnePointOneForms) {
    struct Case {
        const char* name;
        const char* text;
        // An older spelling that must give an equal model.
        const char* same_as;
    };
    const Case cases[] = {
        {"multi-line inline table with a trailing comma",
         "[bundle]\nmembers = {\n    lint = { overridable = true },\n    \"acme/x\" = {},\n}\n",
         "[bundle]\nmembers = { lint = { overridable = true }, \"acme/x\" = {} }\n"},
        {"inline table with a comment inside", "a = {\n  b = 1, # why\n  c = 2\n}\n", "a = { b = 1, c = 2 }\n"},
        {"time without seconds", "at = 07:32\n", "at = 07:32:00\n"},
        {"date-time without seconds", "at = 1979-05-27T07:32Z\n", "at = 1979-05-27T07:32:00Z\n"},
        {"escape \\e", "s = \"\\e\"\n", "s = \"\\u001B\"\n"},
        {"escape \\xHH", "s = \"\\x41\"\n", "s = \"A\"\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_model(parse_toml(c.text)), to_model(parse_toml(c.same_as))) << c.name;
    }
}

TEST(ParseToml, ASyntaxErrorCarriesItsPlace) {
    try {
        parse_toml("a = 1\nb = \n");
        FAIL() << "parsed";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.kind(), ServiceError::Kind::TomlRead);
        EXPECT_EQ(std::string(error.what()).rfind("TOML parse error at line 2, column ", 0), 0u) << error.what();
    }
}

// The library's parser asserts that a table header opens with a key; such texts are syntax errors.
TEST(ParseToml, RefusesTableHeadersThatOpenWithNoKey) {
    // The hex escape ends before the `m`, which is no hex digit, so the second header opens with
    // the single control character 1A.
    for (const std::string text : {"[=dependencies.a]\n", "a = 1\n[\x1ametadata]\n", "[[=x]]\n"}) {
        try {
            parse_toml(text);
            ADD_FAILURE() << "read: " << text;
        } catch (const ServiceError& error) {
            EXPECT_EQ(error.kind(), ServiceError::Kind::TomlRead) << text;
        }
    }
}

// "a.a.a" of the given number of parts.
std::string dotted(std::size_t parts) {
    // The first part is always there, so zero parts give `a` just as one does.
    std::string key = "a";
    for (std::size_t i = 1; i < parts; ++i) key += ".a";
    return key;
}

// Refused before the parser builds a tree that it and its destructor would recurse through.
TEST(ParseToml, RefusesTablesAndArraysNestedDeeperThanTheLimit) {
    const std::size_t limit = kMaxTomlNesting;
    // Positions hold 32-bit numbers, and a size_t in the braces below would be a narrowing
    // conversion without this cast.
    const auto column = [](std::size_t at) { return static_cast<std::uint32_t>(at); };
    // With the limit at 128, `a` is one level and the dotted key adds 127, which is just allowed.
    // The `b` in `b.c` would be the 129th table, so the error points there.
    const std::string inline_tables = "a = { " + dotted(limit - 1) + " = { b.c = 1 } }\n";
    struct Case {
        const char* name;
        std::string text;
        SourcePosition position;
    };
    // Each case passes the limit by one level or far more. In the arrays row `a = ` fills four
    // columns, so bracket 129 stands at column 5 + 128 = 133. Under a header, 64 levels and a key
    // of 66 parts make 64 + 65 = 129, since the last part names the value. In the date-time row
    // the space before 07:32:00 belongs to the value, and the deep key starts at column 29.
    const Case cases[] = {
        {"table header", "[tool.plumewise." + dotted(50'000) + "]\n", {1, 1}},
        {"dotted key", "[tool]\n" + dotted(50'000) + " = 1\n", {2, 1}},
        {"dotted key under a header", "[" + dotted(limit / 2) + "]\n" + dotted(limit / 2 + 2) + " = 1\n", {2, 1}},
        {"array of tables", "[[" + dotted(limit) + "]]\n", {1, 1}},
        {"arrays", "a = " + std::string(limit + 1, '[') + std::string(limit + 1, ']') + "\n", {1, column(5 + limit)}},
        {"dotted keys in inline tables", inline_tables, {1, column(inline_tables.find("b.c") + 1)}},
        {"after a local date-time", "a = [1979-05-27 07:32:00, { " + dotted(limit) + " = 1 }]\n", {1, 29}},
    };
    for (const Case& c : cases) {
        try {
            parse_toml(c.text);
            ADD_FAILURE() << "read: " << c.name;
        } catch (const ServiceError& error) {
            EXPECT_EQ(error.kind(), ServiceError::Kind::TomlRead) << c.name;
            // The message spells out 128, so a change to kMaxTomlNesting has to be followed here.
            EXPECT_EQ(error.what(), "TOML parse error at line " + std::to_string(c.position.line) + ", column " +
                                        std::to_string(c.position.column) +
                                        ": tables and arrays nested deeper than 128 levels")
                << c.name;
        }
    }
}

// Up to the limit the text reads; what only looks deep inside strings and comments does not count.
TEST(ParseToml, ReadsTablesAndArraysNestedUpToTheLimit) {
    const std::size_t limit = kMaxTomlNesting;
    const std::string deep = dotted(50'000);
    struct Case {
        const char* name;
        std::string text;
    };
    // These land exactly on the limit. A dotted key of 129 parts makes 128 tables, as its last
    // part is the value. In the mixed row the header gives 64 levels, the key of 63 parts adds 62,
    // and the two arrays bring it to 128.
    const Case cases[] = {
        {"table header", "[" + dotted(limit) + "]\nx = 1\n"},
        {"dotted key to a value", dotted(limit + 1) + " = 1\n"},
        {"header, dotted key and arrays", "[" + dotted(limit / 2) + "]\n" + dotted(limit / 2 - 1) + " = [[]]\n"},
        {"quoted keys", "\"" + deep + "\" = 1\n'" + deep + "b' = 2\n"},
        {"strings", "a = \"" + deep + "\"\nb = '''\n[" + deep + "]\n'''\nc = 'C:\\'\nd = \"\\\"[" + deep + "]\"\n"},
        {"comments", "# [" + deep + "]\na = [ # [[[[\n  1,\n]\n"},
    };
    for (const Case& c : cases) {
        EXPECT_NO_THROW(parse_toml(c.text)) << c.name;
    }
}

}  // namespace
}  // namespace plumewise::core::toml
