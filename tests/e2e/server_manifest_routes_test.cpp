// The project and manifest routes of `server serve`: the project view, the desired skills with
// their reconciliation against skills.lock, and their edits, asked with curl over real projects,
// local skill folders and a git daemon marketplace.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "marketplace_repo.hpp"
#include "served_project.hpp"

namespace plumewise::e2e {
namespace {

// Each test builds its own scratch project, hands a block of shell requests to one server run, and
// compares the kept answers once that server has exited. Files on disk are then read to tell what
// an edit wrote from what it only reported. Requests in a block run in order against the same
// manifest, so an edit shows in the answers after it. Answers are stored by name, so a second run
// on the same project replaces those of the first.
constexpr std::string_view kDemoManifest = R"([metadata]
id = "mproj"
name = "Manifest project"
version = "0.1.0"

[tool.plumewise]
skills_directory = "skills"

[dependencies]
"team/demo" = "1.2.3"
)";

// Either marker counts, the one in the project or the differently named one in its skills folder.
// An edit that succeeded must leave neither behind.
bool markers_left(const fs::path& project) {
    return fs::exists(project / ".plumewise/recovery-required") ||
           fs::exists(project / "skills/.plumewise-recovery-required");
}

TEST(ServerManifestRoutes, ProjectViewManifestSkillsAndVersionEdits) {
    const ServedProject served(kDemoManifest);
    // The refused edits of team/demo come before `exact`, so they meet the entry still at 1.2.3.
    // The slash in the id is sent as %2F to keep it within one path segment. The last request
    // calls `ask` directly because `put` would send a JSON content type.
    const testing::ProgramResult run = served.serve({"--enable-write"}, with_verbs(R"(
ask project "$base/api/v1/project"
ask manifest "$base/api/v1/manifest/skills"
put caret /manifest/skills/team%2Fdemo '{"version":"^1.2.3"}'
put groups /manifest/skills/team%2Fdemo '{"groups":[]}'
put exact /manifest/skills/team%2Fdemo '{"version":"2.0.0"}'
put unknown /manifest/skills/nope '{}'
ask text -X PUT -H 'Content-Type: text/plain' "$base/api/v1/manifest/skills/team%2Fdemo" -d '{}'
)"));
    ASSERT_EQ(run.out, "exit=0\n") << run.err << served.read("stderr");

    // The expected path is resolved first, so that a scratch folder reached through a symbolic
    // link still compares equal.
    const std::string root = fs::canonical(served.project()).string();
    EXPECT_EQ(served.answer("project").body,
              R"({"success":true,"data":{"metadata":{"author":null,"description":null,"id":"mproj",)"
              R"("name":"Manifest project","version":"0.1.0"},"skills":[{"id":"team/demo","location":"version 1.2.3",)"
              R"("type":"source"}],"skills_directory":")" +
                  root + R"(/skills"},"error":null,"meta":null})");
    // An ordered parse keeps the keys as written here; the plain json type would sort them,
    // putting editable before id, and the text would no longer match.
    EXPECT_EQ(served.answer("manifest").body,
              envelope(nlohmann::ordered_json::parse(
                  R"([{"id":"team/demo","version":"1.2.3","groups":[],"editable":false,"sourceType":"source",)"
                  R"("reconciliationRequired":true}])")));

    EXPECT_EQ(served.answer("caret").body, error_body("BAD_REQUEST", "Manifest version updates require an exact version"));
    // Even an empty list is refused for this entry, which is a bare version string with no origin
    // table.
    EXPECT_EQ(served.answer("groups").body,
              error_body("BAD_REQUEST", "Groups require an explicit repository origin in the Manifest"));
    // The edit changes the manifest alone, so the skill still needs reconciling afterwards.
    const Answer exact = served.answer("exact");
    EXPECT_EQ(exact.status, 200);
    EXPECT_EQ(exact.body, envelope({{"id", "team/demo"},
                                    {"version", "2.0.0"},
                                    {"groups", nlohmann::ordered_json::array()},
                                    {"editable", false},
                                    {"sourceType", "source"},
                                    {"reconciliationRequired", true}}));
    EXPECT_EQ(served.answer("unknown").body, error_body("NOT_FOUND", "Skill 'nope' not found in project"));
    // The body is valid JSON and the skill exists, so the content type is what decides here.
    EXPECT_EQ(served.answer("text").status, 415) << "the body reader refuses it";

    // The file is searched as text: the new version must be in it, and the untouched name line
    // shows that the edit kept other content.
    const std::string manifest = testing::read_file(served.project() / "skill-project.toml");
    EXPECT_NE(manifest.find("\"team/demo\" = \"2.0.0\""), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("name = \"Manifest project\""), std::string::npos) << manifest;
    EXPECT_FALSE(markers_left(served.project()));
    EXPECT_FALSE(fs::exists(served.project() / "skills.lock"));
}

