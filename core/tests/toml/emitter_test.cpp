/*
 * Builds TOML models in memory and compares the rendered text byte for byte. render_document is
 * tested for layout: the order of keys and sections, which headers appear, and when arrays and
 * tables stay on one line. render_inline is tested for the spelling of single values. Text that is
 * not UTF-8 and integers that do not fit must fail with a TomlWrite error, and the last test
 * covers how Table itself treats repeated, absent and erased keys.
 */
#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"

#include <cmath>
#include <limits>

#include "plumewise/core/toml/emitter.hpp"

namespace plumewise::core::toml {
namespace {

// Sets the plain values first and the two tables last; `resolved` is created by child_table on
// first use.
Table skill(std::string id, std::string name, Array dependencies, Array groups, int depth, Table origin,
            std::string version) {
    Table entry;
    entry.set("id", std::move(id));
    entry.set("name", std::move(name));
    entry.set("dependencies", std::move(dependencies));
    entry.set("groups", std::move(groups));
    entry.set("depth", depth);
    entry.set("origin", std::move(origin));
    entry.child_table("resolved").set("version", std::move(version));
    return entry;
}

TEST(TomlEmitter, WritesSectionsInTheOrderTheyWereSet) {
    Table document;
    Table& metadata = document.child_table("metadata");
    metadata.set("version", "3.0");
    metadata.set("plumewise_version", "0.9.282");

    Table local;
    local.set("type", "local");
    local.set("path", "vendor/pdf-tools");
    Table git;
    git.set("type", "git");
    git.set("url", "https://example.com/r.git");
    git.child_table("ref").set("branch", "main");
    Array skills;
    skills.push_back(skill("pdf-core", "PDF core", Array{}, Array{}, 1, git, "0.3.1"));
    skills.push_back(skill("pdf-tools", "PDF tools", Array{"pdf-core"}, Array{"docs", "review"}, 0, local, "1.4.0"));
    document.set("skills", std::move(skills));
    document.set("bundles", Array{});
    document.set("covered_roots", Array{"pdf-tools"});

    // `bundles` and `covered_roots` were set last but are written first, since a plain key placed
    // after a header would belong to that table. Apart from this the order of setting holds, both
    // for sections and for the keys inside them. The one-element `dependencies` stays on one line,
    // while `groups` with two elements gets a line for each.
    EXPECT_EQ(render_document(document), R"(bundles = []
covered_roots = ["pdf-tools"]

[metadata]
version = "3.0"
plumewise_version = "0.9.282"

[[skills]]
id = "pdf-core"
name = "PDF core"
dependencies = []
groups = []
depth = 1

[skills.origin]
type = "git"
url = "https://example.com/r.git"

[skills.origin.ref]
branch = "main"

[skills.resolved]
version = "0.3.1"

[[skills]]
id = "pdf-tools"
name = "PDF tools"
dependencies = ["pdf-core"]
groups = [
    "docs",
    "review",
]
depth = 0

[skills.origin]
type = "local"
path = "vendor/pdf-tools"

[skills.resolved]
version = "1.4.0"
)");
}

TEST(TomlEmitter, SortedRenderingOrdersKeysAndSectionsTogether) {
    Table plumewise;
    plumewise.set("skip_transitive", false);
    plumewise.child_table("server").set("allowed_origins", Array{});
    Table repository;
    repository.set("name", "team");
    repository.set("type", "local");
    repository.set("path", "/srv/skills");
    repository.child_table("auth").set("type", "pat");
    plumewise.set("repositories", Array{repository});
    plumewise.set("install_depth", 5);
    plumewise.child_table("embedding").set("model", "m");
    plumewise.set("auto_reindex", true);
    Table document;
    document.child_table("tool").set("plumewise", std::move(plumewise));
    document.set("schema_version", "2");
    document.child_table("dependencies").set("team/pdf", "^1.0");

    // Sub-tables and arrays of tables are sorted as one sequence, so `repositories` falls between
    // `embedding` and `server`. The `auth` table still follows the repository it belongs to,
    // because a `[tool.plumewise.repositories.auth]` header attaches to the latest array element.
    EXPECT_EQ(render_document(document, KeyOrder::Sorted), R"(schema_version = "2"

[dependencies]
"team/pdf" = "^1.0"

[tool.plumewise]
auto_reindex = true
install_depth = 5
skip_transitive = false

[tool.plumewise.embedding]
model = "m"

[[tool.plumewise.repositories]]
name = "team"
path = "/srv/skills"
type = "local"

[tool.plumewise.repositories.auth]
type = "pat"

[tool.plumewise.server]
allowed_origins = []
)");
}

TEST(TomlEmitter, HeadersOnlyWhereTheTablesNeedThem) {
    Table document;
    document.child_table("empty");
    document.child_table("outer").child_table("inner").set("x", 1);
    document.child_table("tool");
    Table member;
    member.child_table("nested").set("y", 2);
    document.child_table("bundle").set("members", Array{member});
    // `outer` and `bundle` hold nothing but tables, so the longer headers imply them and they get
    // none of their own. The empty tables `empty` and `tool` do need a header, as nothing else
    // would show that they exist. `[[bundle.members]]` is written even without keys, because it is
    // what starts the array element.
    EXPECT_EQ(render_document(document), R"([empty]

[outer.inner]
x = 1

[tool]

[[bundle.members]]

[bundle.members.nested]
y = 2
)");
    EXPECT_EQ(render_document(Table{}), "");
}

TEST(TomlEmitter, ArraysStayOnOneLineUpToOneValue) {
    Table mixed;
    mixed.set("a", 1);
    Table inline_table;
    inline_table.set("k", "v");
    inline_table.set("n", Table{});
    // The mark turns `origin` and the array element into `{ ... }` instead of sections. The empty
    // table under `n` needs no mark, being inside an inline table already.
    inline_table.set_inline(true);
    Table document;
    document.set("none", Array{});
    document.set("one", Array{1});
    document.set("nested", Array{Array{1, 2}, Array{}});
    // An array that also holds a number cannot be written as `[[mixed]]` sections, so its table is
    // put inline although it is not marked.
    document.set("mixed", Array{1, mixed});
    document.set("origin", inline_table);
    document.set("inline_tables", Array{inline_table});
    // The line breaks depend on the outer array: `nested` has two elements and is spread out, yet
    // `[1, 2]` inside it stays on one line.
    EXPECT_EQ(render_document(document), R"(none = []
one = [1]
nested = [
    [1, 2],
    [],
]
mixed = [
    1,
    { a = 1 },
]
origin = { k = "v", n = {} }
inline_tables = [{ k = "v", n = {} }]
)");
}

TEST(TomlEmitter, SpellsEveryValueKindAsTomlReadsIt) {
    struct Case {
        Value value;
        std::string expected;
    };
    // Floats keep a decimal point, so 1e20 becomes `1.0e+20`, and negative zero keeps its sign.
    // Fractions of a second lose their trailing zeros: 250'000'000 nanoseconds are written `.25`,
    // a single one as `.000000001`. A zero offset is written `Z`, and hours and minutes of -7 and
    // -30 give `-07:30`.
    const std::vector<Case> cases = {
        {Value("plain é"), "\"plain é\""},
        {Value("q\"b\\n\nt\tc\x01\x7f"), R"("q\"b\\n\nt\tc\u0001\u007F")"},
        {Value(-42), "-42"},
        {Value(std::uint32_t{4294967295u}), "4294967295"},
        {Value(1.0), "1.0"},
        {Value(0.1), "0.1"},
        {Value(-0.0), "-0.0"},
        {Value(1e20), "1.0e+20"},
        {Value(2.5e-7), "2.5e-07"},
        {Value(std::numeric_limits<double>::infinity()), "inf"},
        {Value(-std::numeric_limits<double>::infinity()), "-inf"},
        {Value(std::nan("")), "nan"},
        {Value(true), "true"},
        {Value(::toml::date{1979, 5, 27}), "1979-05-27"},
        {Value(::toml::time{7, 32, 0, 250'000'000}), "07:32:00.25"},
        {Value(::toml::date_time{{1979, 5, 27}, {7, 32, 0}}), "1979-05-27T07:32:00"},
        {Value(::toml::date_time{{1979, 5, 27}, {7, 32, 0, 1}, ::toml::time_offset{0, 0}}),
         "1979-05-27T07:32:00.000000001Z"},
        {Value(::toml::date_time{{1979, 5, 27}, {0, 32, 0}, ::toml::time_offset{-7, -30}}),
         "1979-05-27T00:32:00-07:30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(render_inline(c.value), c.expected);
    }
}

TEST(TomlEmitter, QuotesKeysThatAreNotBare) {
    Table document;
    document.set("bare-key_1", 1);
    document.set("", 2);
    document.set("a.b", 3);
    document.child_table("dependencies").child_table("team/pdf").child_table("origin").set("type", "git");
    // Bare keys consist of ASCII letters, digits, `_` and `-`; others need quotes. Unquoted, `a.b
    // = 3` would mean key `b` in table `a`. In a header just the part that needs quotes gets them.
    EXPECT_EQ(render_document(document), R"(bare-key_1 = 1
"" = 2
"a.b" = 3

[dependencies."team/pdf".origin]
type = "git"
)");
}

TEST(TomlEmitter, RefusesTextThatIsNotUtf8) {
    Table bad_value;
    // The byte FF cannot occur in UTF-8, and the C3 below starts a two-byte sequence that never
    // ends. Setting either is outside the checked call, so the refusal is expected from rendering,
    // not from set.
    bad_value.child_table("t").set("k", "\xff");
    EXPECT_EQ(core::test::service_error_kind([&] { render_document(bad_value); }), ServiceError::Kind::TomlWrite);
    Table bad_key;
    bad_key.set("\xc3", 1);
    EXPECT_EQ(core::test::service_error_kind([&] { render_document(bad_key); }), ServiceError::Kind::TomlWrite);
    try {
        path_value(std::filesystem::path("dir/\xfe"));
        FAIL() << "no error";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.kind(), ServiceError::Kind::TomlWrite);
        EXPECT_EQ(std::string(error.what()), "path contains invalid UTF-8 characters");
    }
    EXPECT_EQ(render_inline(path_value("skills/é")), "\"skills/é\"");
    constexpr std::uint64_t kTooBig = std::numeric_limits<std::uint64_t>::max();
    // TOML integers here are signed 64-bit, so this value cannot be held and is refused as soon as
    // the Value is built.
    EXPECT_EQ(core::test::service_error_kind([] { Value{kTooBig}; }), ServiceError::Kind::TomlWrite);
}

TEST(TomlModel, SettingAKeyAgainKeepsItsPlace) {
    Table table;
    table.set("a", 1);
    table.set("b", 2);
    table.set("a", 3);
    table.set_if("c", std::optional<std::string>{});
    table.set_if("d", std::optional<std::string>{"x"});
    // `a` keeps its first place with the new value 3, and `c` is missing because set_if stores
    // nothing for an empty optional.
    EXPECT_EQ(render_document(table), "a = 3\nb = 2\nd = \"x\"\n");
    EXPECT_TRUE(table.erase("a"));
    EXPECT_FALSE(table.erase("a"));
    EXPECT_EQ(render_document(table), "b = 2\nd = \"x\"\n");
    // `b` already holds the number 2, and child_table must not replace it with a table.
    EXPECT_THROW(table.child_table("b"), std::logic_error);
}

}  // namespace
}  // namespace plumewise::core::toml
