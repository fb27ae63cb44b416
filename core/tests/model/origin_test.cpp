/*
 * Pins the texts that origins and git refs are turned into, and the words, indexes and commit ids
 * they are read from. The same origins go through two JSON writers with different key orders and
 * through a debug form. Reading is checked through small functions that map a tag, index, key or
 * string to a kind, with the full refusal message compared each time. Most tests are tables of
 * input and expected text run by one loop.
 */
#include "plumewise/core/model/origin.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "plumewise/foundation/text/path_text.hpp"
#include "service_error_text.hpp"
#include "plumewise/core/model/version_requirement.hpp"

namespace plumewise::core::model {
namespace {

TEST(OriginJson, WritesTypeFirstAndLeavesOutDefaults) {
    // An absent ref, subdir or version and a false editable produce no key. A version that is set
    // is written even when it admits anything: "latest" is parsed and comes out as "*", while the
    // full version "1.2.3" becomes the exact "=1.2.3".
    const std::pair<Origin, std::string> cases[] = {
        {GitOrigin{"https://g/r.git"}, R"({"type":"git","url":"https://g/r.git"})"},
        {GitOrigin{"https://g/r.git", GitRef::tag("v1"), "skills/pdf"},
         R"({"type":"git","url":"https://g/r.git","ref":{"tag":"v1"},"subdir":"skills/pdf"})"},
        {GitOrigin{"u", GitRef::branch("main")}, R"({"type":"git","url":"u","ref":{"branch":"main"}})"},
        {GitOrigin{"u", GitRef::commit("abc")}, R"({"type":"git","url":"u","ref":{"commit":"abc"}})"},
        {LocalOrigin{"/p/skill"}, R"({"type":"local","path":"/p/skill"})"},
        {LocalOrigin{"../s", true}, R"({"type":"local","path":"../s","editable":true})"},
        {ZipUrlOrigin{"https://z/s.zip"}, R"({"type":"zip-url","url":"https://z/s.zip"})"},
        {RepositoryOrigin{"main", "acme/pdf"}, R"({"type":"repository","repo":"main","skill":"acme/pdf"})"},
        {RepositoryOrigin{"main", "pdf", parse_version_requirement("1.2.3")},
         R"({"type":"repository","repo":"main","skill":"pdf","version":"=1.2.3"})"},
        {RepositoryOrigin{"main", "pdf", parse_version_requirement("latest")},
         R"({"type":"repository","repo":"main","skill":"pdf","version":"*"})"},
    };
    // Comparing dumped text makes the key order part of the check.
    for (const auto& [origin, json] : cases) EXPECT_EQ(origin.to_json().dump(), json);
}

TEST(SerializeOriginJson, WritesKeysInByteOrderAsClientsAreShownThem) {
    // The keys here are sorted, so "ref" and "subdir" come before "type", and "editable" comes
    // first for a local origin. A git origin with a url alone reads the same in both orders, as
    // "type" already sorts before "url".
    const std::pair<Origin, std::string> cases[] = {
        {GitOrigin{"https://g/r.git", GitRef::tag("v1"), "skills/pdf"},
         R"({"ref":{"tag":"v1"},"subdir":"skills/pdf","type":"git","url":"https://g/r.git"})"},
        {GitOrigin{"u"}, R"({"type":"git","url":"u"})"},
        {LocalOrigin{"../s", true}, R"({"editable":true,"path":"../s","type":"local"})"},
        {LocalOrigin{"/p/skill"}, R"({"path":"/p/skill","type":"local"})"},
        {RepositoryOrigin{"main", "acme/pdf"}, R"({"repo":"main","skill":"acme/pdf","type":"repository"})"},
    };
    for (const auto& [origin, json] : cases) EXPECT_EQ(serialize_origin_json(origin).dump(), json);
    // The byte 0xff cannot occur in UTF-8, so there is no JSON string for this path.
    EXPECT_THROW(serialize_origin_json(LocalOrigin{"/p/\xff"}), foundation::text::SerializeError);
}

TEST(OriginJson, RefusesAPathThatIsNotUtf8) {
    // The error comes from to_json itself; nothing has to be dumped for a bad path to be noticed.
    // The second case shows that a git subdir is held to the same rule.
    EXPECT_THROW(Origin(LocalOrigin{"/p/\xff"}).to_json(), foundation::text::SerializeError);
    EXPECT_THROW(Origin(GitOrigin{"u", {}, "sub\xfe"}).to_json(), foundation::text::SerializeError);
}

TEST(OriginDebug, NamesTheVariantAndEveryField) {
    // Unlike the JSON form, this one spells out defaults as DefaultBranch, None and false. Names
    // are quoted and escaped, so the tag v"1 appears as "v\"1".
    const std::pair<Origin, std::string> cases[] = {
        {GitOrigin{"https://g/r.git"}, R"(Git { url: "https://g/r.git", ref: DefaultBranch, subdir: None })"},
        {GitOrigin{"u", GitRef::branch("main"), "a/b"},
         R"(Git { url: "u", ref: Branch("main"), subdir: Some("a/b") })"},
        {GitOrigin{"u", GitRef::tag("v\"1")}, R"(Git { url: "u", ref: Tag("v\"1"), subdir: None })"},
        {LocalOrigin{"/p"}, R"(Local { path: "/p", editable: false })"},
        {ZipUrlOrigin{"z"}, R"(ZipUrl { url: "z" })"},
        {RepositoryOrigin{"r", "s"}, R"(Repository { repo: "r", skill: "s", version: None })"},
        {RepositoryOrigin{"r", "s", parse_version_requirement("^1.2")},
         R"(Repository { repo: "r", skill: "s", version: Some("^1.2") })"},
    };
    for (const auto& [origin, text] : cases) EXPECT_EQ(debug_string(origin), text);
    EXPECT_EQ(debug_string(GitRef::commit("abc")), R"(Commit("abc"))");
}

TEST(OriginTags, ReadNamesExactlyAndIndexesInVariantOrder) {
    EXPECT_EQ(origin_kind_from_tag("zip-url"), Origin::Kind::ZipUrl);
    // Indexes start at zero in the order git, local, zip-url, repository, so 1 is local and 3 is
    // the last valid one.
    EXPECT_EQ(origin_kind_from_index(1), Origin::Kind::Local);
    EXPECT_EQ(origin_tag(Origin::Kind::Repository), "repository");
    EXPECT_EQ(Origin(RepositoryOrigin{"r", "s"}).kind(), Origin::Kind::Repository);

    // Tags are case-sensitive, and the two bad indexes sit outside either end of the range. The
    // message repeats the number as given, including the minus sign.
    const std::pair<std::function<void()>, std::string> refusals[] = {
        {[] { origin_kind_from_tag("Git"); },
         "unknown variant `Git`, expected one of `git`, `local`, `zip-url`, `repository`"},
        {[] { origin_kind_from_index(4); }, "invalid value: integer `4`, expected variant index 0 <= i < 4"},
        {[] { origin_kind_from_index(-1); }, "invalid value: integer `-1`, expected variant index 0 <= i < 4"},
    };
    for (const auto& [read, message] : refusals) EXPECT_EQ(test::service_error_text(read), "Validation error: " + message);
}

TEST(GitRefShapes, AcceptOnlyDefaultAsAStringAndKnownKindsAsKeys) {
    // "default" needs no name, so it is accepted both as a bare string here and as a key below.
    EXPECT_EQ(git_ref_from_string("default"), GitRef::default_branch());
    EXPECT_EQ(git_ref_kind_from_key("tag"), GitRef::Kind::Tag);
    EXPECT_EQ(git_ref_kind_from_key("default"), GitRef::Kind::Default);

    // "main" and "branch" both fail as bare strings, but for different reasons: the first is no
    // known kind, while the second is one that needs a name and therefore gets a hint about the
    // map form.
    const std::pair<std::function<void()>, std::string> refusals[] = {
        {[] { git_ref_from_string("main"); },
         "unknown variant `main`, expected one of `default`, `branch`, `tag`, `commit`"},
        {[] { git_ref_kind_from_key("sha"); }, "unknown variant `sha`, expected one of `default`, `branch`, `tag`, `commit`"},
        {[] { git_ref_from_string("branch"); },
         R"(invalid type: string "branch", expected a map that names the branch, such as { branch = "<name>" })"},
    };
    for (const auto& [read, message] : refusals) EXPECT_EQ(test::service_error_text(read), "Validation error: " + message);
}

TEST(GitRefShapes, FullCommitIdsAreFortyOrSixtyFourHexDigits) {
    // The rows sit on both sides of each allowed length: 39 and 41 around 40, and 63 below 64. The
    // row ending in "g" has the right length of 40 but one character that is not a hex digit.
    // Upper and lower case digits are both accepted.
    const std::pair<std::string, bool> cases[] = {
        {std::string(40, 'a'), true},        {std::string(40, 'F'), true},
        {std::string(64, '0'), true},        {std::string(39, 'a'), false},
        {std::string(41, 'a'), false},       {std::string(63, 'a'), false},
        {std::string(39, 'a') + "g", false}, {"", false},
        {".", false},                        {"--upload-pack=x", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(is_full_commit_id(text), expected) << text;
}

}  // namespace
}  // namespace plumewise::core::model
