#include "plumewise/core/toml/parse.hpp"

#include <gtest/gtest.h>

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
    } catch (const TomlReadError& error) {
        EXPECT_EQ(error.kind(), TomlReadError::Kind::Syntax);
        ASSERT_TRUE(error.position().has_value());
        EXPECT_EQ(error.position()->line, 2u);
    }
}

// The library's parser asserts that a table header opens with a key; such texts are syntax errors.
TEST(ParseToml, RefusesTableHeadersThatOpenWithNoKey) {
    for (const std::string text : {"[=dependencies.a]\n", "a = 1\n[\x1ametadata]\n", "[[=x]]\n"}) {
        try {
            parse_toml(text);
            ADD_FAILURE() << "read: " << text;
        } catch (const TomlReadError& error) {
            EXPECT_EQ(error.kind(), TomlReadError::Kind::Syntax) << text;
        }
    }
}

}  // namespace
}  // namespace plumewise::core::toml