// The same entry is listed three times: just after the install, after its groups change, and after
// the lock is deleted under the running server.
TEST(ServerManifestRoutes, AnInstalledSkillIsReconciledUntilItsEntryChanges) {
    const ServedProject served;
    const fs::path source = served.home().home() / "sources" / "hello";
    fs::create_directories(source);
    write_text(source / "SKILL.md", skill_md("hello"));
    // The install body is in double quotes so that the shell puts the value of SOURCE into the
    // JSON; the single quotes used elsewhere would send the name itself.
    const testing::ProgramResult run = served.serve({"--enable-write"}, with_verbs(R"(
post install /skills/install "{\"origin\":\"$SOURCE\"}"
ask installed "$base/api/v1/manifest/skills"
ask project "$base/api/v1/project"
put dev /manifest/skills/hello '{"groups":["dev"]}'
ask changed "$base/api/v1/manifest/skills"
rm "$WORK/../project/skills.lock"
ask unlocked "$base/api/v1/manifest/skills"
)"),
                                                    {}, {{"SOURCE", source.string()}});
    ASSERT_EQ(run.out, "exit=0\n") << run.err << served.read("stderr");
    ASSERT_EQ(served.answer("install").status, 201) << served.answer("install").body;

    // Parsed values are compared here, so key order does not matter. An empty body makes the parse
    // throw, which fails the test.
    const auto record = [&](const std::string& name) {
        return nlohmann::json::parse(served.answer(name).body)["data"];
    };
    EXPECT_EQ(record("installed"), nlohmann::json::parse(R"([{"id":"hello","version":null,"groups":[],
        "editable":false,"sourceType":"local","reconciliationRequired":false}])"));
    // Dumping the path as JSON adds its quotes and escapes any character that needs it.
    EXPECT_EQ(record("project")["skills"],
              nlohmann::json::parse(R"([{"id":"hello","location":)" + nlohmann::json(source.string()).dump() +
                                    R"(,"type":"local"}])"));
    EXPECT_EQ(record("dev")["groups"], nlohmann::json({"dev"}));
    EXPECT_EQ(record("changed")[0]["reconciliationRequired"], true) << "the lock has no groups";
    // The groups edit had already made this true, so the status below adds the new fact: a missing
    // lock is answered normally, not as an error.
    EXPECT_EQ(record("unlocked")[0]["reconciliationRequired"], true);
    EXPECT_EQ(served.answer("unlocked").status, 200);
}

