/*
 * Checks reading and writing origins as TOML, both as a nested section and as an inline table.
 * Helpers parse a text into an origin, capture the problem text of a refused one, and render an
 * origin inside a small document. Round trips join the two directions, while separate tables pin
 * the exact output, the looser spellings accepted on input and the refusal texts. Reading may
 * normalize, so a version can be written differently from how it was given.
 */
#include "plumewise/core/model/origin_toml.hpp"

#include <gtest/gtest.h>

#include "service_error_text.hpp"

#include "plumewise/core/model/version_requirement.hpp"
#include "plumewise/core/toml/emitter.hpp"
#include "plumewise/core/toml/parse.hpp"

namespace plumewise::core::model {
namespace {

// Reads `origin = ...` given as the text after "origin = " (or whole sections when it holds "[").
Origin read(std::string_view text) {
    ::toml::table document = toml::parse_toml(text);
    // The text must define origin itself, as a key or a section, because the lookup result is
    // dereferenced at once. The node belongs to the local document, so it must be turned into an
    // Origin before this function returns.
    return read_origin(toml::Node(*document.get("origin")));
}

// Gives back the problem text so that a table can compare it, or "no error" when the text was
// accepted. An exception of another type is not caught and fails the calling test.
std::string read_error(std::string_view text) {
    try {
        read(text);
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.kind(), ServiceError::Kind::TomlRead);
        return toml::read_problem(error);
    }
    return "no error";
}

// Places the origin under a skills table after an id, so it is rendered as its own [skills.origin]
// section. Both child_table calls reach the same table, which is why the expected output has a
// single [skills] heading.
std::string render(const Origin& origin) {
    toml::Table document;
    document.child_table("skills").set("id", "pdf");
    document.child_table("skills").set("origin", origin_table(origin));
    return toml::render_document(document);
}

TEST(OriginToml, EveryVariantRoundTripsThroughBothForms) {
    const Origin origins[] = {
        GitOrigin{"https://g/r.git"},
        GitOrigin{"https://g/r.git", GitRef::branch("main"), "skills/pdf"},
        GitOrigin{"u", GitRef::tag("v1")},
        GitOrigin{"u", GitRef::commit("0123456789abcdef0123456789abcdef01234567")},
        LocalOrigin{"../skills/pdf"},
        LocalOrigin{"/abs", true},
        ZipUrlOrigin{"https://z/s.zip"},
        RepositoryOrigin{"main", "acme/pdf"},
        RepositoryOrigin{"main", "pdf", parse_version_requirement(">=1.0, <2.0")},
    };
    for (const Origin& origin : origins) {
        // Names the origin in a failure message, since the loop runs the same two checks for each
        // one.
        SCOPED_TRACE(debug_string(origin));
        ::toml::table sections = toml::parse_toml(render(origin));
        // First the section form, reached through its parent table, then the inline form, which is
        // put behind "origin = " to make it a document again.
        EXPECT_EQ(read_origin(toml::Node(*sections["skills"]["origin"].node())), origin);
        EXPECT_EQ(read("origin = " + toml::render_inline(origin_inline(origin))), origin);
    }
}

TEST(OriginToml, WritesTypeFirstAndLeavesOutDefaults) {
    // In section form a ref becomes a further subsection, whereas the inline form below nests it
    // in braces between url and subdir.
    EXPECT_EQ(render(GitOrigin{"https://g/r.git", GitRef::branch("main")}),
              "[skills]\nid = \"pdf\"\n\n"
              "[skills.origin]\ntype = \"git\"\nurl = \"https://g/r.git\"\n\n"
              "[skills.origin.ref]\nbranch = \"main\"\n");
    const std::pair<Origin, std::string> inline_forms[] = {
        {GitOrigin{"u", GitRef::tag("v1"), "a/b"}, R"({ type = "git", url = "u", ref = { tag = "v1" }, subdir = "a/b" })"},
        {GitOrigin{"u"}, R"({ type = "git", url = "u" })"},
        {LocalOrigin{"p"}, R"({ type = "local", path = "p" })"},
        {LocalOrigin{"p", true}, R"({ type = "local", path = "p", editable = true })"},
        {ZipUrlOrigin{"z"}, R"({ type = "zip-url", url = "z" })"},
        {RepositoryOrigin{"r", "s"}, R"({ type = "repository", repo = "r", skill = "s" })"},
        {RepositoryOrigin{"r", "s", parse_version_requirement("1.2.3")},
         R"({ type = "repository", repo = "r", skill = "s", version = "=1.2.3" })"},
    };
    for (const auto& [origin, text] : inline_forms) EXPECT_EQ(toml::render_inline(origin_inline(origin)), text);
}

TEST(OriginToml, ReadsTagsRefsAndVersionsInTheirAcceptedShapes) {
    // The rows cover what a reader tolerates: an index in place of a tag (1 is local), an unknown
    // key such as comment, and "default" as a string or a key with an empty table. A commit keeps
    // its letter case. A version is trimmed and matched without regard to case, so "  latest " and
    // "LATEST" both equal "*", as does an empty text.
    const std::pair<std::string, Origin> cases[] = {
        {R"(origin = { type = 1, path = "p" })", LocalOrigin{"p"}},
        {R"(origin = { type = "local", path = "p", editable = false, comment = "x" })", LocalOrigin{"p"}},
        {R"(origin = { type = "git", url = "u", ref = "default" })", GitOrigin{"u"}},
        {R"(origin = { type = "git", url = "u", ref = { default = {} } })", GitOrigin{"u"}},
        {R"(origin = { type = "git", url = "u", ref = { commit = "0123456789ABCDEF0123456789abcdef01234567" } })",
         GitOrigin{"u", GitRef::commit("0123456789ABCDEF0123456789abcdef01234567")}},
        {"[origin]\ntype = \"git\"\nurl = \"u\"\n[origin.ref]\nbranch = \"dev\"\n", GitOrigin{"u", GitRef::branch("dev")}},
        {R"(origin = { type = "repository", repo = "r", skill = "s", version = "  latest " })",
         RepositoryOrigin{"r", "s", parse_version_requirement("*")}},
        {R"(origin = { type = "repository", repo = "r", skill = "s", version = "LATEST" })",
         RepositoryOrigin{"r", "s", parse_version_requirement("")}},
    };
    for (const auto& [text, origin] : cases) EXPECT_EQ(read(text), origin) << text;

    // A full version such as "1.2.3" is pinned with "=", while the partial "1.2" gets a caret and
    // so admits later minor versions. Texts that already have operators are kept.
    const std::pair<const char*, const char*> versions[] = {
        {"", "*"}, {"1.2.3", "=1.2.3"}, {"^1.2", "^1.2"}, {"1.2", "^1.2"}, {">=1.0, <2.0", ">=1.0, <2.0"}};
    for (const auto& [given, written] : versions) {
        // The raw string ends with the opening quote of the version value, and the last piece
        // closes that quote and the table.
        Origin origin = read(std::string(R"(origin = { type = "repository", repo = "r", skill = "s", version = ")") +
                             given + "\" }");
        EXPECT_EQ(toml::render_inline(origin_inline(origin)),
                  std::string(R"({ type = "repository", repo = "r", skill = "s", version = ")") + written + "\" }");
    }
}

TEST(OriginToml, RefusalsCarryTheReaderTexts) {
    // The problem depends on how far reading gets. A date fails as a table without a type, while a
    // string or an array is refused by its own type. The integer 4 is taken as an index and is out
    // of range, but a boolean cannot name a variant at all. A ref map must have exactly one key,
    // so an empty one and one with two keys get the same message.
    const std::pair<const char*, const char*> cases[] = {
        {R"(origin = "git")", "invalid type: string \"git\", expected internally tagged enum Origin"},
        {R"(origin = ["git", "u"])", "invalid type: array, expected internally tagged enum Origin"},
        {"origin = 1979-05-27", "missing field `type`"},
        {R"(origin = { url = "u" })", "missing field `type`"},
        {R"(origin = { type = "Git", url = "u" })",
         "unknown variant `Git`, expected one of `git`, `local`, `zip-url`, `repository`"},
        {R"(origin = { type = 4, url = "u" })", "invalid value: integer `4`, expected variant index 0 <= i < 4"},
        {R"(origin = { type = true, url = "u" })", "invalid type: boolean `true`, expected variant identifier"},
        {R"(origin = { type = "local" })", "missing field `path`"},
        {R"(origin = { type = "repository", repo = "r" })", "missing field `skill`"},
        {R"(origin = { type = "local", path = "p", editable = "yes" })",
         "invalid type: string \"yes\", expected a boolean"},
        {R"(origin = { type = "git", url = "u", ref = "main" })",
         "unknown variant `main`, expected one of `default`, `branch`, `tag`, `commit`"},
        {R"(origin = { type = "git", url = "u", ref = { branch = "a", tag = "b" } })",
         "invalid type: table, expected map with a single key"},
        {R"(origin = { type = "git", url = "u", ref = {} })", "invalid type: table, expected map with a single key"},
        {R"(origin = { type = "git", url = "u", ref = 7 })", "invalid type: integer `7`, expected string or map"},
        // A commit text reaches git and names a cache entry: only a full id is one.
        {R"(origin = { type = "git", url = "u", ref = { commit = "." } })",
         "invalid value: string \".\", expected a full commit id of 40 or 64 hexadecimal digits"},
        {R"(origin = { type = "git", url = "u", ref = { commit = "--upload-pack=x" } })",
         "invalid value: string \"--upload-pack=x\", expected a full commit id of 40 or 64 hexadecimal digits"},
        {R"(origin = { type = "git", url = "u", ref = { commit = "c1" } })",
         "invalid value: string \"c1\", expected a full commit id of 40 or 64 hexadecimal digits"},
        {R"(origin = { type = "repository", repo = "r", skill = "s", version = "some words" })",
         "Invalid constraint format: some words"},
        {R"(origin = { type = "repository", repo = "r", skill = "s", version = "1.2.3.4" })",
         "Invalid constraint format: 1.2.3.4"},
    };
    for (const auto& [text, problem] : cases) EXPECT_EQ(read_error(text), problem) << text;
    // This case checks that a bare "branch" is refused, without fixing the wording here.
    EXPECT_NE(read_error(R"(origin = { type = "git", url = "u", ref = "branch" })"), "no error");
}

TEST(OriginToml, RefusesToWriteAPathThatIsNotUtf8) {
    // A bad path surfaces as a TOML write error in both forms: a local path in the section table
    // and a git subdir in the inline one.
    EXPECT_EQ(test::service_error_kind([] { origin_table(LocalOrigin{"/p/\xff"}); }), ServiceError::Kind::TomlWrite);
    EXPECT_EQ(test::service_error_kind([] { origin_inline(GitOrigin{"u", {}, "sub\xfe"}); }), ServiceError::Kind::TomlWrite);
}

}  // namespace
}  // namespace plumewise::core::model
