// The read routes of `server serve` over a real project: status, dashboard, the skills, their
// documents and a published registry index, asked with curl.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "plumewise/foundation/crypto/sha256.hpp"
#include "plumewise/testing/http_server.hpp"
#include "plumewise/testing/python_zip.hpp"
#include "plumewise/version.hpp"
#include "served_project.hpp"
#include "skill_md_text.hpp"

namespace plumewise::e2e {
namespace {

// Writes one skill whose folder name and declared name are the same. The description is passed on
// as given, so a value that needs YAML quoting must bring its own quotes, as the "tom" skill below
// does.
void add_skill(const fs::path& skills, const std::string& name, const std::string& description,
               const std::string& body = "") {
    fs::create_directories(skills / name);
    write_text(skills / name / "SKILL.md", described_skill_md(name, description, body));
}

// The parse throws on text that is not JSON, so a plain-text refusal must be checked by status and
// header instead of through this helper.
nlohmann::json body_json(const Answer& answer) { return nlohmann::json::parse(answer.body); }

// The search resumes one character after the start of the last hit, so overlapping hits are
// counted too: "aa" is found twice in "aaa". The list marker counted in this file cannot overlap
// itself, so there the result is the number of list items.
std::size_t count_of(const std::string& text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Holds Markdown that has to be rendered and a script element that has to disappear from the HTML
// form, while the raw form must return both unchanged.
constexpr std::string_view kDemoDocument = "# Demo\n\nHello **world**\n\n<script>alert(1)</script>\n";

// Six skills are on disk before any server starts: demo, tom, long, gone, garbled and linked.
// GoogleTest builds a new fixture for each test, so the test that damages gone and garbled does
// not change the counts the others expect.
class ServedSkills : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path skills = served_.project() / "skills";
        add_skill(skills, "demo", "Demo skill for checks", std::string(kDemoDocument));
        // In a single-quoted YAML value a doubled quote stands for one quote, so the description
        // reads Tom & "Jerry" <b>'x'</b>. It contains all five characters that the dashboard has
        // to escape.
        add_skill(skills, "tom", R"('Tom & "Jerry" <b>''x''</b>')");
        // The dashboard test looks for the whole run of 81 letters, so a page that shortened the
        // description would fail.
        add_skill(skills, "long", std::string(81, 'd'));
        add_skill(skills, "gone", "Deleted while serving");
        add_skill(skills, "garbled", "Made invalid while serving");
        // A skill folder that is a link to a folder outside the skills folder.
        add_skill(served_.home().home() / "outside", "linked", "Lives outside");
        // The link adds the sixth skill, so the status and listing counts depend on links in the
        // skills folder being followed.
        fs::create_directory_symlink(served_.home().home() / "outside" / "linked", skills / "linked");
    }

