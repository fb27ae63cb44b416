/*
 * Checks edits that replace or remove one top-level key directly in TOML text. The expected
 * results are whole documents, so comments, spacing and quoting outside the edited key are
 * compared byte for byte. A key may be spread over several pieces, such as a section, its
 * sub-tables or dotted root keys, and all of them go in one call. The cases also settle who owns
 * the blank lines around a cut and where a new key lands.
 */
#include "plumewise/core/toml/document_edit.hpp"

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"

#include "plumewise/core/toml/error.hpp"

namespace plumewise::core::toml {
namespace {

Table deps(std::initializer_list<std::pair<const char*, const char*>> entries) {
    Table table;
    for (const auto& [key, value] : entries) table.set(key, value);
    return table;
}

// The shape of the new value depends on where the first piece stood. In place of a section it is a
// `[dependencies]` section; in place of dotted root keys it is an inline table, because a header
// there would pull the following `after = 1` into itself.
TEST(ReplaceTopLevelKey, KeepsEveryOtherByteAndPutsTheValueWhereTheFirstPieceStood) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // In the first case `# inside` lies between the section's own keys and goes with them, while
    // `# tool settings` comes after the last key and stays. Brackets in strings and comments, as
    // in `'a]b'` or `[not.a.header]`, must not be taken for headers.
    const Case cases[] = {
        {"section in the middle",
         "# head\n[metadata]\nid = \"x\"  # the id\n\n[dependencies]\nold = \"1\" # gone\n# inside\nz = 'a]b'\n\n"
         "# tool settings\n[tool.plumewise]\nskills_directory = \"skills\"\n",
         "# head\n[metadata]\nid = \"x\"  # the id\n\n[dependencies]\nnew = \"2\"\n\n"
         "# tool settings\n[tool.plumewise]\nskills_directory = \"skills\"\n"},
        {"sub-table sections and a multi-line value",
         "[dependencies.a]\norigin = { type = \"local\",\n  path = \"\"\"x\n[not.a.header]\"\"\" }\n"
         "[dependencies.\"b/c\"]\norigin = 'o'\n[other]\nk = [\n  1, # [x]\n  2,\n]\n",
         "[dependencies]\nnew = \"2\"\n[other]\nk = [\n  1, # [x]\n  2,\n]\n"},
        {"root dotted keys become one inline line",
         "title = \"t\"\ndependencies.a = \"1\"\ndependencies . \"b\" = \"2\"\nafter = 1\n[x]\ny = 1\n",
         "title = \"t\"\ndependencies = { new = \"2\" }\nafter = 1\n[x]\ny = 1\n"},
        {"absent key goes to the end", "a = 1\n[x]\ny = 1", "a = 1\n[x]\ny = 1\n\n[dependencies]\nnew = \"2\"\n"},
        {"empty text", "", "[dependencies]\nnew = \"2\"\n"},
        {"a quoted header naming the key", "[\"dependencies\"]\na = 1\n", "[dependencies]\nnew = \"2\"\n"},
        {"a nested key of the same name stays", "[x]\ndependencies = 1\n",
         "[x]\ndependencies = 1\n\n[dependencies]\nnew = \"2\"\n"},
        {"blank lines between the cut sections go with them",
         "[dependencies.a]\nv = 1\n\n\n[dependencies.b]\nv = 2\n\n[x]\ny = 1\n",
         "[dependencies]\nnew = \"2\"\n\n[x]\ny = 1\n"},
        {"other lines between the cut sections stay",
         "[dependencies.a]\nv = 1\n\n# about b\n[dependencies.b]\nv = 2\n\n[x]\ny = 1\n",
         "[dependencies]\nnew = \"2\"\n\n# about b\n\n[x]\ny = 1\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(replace_top_level_key(c.text, "dependencies", deps({{"new", "2"}})), c.expected) << c.name;
    }
}

TEST(ReplaceTopLevelKey, AnAbsentPlainValueStaysInTheRootTable) {
    // A plain value has to stand before the first header, or it would become part of that table.
    // It goes right after the last root line, so `# about x` stays beside `[x]`. Where the text
    // lacks a final newline, as in `a = 1`, one is added first.
    const std::pair<const char*, const char*> cases[] = {
        {"a = 1 # one\n\n# about x\n[x]\ny = 1\n", "a = 1 # one\nisolate = false\n\n# about x\n[x]\ny = 1\n"},
        {"[x]\ny = 1\n", "isolate = false\n[x]\ny = 1\n"},
        {"a = 1", "a = 1\nisolate = false\n"},
        {"", "isolate = false\n"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(replace_top_level_key(text, "isolate", false), expected) << text;
}

TEST(RemoveTopLevelKey, TakesTheBlankLinesAfterARemovedSection) {
    // Both `[bundle]` and `[[bundle.z]]` belong to the key, and each takes the blank line after
    // it. The blank line that stood before `[bundle]` is left to separate `x = 1` from `# c`.
    EXPECT_EQ(remove_top_level_key("[a]\nx = 1\n\n[bundle]\ny = 2\n\n[[bundle.z]]\nq = 1\n\n# c\n[c]\n", "bundle"),
              "[a]\nx = 1\n\n# c\n[c]\n");
    EXPECT_EQ(remove_top_level_key("bundle = \"x\"\nk = 1\n", "bundle"), "k = 1\n");
    EXPECT_EQ(remove_top_level_key("k = 1\n", "bundle"), "k = 1\n");
}

TEST(RemoveTopLevelKey, APieceAtTheEndTakesTheBlankLinesBeforeItToo) {
    // When nothing is kept after the cut, the blank lines before it would be left dangling at the
    // end, so they go too.
    const std::pair<const char*, const char*> cases[] = {
        {"a = 1\n\n[bundle]\ny = 2\n", "a = 1\n"},
        {"[a]\nx = 1\n\n\n[bundle.p]\ny = 1\n\n[bundle.q]\nz = 1\n\n", "[a]\nx = 1\n"},
        {"# note\n\n[bundle]\ny = 2\n", "# note\n"},
        {"\n\n[bundle]\ny = 2\n", ""},
        {"[bundle]\ny = 2\n\n[a]\nx = 1\n", "[a]\nx = 1\n"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(remove_top_level_key(text, "bundle"), expected) << text;
}

TEST(ReplaceTopLevelKey, RefusesTextThatIsNotToml) {
    // Neither text contains the key being edited, so the error must come from reading the text as
    // a whole.
    EXPECT_EQ(core::test::service_error_kind([] { replace_top_level_key("a = [", "dependencies", deps({})); }), ServiceError::Kind::TomlRead);
    EXPECT_EQ(core::test::service_error_kind([] { remove_top_level_key("a = = 1", "bundle"); }), ServiceError::Kind::TomlRead);
}

}  // namespace
}  // namespace plumewise::core::toml