// Two projects are served in turn: one without any marketplace, for refusals that must leave the
// manifest alone, and one whose manifest names the git daemon's repository.
TEST(ServerManifestRoutes, AddTakesAMarketplaceSkillAsARepositoryEntry) {
    testing::GitRepos repos;
    commit_marketplace(repos.create("market"), {{"pdf", "1.0.0"}, {"docx", "0.1.0"}});
    const testing::GitDaemon daemon(repos);

    const ServedProject bare;
    const std::string before = testing::read_file(bare.project() / "skill-project.toml");
    // The first two are refused for their own fault although no marketplace is configured, so
    // those checks come before the source lookup. The third passes both and reaches it.
    ASSERT_EQ(bare.serve({"--enable-write"}, with_verbs(R"(
post editable /manifest/skills '{"skillId":"pdf","sourceName":"market","editable":true}'
post dotted /manifest/skills '{"skillId":"../x","sourceName":"market"}'
post none /manifest/skills '{"skillId":"pdf","sourceName":"market","editable":false}'
)"))
                  .out,
              "exit=0\n");
    EXPECT_EQ(bare.answer("editable").body, error_body("BAD_REQUEST", "editable applies only to local directory origins"));
    EXPECT_EQ(bare.answer("dotted").body, error_body("BAD_REQUEST", "Invalid skill ID format"));
    EXPECT_EQ(bare.answer("none").body, error_body("NOT_FOUND", "No marketplace sources configured"));
    EXPECT_EQ(testing::read_file(bare.project() / "skill-project.toml"), before) << "nothing written";

    // The daemon must already be running, because its address goes into the manifest.
    const ServedProject served(kProjectManifest + "\n" + repository_entry("market", "git-marketplace", "url", daemon.url("market"), 1));
    // `post_once` is used for the expected 503, which curl treats as transient: `post` would
    // repeat it up to 20 times, a second apart. The two requests before it have already shown that
    // the server is up.
    const testing::ProgramResult run = served.serve({"--enable-write"}, with_verbs(R"(
post pdf /manifest/skills '{"skillId":"pdf","sourceName":"market","groups":["docs"]}'
post missing /manifest/skills '{"skillId":"xlsx","sourceName":"market"}'
post_once elsewhere /manifest/skills '{"skillId":"pdf","sourceName":"nope"}'
ask listed "$base/api/v1/manifest/skills"
)"));
    ASSERT_EQ(run.out, "exit=0\n") << run.err << served.read("stderr");
    // No version was asked for, so it is null, and adding only records the wish: the skill still
    // has to be reconciled.
    EXPECT_EQ(served.answer("pdf").body, envelope({{"id", "pdf"},
                                                   {"version", nullptr},
                                                   {"groups", {"docs"}},
                                                   {"editable", false},
                                                   {"sourceType", "source"},
                                                   {"reconciliationRequired", true}}));
    EXPECT_EQ(served.answer("missing").body, error_body("NOT_FOUND", "Skill 'xlsx' not found in source 'market'"));
    // An unknown source gives 503, whereas a skill missing from a known source gives a not-found
    // error.
    const Answer elsewhere = served.answer("elsewhere");
    EXPECT_EQ(elsewhere.status, 503);
    EXPECT_EQ(elsewhere.body,
              error_body("SERVICE_UNAVAILABLE", "Failed to acquire repository source 'nope': Source not found: nope"));
    const std::string manifest = testing::read_file(served.project() / "skill-project.toml");
    // The match runs over several lines, so it fixes the order of tables and keys as well as their
    // values.
    EXPECT_NE(manifest.find("[dependencies.pdf]\ngroups = [\"docs\"]\n\n[dependencies.pdf.origin]\nrepo = \"market\"\n"
                            "skill = \"pdf\"\ntype = \"repository\"\n"),
              std::string::npos)
        << manifest;
    EXPECT_NE(manifest.find("[[tool.plumewise.repositories]]"), std::string::npos) << "the rest is kept";
    EXPECT_EQ(nlohmann::json::parse(served.answer("listed").body)["data"][0]["id"], "pdf");
    EXPECT_FALSE(markers_left(served.project()));
}

TEST(ServerManifestRoutes, ReadOnlyOrGlobalServersRefuse) {
    const ServedProject served(kDemoManifest);
    // One block serves both runs, so any difference in the answers comes from how the server was
    // started.
    const std::string requests = with_verbs(R"(
ask project "$base/api/v1/project"
ask manifest "$base/api/v1/manifest/skills"
put update /manifest/skills/team%2Fdemo '{}'
post add /manifest/skills '{"skillId":"pdf","sourceName":"market"}'
)");
    // Without the write flag the project can still be viewed, while both edits are refused.
    ASSERT_EQ(served.serve({}, requests).out, "exit=0\n");
    EXPECT_EQ(served.answer("project").status, 200);
    EXPECT_EQ(served.answer("update").status, 403);
    EXPECT_EQ(served.answer("add").status, 403);

    // This folder has skills but no manifest, and it is also the working directory of the second
    // run.
    const fs::path outside = served.home().home() / "elsewhere";
    fs::create_directories(outside / "skills");
    // Writing is enabled this time, so the refusals come from the scope and not from the read-only
    // mode. The run overwrites the earlier answers, which is why those were checked first.
    ASSERT_EQ(served.serve({"--enable-write", "--skills-dir", (outside / "skills").string()}, requests, outside).out,
              "exit=0\n");
    // The two reading routes are refused as well, including the project view that answered 200 in
    // the first run.
    for (const std::string route : {"project", "manifest", "update", "add"}) {
        EXPECT_EQ(served.answer(route).body,
                  error_body("BAD_REQUEST", "This endpoint requires a served project and is unavailable in global scope"))
            << route;
    }
}

}  // namespace
}  // namespace plumewise::e2e