    // The project is a member so that its files and stored answers last until the test's final
    // check. It is const, so tests can only use the const operations of ServedProject.
    const ServedProject served_;
};

TEST_F(ServedSkills, StatusAndDashboardShowTheRegistryEscaped) {
    // Each ask stores its reply under the first argument, and answer() reads it back by that name
    // after the run. The x=1 is an extra parameter that must not disturb the status answer.
    const testing::ProgramResult run = served_.serve({}, R"(
ask status "$base/api/v1/status?x=1"
ask dashboard "$base/dashboard"
)");
    // A fatal check, because the answers read below are only meaningful after a successful run.
    // The program's own stderr is printed with the failure, as the script's output alone would not
    // explain it.
    ASSERT_EQ(run.out, "exit=0\n") << run.err << served_.read("stderr");

    const Answer status = served_.answer("status");
    EXPECT_EQ(status.status, 200);
    const nlohmann::json data = body_json(status)["data"];
    EXPECT_EQ(data["status"], "running");
    EXPECT_EQ(data["version"], std::string(kVersion));
    EXPECT_EQ(data["writable"], false);
    EXPECT_EQ(data["embeddingProvider"], false);
    EXPECT_EQ(data["skillsCount"], 6);
    // Parsing sorts the keys of an object, so their order can only be checked on the raw text:
    // success before data, and status before version.
    EXPECT_TRUE(status.body.starts_with(R"({"success":true,"data":{"status":"running","version":")")) << status.body;

    const Answer dashboard = served_.answer("dashboard");
    EXPECT_EQ(dashboard.status, 200);
    EXPECT_TRUE(dashboard.has_header("content-type: text/html; charset=utf-8")) << dashboard.headers;
    EXPECT_NE(dashboard.body.find("<li><strong>demo</strong> - Demo skill for checks</li>"), std::string::npos);
    // One string covers all the replacements: & becomes &amp;, the double quote &quot;, the angle
    // brackets &lt; and &gt;, and the single quote &#x27;. Each doubled quote of the file appears
    // once, since the YAML value is decoded before it is escaped.
    EXPECT_NE(dashboard.body.find("<li><strong>tom</strong> - Tom &amp; &quot;Jerry&quot; "
                                  "&lt;b&gt;&#x27;x&#x27;&lt;/b&gt;</li>"),
              std::string::npos)
        << dashboard.body;
    EXPECT_NE(dashboard.body.find(std::string(81, 'd')), std::string::npos) << "never cut";
    // Six skills fit on the page, so neither the paragraph about further skills nor the line for
    // an empty list may appear. The test with eleven skills covers the case where the list is cut.
    EXPECT_EQ(dashboard.body.find("more skills"), std::string::npos);
    EXPECT_EQ(dashboard.body.find("<li>No skills found</li>"), std::string::npos);
}

TEST_F(ServedSkills, ListingAndDetailAnswerSkillRecords) {
    // The last two ids are percent-encoded: a%20b stands for "a b" and a%2Fb%2Fc for "a/b/c".
    // Encoding the slashes keeps the value in one path segment, so it is judged as a skill id.
    const testing::ProgramResult run = served_.serve({}, R"(
ask list "$base/api/v1/skills"
ask demo "$base/api/v1/skills/demo"
ask upper "$base/api/v1/skills/Demo"
ask nope "$base/api/v1/skills/nope"
ask blank "$base/api/v1/skills/a%20b"
ask three "$base/api/v1/skills/a%2Fb%2Fc"
)");
    ASSERT_EQ(run.out, "exit=0\n") << run.err << served_.read("stderr");

    const nlohmann::json list = body_json(served_.answer("list"))["data"];
    EXPECT_EQ(list["count"], 6);
    EXPECT_EQ(list["total"], 6);
    const Answer demo = served_.answer("demo");
    EXPECT_EQ(demo.status, 200);
    const nlohmann::json record = body_json(demo)["data"];
    // The detail record must equal one element of the listing in every field, so a field added to
    // or changed in only one of the two routes fails here.
    EXPECT_NE(std::find(list["skills"].begin(), list["skills"].end(), record), list["skills"].end());
    EXPECT_EQ(record["id"], "demo");
    EXPECT_EQ(record["description"], "Demo skill for checks");
    const nlohmann::json& metadata = record["metadata"];
    EXPECT_EQ(metadata["origin"]["type"], "local");
    // An absent key and a null one are different answers: editable is left out for this skill,
    // while author and reference_files are present as null. On a const json object operator[]
    // requires the key to exist, so absence has to be tested with contains().
    EXPECT_FALSE(metadata["origin"].contains("editable"));
    EXPECT_EQ(metadata["author"], nullptr);
    EXPECT_EQ(metadata["reference_files"], nullptr);
    // Only the end of the path is compared, because its beginning depends on where the test
    // project was created.
    EXPECT_TRUE(metadata["skill_file"].get<std::string>().ends_with("/skills/demo/SKILL.md")) << metadata;
    // The time itself changes from run to run, so only the UTC offset in which it is written is
    // checked.
    EXPECT_TRUE(record["updatedAt"].get<std::string>().ends_with("+00:00")) << record;
    // The raw text is searched because the parsed record no longer shows the order in which the
    // metadata keys were sent, nor that the null ones were written out.
    EXPECT_TRUE(demo.body.find(R"("metadata":{"asset_files":null,"author":null,"created_at":")") != std::string::npos)
        << demo.body;

    // Each pair holds the name of a stored answer and the id that was asked for. "Demo" is not
    // found although "demo" exists, so ids are matched with case, and the message repeats the id
    // as it was asked.
    for (const auto& [name, id] : {std::pair{"upper", "Demo"}, std::pair{"nope", "nope"}}) {
        const Answer missing = served_.answer(name);
        EXPECT_EQ(missing.status, 404) << name;
        EXPECT_EQ(missing.body, R"({"error":{"code":"NOT_FOUND","details":null,"message":"Skill not found: )" +
                                    std::string(id) + R"("},"success":false})");
    }
    // A malformed id is answered with 400, which sets it apart from the 404 for a well-formed id
    // that no skill has.
    for (const std::string name : {"blank", "three"}) {
        EXPECT_EQ(served_.answer(name).status, 400) << name;
        EXPECT_EQ(served_.answer(name).body,
                  R"({"error":{"code":"BAD_REQUEST","details":null,"message":"Invalid skill ID format"},"success":false})");
    }
}

