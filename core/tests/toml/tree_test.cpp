/*
 * Checks the table model that stands between parsed TOML and a written document: converting,
 * rendering, merging one tree into another and listing the keys another tree lacks. The tests
 * build their models from literal text through one helper and compare rendered text, models or key
 * paths. Rendering uses sorted keys, so the expected text depends on content and not on the order
 * in the input.
 */
#include <gtest/gtest.h>

#include "plumewise/core/toml/emitter.hpp"
#include "plumewise/core/toml/parse.hpp"
#include "plumewise/core/toml/tree.hpp"

namespace plumewise::core::toml {
namespace {

Table model_of(const std::string& text) { return to_model(parse_toml(text)); }

// Another tool's tables, with every kind of value, as a save must keep them.
const char* const kForeign = R"(# a comment that a save drops
[tool.other]
when = 1979-05-27T07:32:00.999-08:00
local = 1979-05-27T07:32:00
day = 1979-05-27
at = 07:32:00
ratio = 0.5
whole = 3.0
count = -7
on = true
quoted = 'C:\path'
nested = [[1, 2], ["a"]]
inline = { b = 1, a = [] }

[[tool.other.steps]]
name = "first"

[[tool.other.steps]]
name = "second"
)";

// Inline tables of the file come out as sections, like every table of a saved document.
TEST(TomlTree, ForeignTablesSurviveARenderedRoundTrip) {
    Table model = model_of(kForeign);
    std::string rendered = render_document(model, KeyOrder::Sorted);
    // Plain values come before the subtables of their table. An array of arrays is spread over
    // lines, while the flat arrays stay on one. The literal string 'C:\path' turns into a basic
    // string, so its backslash is doubled, and 3.0 keeps its fraction so that it reads back as a
    // float.
    EXPECT_EQ(rendered, R"([tool.other]
at = 07:32:00
count = -7
day = 1979-05-27
local = 1979-05-27T07:32:00
nested = [
    [1, 2],
    ["a"],
]
on = true
quoted = "C:\\path"
ratio = 0.5
when = 1979-05-27T07:32:00.999-08:00
whole = 3.0

[tool.other.inline]
a = []
b = 1

[[tool.other.steps]]
name = "first"

[[tool.other.steps]]
name = "second"
)");
    // Layout and quoting have changed, so the models are compared instead of the texts: no value
    // or type may be lost on the way.
    EXPECT_EQ(model_of(rendered), model);
}

TEST(TomlTree, MergeReplacesValuesAndDescendsIntoTablesOnBothSides) {
    Table target = model_of(R"(schema_version = "1"
[metadata]
id = "old"
author = "kept"
[tool.plumewise]
install_depth = 2
repositories = [{ name = "a" }]
[tool.other]
x = 1
[bundles.b]
v = 1
)");
    Table source = model_of(R"(schema_version = "2"
[metadata]
id = "new"
[tool.plumewise]
repositories = []
skills_directory = "skills"
[tool.other]
x = { now = "a table" }
)");
    // Changes target in place. `metadata` is a table on both sides, so `author` stays while `id`
    // is replaced. `x` is a number on one side only, so the source's table takes its place. An
    // array is replaced whole: the empty `repositories` removes the old entry. `bundles`, absent
    // from the source, is left alone.
    merge_tables(target, source);
    EXPECT_EQ(render_document(target, KeyOrder::Sorted), R"(schema_version = "2"

[bundles.b]
v = 1

[metadata]
author = "kept"
id = "new"

[tool.other.x]
now = "a table"

[tool.plumewise]
install_depth = 2
repositories = []
skills_directory = "skills"
)");
}

TEST(TomlTree, UnknownKeyPathsNameWhatTheKnownTreeLacks) {
    Table raw = model_of(R"(
skils_directory = "s"
install_depth = 5
unused = {}
[eval]
prompts = "p"
typo = 1
[[repositories]]
name = "a"
[[repositories]]
name = "b"
extra = true
)");
    Table known = model_of(R"(
install_depth = 5
[eval]
prompts = "p"
[[repositories]]
name = "a"
[[repositories]]
name = "b"
)");
    // Array elements appear in a path by their index from zero, so the second repository is `1`.
    // `unused` is missing from the known tree too, but it is an empty table and is not listed.
    EXPECT_EQ(unknown_key_paths(raw, known, "tool.plumewise"),
              (std::vector<std::string>{"tool.plumewise.eval.typo", "tool.plumewise.repositories.1.extra",
                                        "tool.plumewise.skils_directory"}));
    // An empty prefix adds no leading dot.
    EXPECT_EQ(unknown_key_paths(raw, known, ""),
              (std::vector<std::string>{"eval.typo", "repositories.1.extra", "skils_directory"}));

    // Arrays of other lengths and values of other kinds are not compared.
    Table shorter = model_of("install_depth = 5\neval = 1\nrepositories = [{ name = \"a\" }]\n");
    // Two repositories stand against one, and the table `eval` against a number, so `extra` and
    // `typo` drop out of the list.
    EXPECT_EQ(unknown_key_paths(raw, shorter, "p"), (std::vector<std::string>{"p.skils_directory"}));
}

}  // namespace
}  // namespace plumewise::core::toml
