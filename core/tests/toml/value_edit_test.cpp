/*
 * Checks an edit that swaps one string value inside TOML text and keeps the bytes around it. The
 * caller gives a path to the value and the old value expected there. The result is the new text,
 * or nullopt when nothing at that path matches. Text that does not parse is an error instead, so
 * the two outcomes stay distinct.
 */
#include "plumewise/core/toml/value_edit.hpp"

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"

#include <vector>

#include "plumewise/core/toml/error.hpp"

namespace plumewise::core::toml {
namespace {

using Path = std::vector<ValuePathStep>;

// The two-part step picks the element of the `skills` array whose `id` is "b"; one-part steps are
// plain table keys.
const Path kChecksum = {{"skills", "b"}, {"resolved"}, {"checksum"}};

TEST(ReplaceStringValue, ChangesOnlyTheValueBytesWhereverTheValueIsWritten) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"array of tables, element chosen by id, comments and spacing kept",
         "# lock\n[[skills]]\nid = \"a\"\n[skills.resolved]\nchecksum = \"old\"\n\n[[skills]]\n  id = 'b'   # second\n"
         "[skills.resolved]\nversion = \"1.0.0\"\nchecksum   =   \"old\"   # pinned\nafter = 1\n",
         "# lock\n[[skills]]\nid = \"a\"\n[skills.resolved]\nchecksum = \"old\"\n\n[[skills]]\n  id = 'b'   # second\n"
         "[skills.resolved]\nversion = \"1.0.0\"\nchecksum   =   \"new\"   # pinned\nafter = 1\n"},
        {"inline table", "skills = [{ id = \"b\", resolved = { checksum = \"old\", version = \"1\" } }]\n",
         "skills = [{ id = \"b\", resolved = { checksum = \"new\", version = \"1\" } }]\n"},
        {"dotted key, single quotes kept, no final newline",
         "[[skills]]\nid = \"b\"\nresolved.checksum = 'old'", "[[skills]]\nid = \"b\"\nresolved.checksum = 'new'"},
        {"an escaped value becomes a plain basic string", "[[skills]]\nid = \"b\"\nresolved.checksum = \"\\u006Fld\"\n",
         "[[skills]]\nid = \"b\"\nresolved.checksum = \"new\"\n"},
        {"text before the value on the line counted in code points",
         "[[skills]]\nid = \"b\"\nresolved = { \"n\u00e9\u00e9\" = \"\u00e9\", checksum = \"old\" }\r\n",
         "[[skills]]\nid = \"b\"\nresolved = { \"n\u00e9\u00e9\" = \"\u00e9\", checksum = \"new\" }\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(replace_string_value(c.text, kChecksum, "old", "new"), c.expected) << c.name;
    }
    // A quoted key is one step even with dots in it. The new value holds an apostrophe, which
    // needs no escape inside the double quotes already there.
    EXPECT_EQ(replace_string_value("[releases]\n\"x@1.0.0\" = \"old\" # r\n", Path{{"releases"}, {"x@1.0.0"}}, "old",
                                   "it's"),
              "[releases]\n\"x@1.0.0\" = \"it's\" # r\n");
}

TEST(ReplaceStringValue, AMissingOtherTypedOrDifferentValueIsNotReplaced) {
    const std::string head = "[[skills]]\nid = \"b\"\n";
    // In order: another value, a number, an absent key, no element with the id, an id that is not
    // a string, `skills` as a plain table instead of an array, and an empty document.
    const std::string cases[] = {
        head + "resolved.checksum = \"other\"\n",
        head + "resolved.checksum = 5\n",
        head + "resolved.version = \"old\"\n",
        "[[skills]]\nid = \"c\"\nresolved.checksum = \"old\"\n",
        "[[skills]]\nid = 2\nresolved.checksum = \"old\"\n",
        "[skills]\nid = \"b\"\nresolved.checksum = \"old\"\n",
        "",
    };
    for (const std::string& text : cases) {
        EXPECT_EQ(replace_string_value(text, kChecksum, "old", "new"), std::nullopt) << text;
    }
    // The header lacks a closing bracket, so parsing fails before a path can be looked up.
    EXPECT_EQ(core::test::service_error_kind([] { replace_string_value("[[skills]\n", kChecksum, "old", "new"); }), ServiceError::Kind::TomlRead);
}

}  // namespace
}  // namespace plumewise::core::toml