TEST_F(ServedSkills, ContentIsServedRawOrSanitisedFromTheSkillsFolderAndItsRootLevelLinks) {
    // The order of the script matters: the file of gone is removed and that of garbled overwritten
    // while the server is running, so it started with both skills intact. The byte written as \377
    // is 0xFF, which cannot occur in valid UTF-8.
    const testing::ProgramResult run = served_.serve({}, R"(
ask raw "$base/api/v1/skills/demo/content"
ask html "$base/api/v1/skills/demo/content?format=html&x=1"
ask upper "$base/api/v1/skills/demo/content?format=HTML"
ask twice "$base/api/v1/skills/demo/content?format=raw&format=html"
ask empty "$base/api/v1/skills/demo/content?format="
ask bad_id "$base/api/v1/skills/a%20b/content?format=html"
ask missing "$base/api/v1/skills/nope/content"
rm "$PWD/skills/gone/SKILL.md"
ask gone "$base/api/v1/skills/gone/content"
printf 'bad \377 bytes\n' >"$PWD/skills/garbled/SKILL.md"
ask garbled "$base/api/v1/skills/garbled/content"
ask linked "$base/api/v1/skills/linked/content"
)");
    ASSERT_EQ(run.out, "exit=0\n") << run.err << served_.read("stderr");

    const Answer raw = served_.answer("raw");
    EXPECT_EQ(raw.status, 200);
    const nlohmann::json data = body_json(raw)["data"];
    // The path is given relative to the skills folder. Comparing both fields as one array makes a
    // failure print them together.
    EXPECT_EQ(nlohmann::json::array({data["path"], data["format"]}), nlohmann::json::array({"demo/SKILL.md", "raw"}));
    // Raw means the whole file as add_skill wrote it, header and script element included.
    EXPECT_EQ(data["content"], described_skill_md("demo", "Demo skill for checks", std::string(kDemoDocument)));

    // This request also carries x=1, so an unknown parameter next to a valid format must be
    // accepted.
    const nlohmann::json html = body_json(served_.answer("html"))["data"];
    EXPECT_EQ(html["format"], "html");
    const std::string rendered = html["content"];
    EXPECT_NE(rendered.find("<strong>world</strong>"), std::string::npos) << rendered;
    // The search leaves out the closing bracket so that a script tag with attributes would be
    // caught as well.
    EXPECT_EQ(rendered.find("<script"), std::string::npos) << rendered;

    // The format value must be given once and in lower case: "HTML", a repeated parameter and an
    // empty value are all refused. These refusals are plain text and not the JSON error envelope,
    // hence the header check.
    for (const std::string name : {"upper", "twice", "empty"}) {
        const Answer refused = served_.answer(name);
        EXPECT_EQ(refused.status, 400) << name;
        EXPECT_TRUE(refused.has_header("content-type: text/plain; charset=utf-8")) << name;
    }
    // The format of this request is valid, so the 400 can only come from the id.
    EXPECT_EQ(served_.answer("bad_id").status, 400);
    EXPECT_EQ(served_.answer("missing").status, 404);
    // A deleted file and one that is not valid UTF-8 give the same answer, so a client cannot tell
    // the two apart by the message.
    for (const std::string name : {"gone", "garbled"}) {
        EXPECT_EQ(served_.answer(name).status, 404) << name;
        EXPECT_EQ(served_.answer(name).body, R"({"error":{"code":"NOT_FOUND","details":null,"message":"Skill file not found on disk: )" +
                                                 name + R"("},"success":false})");
    }
    // A skill folder that is a link placed directly in the skills folder is read through it, as
    // the resolver reads it; the path names the file alone, since it lies outside.
    const Answer linked = served_.answer("linked");
    EXPECT_EQ(linked.status, 200) << linked.body;
    // The whole data object is compared, so an additional field, or a path that revealed the
    // outside folder, would fail.
    EXPECT_EQ(body_json(linked)["data"],
              nlohmann::json({{"path", "SKILL.md"},
                              {"format", "raw"},
                              {"content", described_skill_md("linked", "Lives outside", "")}}));
}

// The skill stays in the project's src folder, outside the skills folder, and becomes known
// through the add command. The content route and the resolver must both follow that registration
// and return the same text.
TEST(ServedEditableSkill, IsReadThroughTheContentRouteAsTheResolverReadsIt) {
    const ServedProject served;
    add_skill(served.project() / "src", "x", "An editable skill", "# Edited in place\n");
    // The command runs with the project as its working directory because ./src/x is a relative
    // path. It has to finish before the server starts, since the skill is not in the skills folder
    // to be found there.
    const testing::ProgramResult added =
        run_plumewise(served.home(), {"skill", "add", "./src/x", "--editable"}, served.project());
    ASSERT_EQ(added.exit_code, 0) << added.out << added.err;
    const testing::ProgramResult run = served.serve({}, with_verbs(R"(
ask content "$base/api/v1/skills/x/content"
ask html "$base/api/v1/skills/x/content?format=html"
post resolve /resolve '{"prompt":"editable","limit":1,"scope":"local","include_content":"full"}'
)"));
    ASSERT_EQ(run.out, "exit=0\n") << run.err << served.read("stderr");

    const std::string text = described_skill_md("x", "An editable skill", "# Edited in place\n");
    // Comparing the complete body fixes the order of the fields as well as their values. The path
    // is the bare file name, as it is for the linked skill, since the file lies outside the skills
    // folder.
    EXPECT_EQ(served.answer("content").body, envelope({{"path", "SKILL.md"}, {"format", "raw"}, {"content", text}}));
    EXPECT_NE(body_json(served.answer("html"))["data"]["content"].get<std::string>().find("<h1>Edited in place</h1>"),
              std::string::npos)
        << served.answer("html").body;
    const nlohmann::json resolved = body_json(served.answer("resolve"))["data"]["results"];
    // The size is a fatal check because the next line reads element 0, which an empty result would
    // not have.
    ASSERT_EQ(resolved.size(), 1u) << served.answer("resolve").body;
    EXPECT_EQ(resolved[0]["content_full"], text);
}

TEST(ServedRegistry, ElevenSkillsShowTenAndTheMoreParagraphOnAWritableServer) {
    const ServedProject served;
    // Creates s0 to s10, one more than the page shows, which gives the smallest number of skills
    // that triggers the extra paragraph.
    for (int i = 0; i < 11; ++i) add_skill(served.project() / "skills", "s" + std::to_string(i), "Skill " + std::to_string(i));
    // No REGISTRY_INDEX_PATH is passed to this server, so both index routes have to answer for a
    // missing setting.
    const testing::ProgramResult run = served.serve({"--enable-write"}, R"(
ask status "$base/api/v1/status"
ask dashboard "$base/dashboard"
ask index "$base/api/v1/registry/index/skills"
# curl would retry a 500 answer; the server is up by now.
ask file --retry 0 "$base/index/acme/tool"
)");
    ASSERT_EQ(run.out, "exit=0\n") << run.err << served.read("stderr");
    EXPECT_EQ(body_json(served.answer("status"))["data"]["writable"], true);
    EXPECT_EQ(body_json(served.answer("status"))["data"]["skillsCount"], 11);
    const std::string page = served.answer("dashboard").body;
    // Ten items are listed, and the paragraph checked next accounts for the remaining 11 - 10 = 1.
    EXPECT_EQ(count_of(page, "<li><strong>"), 10u);
    EXPECT_NE(page.find("<p>... and 1 more skills</p>"), std::string::npos);
    EXPECT_EQ(page.find("<li>No skills found</li>"), std::string::npos);

    // The same missing setting gives two different statuses with one message: 404 from the listing
    // under the API and 500 from the file route.
    EXPECT_EQ(served.answer("index").status, 404);
    EXPECT_EQ(served.answer("index").body,
              R"({"error":{"code":"NOT_FOUND","details":null,"message":"Registry index path not configured"},"success":false})");
    EXPECT_EQ(served.answer("file").status, 500);
    EXPECT_EQ(served.answer("file").body,
              R"({"error":{"code":"INTERNAL_SERVER_ERROR","details":null,"message":"Registry index path not configured"},"success":false})");
}

// Each line is one version, and the lines are deliberately not in version order: 1.0.0,
// 2.0.0-beta.1, 1.5.0. The highest release is therefore neither the first line nor the highest
// version overall. The last line also carries a +02:00 offset and the only description, and the
// second a fraction of a second.
constexpr std::string_view kToolIndex =
    R"({"name":"tool","vers":"1.0.0","deps":[],"cksum":"c","features":{},"yanked":false,"download_url":"u","published_at":"2024-01-01T00:00:00Z"}
{"name":"tool","vers":"2.0.0-beta.1","deps":[],"cksum":"c","features":{},"yanked":false,"download_url":"u","published_at":"2024-06-01T00:00:00.5Z"}
{"name":"tool","vers":"1.5.0","deps":[],"cksum":"c","features":{},"yanked":false,"download_url":"u","published_at":"2024-05-01T10:00:00+02:00","metadata":{"description":"Tool 1.5"}}
)";

// A folder in the index is a scope and a file in it is a skill, so acme/tool becomes the id.
// Around that one good entry lie files that the listing has to leave out, each for a different
// reason.
TEST(ServedRegistry, PublishesTheRegistryIndexAsSummariesAndFiles) {
    const ServedProject served;
    const fs::path index = served.project() / "index";
    fs::create_directories(index / "acme");
    fs::create_directories(index / "beta");
    fs::create_directories(index / ".hidden");
    write_text(index / "acme" / "tool", std::string(kToolIndex));
    // The only version of this skill is yanked, so the skill is missing from every listing below,
    // the one with all versions included.
    write_text(index / "acme" / "old",
               R"({"name":"old","vers":"1.0.0","deps":[],"cksum":"c","features":{},"yanked":true,"download_url":"u"})");
    // With a pre-release as its only version the skill is hidden unless pre-releases are asked
    // for. Its publication date is no date, which must not cost it its place in the list.
    write_text(index / "beta" / "pre",
               R"({"name":"pre","vers":"0.1.0-rc.1","deps":[],"cksum":"c","features":{},"yanked":false,"download_url":"u","published_at":"yesterday"})");
    // This text does not parse as an index entry. The listing must still succeed, and the log
    // check at the end expects a line about it.
    write_text(index / ".hidden" / "notes", "not an index\n");
    // A file in the root belongs to no scope, so it must add nothing to the listing.
    write_text(index / "loose", "a file directly in the root\n");
    write_text(served.project() / "outside.txt", "OUTSIDE SECRET\n");
    // The link's own path lies inside the index, but its target does not. The text of the target
    // serves as a marker that no answer may contain.
    fs::create_symlink(served.project() / "outside.txt", index / "acme" / "leak");

    // Without --path-as-is curl would remove the "/../" itself, and the server would never see the
    // climbing path.
    const testing::ProgramResult run = served.serve({}, R"(
ask list "$base/api/v1/registry/index/skills"
ask pre "$base/api/v1/registry/index/skills?include_pre_release=true&scope=acme"
ask all "$base/api/v1/registry/index/skills?all_versions=1"
ask all_cased "$base/api/v1/registry/index/skills?all_versions=True"
ask beta "$base/api/v1/registry/index/skills?scope=beta&include_pre_release=1"
ask empty_scope "$base/api/v1/registry/index/skills?scope="
ask dotted "$base/api/v1/registry/index/skills?scope=a.b"
ask climbing "$base/api/v1/registry/index/skills?scope=a..b"
ask file "$base/index/acme/tool"
ask escape --path-as-is "$base/index/../outside.txt"
ask link "$base/index/acme/leak"
ask absent "$base/index/acme/none"
)", {}, {{"REGISTRY_INDEX_PATH", index.string()}});
    ASSERT_EQ(run.out, "exit=0\n") << run.err << served.read("stderr");

    // The record describes 1.5.0, the highest version that is not a pre-release. Its time 10:00 at
    // +02:00 is given in UTC as 08:00, and the versions list leaves out the beta.
    EXPECT_EQ(served.answer("list").body,
              R"([{"id":"acme/tool","scope":"acme","name":"tool","description":"Tool 1.5","latest_version":"1.5.0",)"
              R"("published_at":"2024-05-01T08:00:00+00:00","versions":["1.0.0","1.5.0"]}])");
    EXPECT_TRUE(served.answer("list").has_header("content-type: application/json"));
    // With pre-releases included 2.0.0-beta.1 ranks above 1.5.0 and supplies the latest version
    // and date, the half second being written as .500. The versions keep the order of the lines in
    // the file and are not sorted.
    const nlohmann::json pre = body_json(served.answer("pre"));
    ASSERT_EQ(pre.size(), 1u) << pre;
    EXPECT_EQ(pre[0]["latest_version"], "2.0.0-beta.1");
    EXPECT_EQ(pre[0]["published_at"], "2024-06-01T00:00:00.500+00:00");
    EXPECT_EQ(pre[0]["versions"], nlohmann::json::array({"1.0.0", "2.0.0-beta.1", "1.5.0"}));

    // With all_versions there is one record per version and no versions list, and each record
    // gives its own version as the latest. Pre-releases stay out unless asked for, which leaves
    // 1.0.0 and 1.5.0.
    const nlohmann::json all = body_json(served.answer("all"));
    ASSERT_EQ(all.size(), 2u) << all;
    EXPECT_EQ(all[0]["latest_version"], "1.0.0");
    EXPECT_EQ(all[1]["latest_version"], "1.5.0");
    EXPECT_FALSE(all[0].contains("versions"));
    // The value 1 switches the option on, but "True" with a capital does not: the answer is the
    // same as without the parameter.
    EXPECT_EQ(served.answer("all_cased").body, served.answer("list").body);
    const nlohmann::json beta = body_json(served.answer("beta"));
    ASSERT_EQ(beta.size(), 1u) << beta;
    EXPECT_EQ(beta[0]["id"], "beta/pre");
    // A date that cannot be read becomes null, and the entry stays in the list.
    EXPECT_EQ(beta[0]["published_at"], nullptr);

    // An empty scope is refused and not taken as "no filter". Both a.b and a..b break the
    // character rule, but a..b gets the message about path separators, so that check takes
    // precedence.
    const std::pair<std::string, std::string> refusals[] = {
        {"empty_scope", "Scope cannot be empty"},
        {"dotted", "Invalid scope format: 'a.b'. Scope must contain only alphanumeric characters, hyphens, and underscores."},
        {"climbing", "Invalid scope format: 'a..b'. Scope must be a valid organization name without path separators."},
    };
    for (const auto& [name, message] : refusals) {
        EXPECT_EQ(served.answer(name).status, 400) << name;
        EXPECT_EQ(body_json(served.answer(name))["error"]["message"], message) << name;
    }

    const Answer file = served.answer("file");
    EXPECT_EQ(file.status, 200);
    EXPECT_TRUE(file.has_header("content-type: application/json")) << file.headers;
    // The file route returns the index file byte for byte, with the pre-release line and the final
    // newline that the listing does not show.
    EXPECT_EQ(file.body, kToolIndex);
    EXPECT_EQ(served.answer("escape").status, 400);
    EXPECT_EQ(served.answer("escape").body,
              R"({"error":{"code":"BAD_REQUEST","details":null,"message":"Invalid skill ID: ../outside.txt"},"success":false})");
    // Nothing in the URL of the link looks unusual, so this refusal depends on where the link
    // leads and not on the text of the path.
    EXPECT_EQ(served.answer("link").status, 400);
    for (const std::string name : {"escape", "link"}) {
        EXPECT_EQ(served.answer(name).body.find("OUTSIDE SECRET"), std::string::npos) << name;
    }
    EXPECT_EQ(served.answer("absent").status, 404);

    // The listing answers 200 without mentioning the entries it skipped, so the log is the only
    // place that tells of the unreadable file and the link out of the index.
    const std::string log = served.read("stderr");
    EXPECT_NE(log.find("Index file corruption detected for skill .hidden/notes"), std::string::npos) << log;
    EXPECT_NE(log.find("Failed to read index file for skill acme/leak: Index path escapes registry directory"),
              std::string::npos)
        << log;
}

// The program's own client, given "{server}/index" as its http-registry index_url, lists the
// skills, tests the repository and installs from that one URL.
TEST(ServedRegistry, TheIndexFolderIsOneIndexUrlForTheProgramsOwnClient) {
    const ServedProject served;
    testing::TestHttpServer packages;
    const fs::path archive = served.home().home() / "tool.zip";
    testing::write_zip_of_files(archive, {{"tool/SKILL.md", "---\nname: tool\ndescription: >\n  Does tool work\n"
                                                            "  for the team\nversion: 1.0.0\n---\n# Tool\n"}});
    // The bytes are read once and used both for the download and for the checksum in the index, so
    // the two agree. The handler keeps its own copy.
    const std::string package = testing::read_file(archive);
    packages.routes().Get("/pkg/tool-1.0.0.zip", [package](const httplib::Request&, httplib::Response& response) {
        response.set_content(package, "application/zip");
    });
    packages.start();
    const fs::path index = served.project() / "index";
    // The entry is written after the package server has started, because it contains that server's
    // URL. Its name includes the scope here, "acme/tool", while the entries of the previous test
    // use the bare name.
    write_text(index / "acme" / "tool",
               R"({"name":"acme/tool","vers":"1.0.0","deps":[],"cksum":"sha256:)" + foundation::crypto::sha256_hex(package) +
                   R"(","features":{},"yanked":false,"download_url":")" + packages.url("/pkg/tool-1.0.0.zip") +
                   R"(","published_at":"2024-01-01T00:00:00Z","metadata":{"description":"Does tool work"}})" + "\n");
    const fs::path client = served.home().home() / "client";
    // The port is already known before the server runs, so the client's settings can be written in
    // advance. The index_url ends at /index, and the client adds whatever paths it needs to that.
    write_text(client / "skill-project.toml",
               "[tool.plumewise]\nskills_directory = \"skills\"\n\n[[tool.plumewise.repositories]]\nname = \"served\"\n"
               "type = \"http-registry\"\nindex_url = \"http://127.0.0.1:" + std::to_string(served.port()) +
                   "/index\"\npriority = 0\n");

    // The client commands are part of the script because they need the server to be running. Each
    // runs from the client folder, so that its skill-project.toml applies, and appends its exit
    // code to one file, so a failing command does not stop the ones after it.
    const testing::ProgramResult run = served.serve({}, R"(
ask listing "$base/api/v1/registry/index/skills"
ask nested "$base/index/api/v1/registry/index/skills?scope=acme"
cd ")" + client.string() + R"("
"$PLUMEWISE" repo test served >"$WORK/test.out" 2>&1; echo "test=$?" >>"$WORK/codes"
"$PLUMEWISE" repo skills served >"$WORK/skills.out" 2>&1; echo "skills=$?" >>"$WORK/codes"
"$PLUMEWISE" skill add acme/tool --repository served --no-reindex >"$WORK/add.out" 2>&1; echo "add=$?" >>"$WORK/codes"
)", {}, {{"REGISTRY_INDEX_PATH", index.string()}});
    ASSERT_EQ(run.out, "exit=0\n") << run.err << served.read("stderr");
    // This is the listing path appended to the index URL. It must give the same body as the route
    // under the server's root, which is what lets a single URL serve the client.
    EXPECT_EQ(served.answer("nested").status, 200);
    EXPECT_EQ(served.answer("nested").body, served.answer("listing").body);
    EXPECT_TRUE(served.answer("nested").has_header("content-type: application/json"));
    // The three codes are compared in the order the commands ran. On a failure all three outputs
    // are shown, since a later command may fail because of an earlier one.
    EXPECT_EQ(served.read("codes"), "test=0\nskills=0\nadd=0\n") << served.read("test.out") << served.read("skills.out")
                                                                 << served.read("add.out");
    EXPECT_NE(served.read("test.out").find("[OK] Catalog: valid (1 skills found)"), std::string::npos)
        << served.read("test.out");
    EXPECT_NE(served.read("skills.out").find("acme   tool  Does tool work"), std::string::npos) << served.read("skills.out");
    EXPECT_TRUE(served.read("add.out").starts_with("Successfully added skill: ")) << served.read("add.out");
}

}  // namespace
}  // namespace plumewise::e2e
