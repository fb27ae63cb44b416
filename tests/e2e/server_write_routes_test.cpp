// The routes of `server serve --enable-write` that change the served project: install, update and
// removal, asked with curl over real projects, local skill folders, a git daemon and loopback ZIP
// hosts.

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "plumewise/testing/git_repos.hpp"
#include "plumewise/testing/http_server.hpp"
#include "plumewise/testing/tree_snapshot.hpp"
#include "served_project.hpp"
#include "skill_md_text.hpp"

namespace plumewise::e2e {
namespace {

std::string script(std::string_view lines) { return with_verbs(lines); }

class ServerWriteRoutes : public ::testing::Test {
protected:
    ServerWriteRoutes() {
        add_source("hello");
        add_source("helper");
        add_source("suite");
        write_text(sources() / "suite" / "skill-project.toml",
                   "[dependencies]\nhelper = { origin = { type = \"local\", path = \"../helper\" } }\n");
    }

    fs::path sources() const { return served_.home().home() / "sources"; }
    void add_source(const std::string& name) const {
        fs::create_directories(sources() / name);
        write_text(sources() / name / "SKILL.md", skill_md(name));
    }
    bool exists(const fs::path& relative) const { return fs::exists(served_.project() / relative); }

    testing::ProgramResult serve(std::string_view lines, const testing::Environment& variables = {}) const {
        return served_.serve({"--enable-write"}, script(lines), {}, variables);
    }

    const ServedProject served_;
};

TEST_F(ServerWriteRoutes, InstallsALocalSkillOnceAndRemovesIt) {
    const testing::ProgramResult run = serve(R"(
post blank /skills/install '{"origin":"   "}'
post by_id /skills/install '{"origin":"team/demo"}'
post null_groups /skills/install '{"origin":"x","groups":null}'
post first /skills/install "{\"origin\":\"$SOURCES/hello\",\"groups\":[]}"
project="$WORK/../project"
test -f "$project/skills/hello/SKILL.md" && grep -q hello "$project/skill-project.toml" "$project/skills.lock" &&
  echo written >"$WORK/first_files"
post again /skills/install "{\"origin\":\"$SOURCES/hello\"}"
post suite /skills/install "[\"$SOURCES/suite\",[\"dev\"],null]"
post check /skills/update '{"check":true}'
del nope /skills/nope
del spaced /skills/a%20b
del hello /skills/hello
)",
                                             {{"SOURCES", sources().string()}});
    ASSERT_EQ(run.out, "exit=0\n") << run.err << served_.read("stderr");

    EXPECT_EQ(served_.answer("blank").status, 400);
    EXPECT_EQ(
        served_.answer("blank").body,
        R"({"error":{"code":"BAD_REQUEST","details":null,"message":"Invalid operation: Origin ref cannot be empty"},"success":false})");
    EXPECT_EQ(served_.answer("by_id").body,
              error_body("BAD_REQUEST",
                         "Configuration error: No default repository configured. Use 'plumewise repo add' to add a "
                         "repository before installing by skill id."));
    EXPECT_EQ(served_.answer("null_groups").status, 422) << "the body reader refuses it";

    const Answer first = served_.answer("first");
    EXPECT_EQ(first.status, 201) << first.body;
    EXPECT_EQ(first.body, envelope({{"id", "hello"}, {"resolvedVersion", "1.0.0"}, {"reindexed", false}}));
    EXPECT_EQ(served_.read("first_files"), "written\n") << "the folder, the manifest entry and the lock entry";
    EXPECT_EQ(served_.answer("again").status, 409);
    EXPECT_EQ(served_.answer("again").body, error_body("CONFLICT", "Skill 'hello' is already installed"));

    // The array form, with a skill that brings a dependency from beside it.
    EXPECT_EQ(served_.answer("suite").status, 201) << served_.answer("suite").body;
    EXPECT_TRUE(exists("skills/suite/SKILL.md"));
    EXPECT_TRUE(exists("skills/helper/SKILL.md"));
    // Read after the removal below: the suite and its dependency stay, hello is gone.
    const std::string manifest = testing::read_file(served_.project() / "skill-project.toml");
    EXPECT_NE(manifest.find("groups = [\"dev\"]"), std::string::npos) << manifest;
    EXPECT_EQ(manifest.find("helper"), std::string::npos) << "a dependency is no manifest entry";
    EXPECT_EQ(manifest.find("hello"), std::string::npos) << manifest;
    const std::string lock = testing::read_file(served_.project() / "skills.lock");
    EXPECT_NE(lock.find("id = \"helper\""), std::string::npos) << lock;
    EXPECT_EQ(lock.find("id = \"hello\""), std::string::npos) << lock;

    const nlohmann::json check = nlohmann::json::parse(served_.answer("check").body);
    EXPECT_EQ(check["data"]["outcome"], "unchanged") << check;
    for (const nlohmann::json& result : check["data"]["results"]) EXPECT_EQ(result["outcome"], "up_to_date") << check;
    EXPECT_EQ(check["data"]["results"].size(), 2u);

    EXPECT_EQ(served_.answer("nope").body, error_body("NOT_FOUND", "Skill not found: nope"));
    EXPECT_EQ(served_.answer("spaced").body, error_body("BAD_REQUEST", "Invalid skill ID format"));
    const Answer removed = served_.answer("hello");
    EXPECT_EQ(removed.status, 200);
    EXPECT_EQ(removed.body, envelope({{"deleted", {"hello"}},
                                      {"diagnostics", nlohmann::json::array()},
                                      {"outcome", "changed"},
                                      {"removed", {"hello"}},
                                      {"retained", nlohmann::json::array()}}));
    EXPECT_FALSE(exists("skills/hello"));
    EXPECT_TRUE(exists("skills/suite/SKILL.md"));
}

TEST_F(ServerWriteRoutes, AnUpdateDryRunWithoutALockReportsChangesAndWritesNothing) {
    ASSERT_EQ(
        serve(R"(post first /skills/install "{\"origin\":\"$SOURCES/hello\"}")", {{"SOURCES", sources().string()}}).out,
        "exit=0\n");
    ASSERT_EQ(served_.answer("first").status, 201) << served_.answer("first").body;
    fs::remove(served_.project() / "skills.lock");
    const std::map<std::string, std::string> before = testing::tree_snapshot(served_.project());

    ASSERT_EQ(serve(R"(
post check /skills/update '{"check":true}'
post upgrade /skills/upgrade '[null,true,null]'
)")
                  .out,
              "exit=0\n");
    const std::string would = envelope(
        {{"outcome", "would_change"},
         {"results",
          {{{"id", "hello"}, {"outcome", "would_update"}, {"reason", nullptr}, {"resolvedVersion", "1.0.0"}}}}});
    EXPECT_EQ(served_.answer("check").body, would);
    EXPECT_EQ(served_.answer("upgrade").body, would);
    std::map<std::string, std::string> after = testing::tree_snapshot(served_.project());
    // The lease of a server run leaves its state folder; nothing else may differ.
    std::erase_if(after, [](const auto& entry) { return entry.first.starts_with(".plumewise"); });
    std::map<std::string, std::string> expected = before;
    std::erase_if(expected, [](const auto& entry) { return entry.first.starts_with(".plumewise"); });
    EXPECT_EQ(after, expected);
}

// A served install takes the command line's road, so a skill whose id is an installed skill's
// scope, or the other way round, is refused before anything is written.
TEST_F(ServerWriteRoutes, AnInstallOfASkillInsideAnotherIsRefusedUnwritten) {
    add_source("acme");
    write_text(sources() / "tool" / "SKILL.md", skill_md("acme/tool"));
    ASSERT_EQ(serve(R"(post tool /skills/install "{\"origin\":\"$SOURCES/tool\"}")", {{"SOURCES", sources().string()}}).out,
              "exit=0\n");
    ASSERT_EQ(served_.answer("tool").status, 201) << served_.answer("tool").body;
    const std::map<std::string, std::string> before = testing::tree_snapshot(served_.project());

    ASSERT_EQ(serve(R"(post acme /skills/install "{\"origin\":\"$SOURCES/acme\"}")", {{"SOURCES", sources().string()}}).out,
              "exit=0\n");
    EXPECT_EQ(served_.answer("acme").status, 400);
    EXPECT_EQ(served_.answer("acme").body,
              error_body("BAD_REQUEST", "skill 'acme/tool' would be installed inside the folder of skill 'acme'; a "
                                        "skill id cannot also be another skill's scope"));
    EXPECT_EQ(testing::tree_snapshot(served_.project()), before);
}

TEST_F(ServerWriteRoutes, UpdateRequestsAndPerSkillOutcomes) {
    const testing::ProgramResult empty = serve(R"(
post check /skills/update '{"check":true}'
post null /skills/update 'null'
post capitals /skills/update '{"skillId":"ALL"}'
post pin /skills/update '{"version":"1.2.3"}'
)");
    ASSERT_EQ(empty.out, "exit=0\n") << served_.read("stderr");
    const std::string unchanged =
        R"({"success":true,"data":{"outcome":"unchanged","results":[]},"error":null,"meta":null})";
    EXPECT_EQ(served_.answer("check").body, unchanged);
    EXPECT_EQ(served_.answer("null").body, unchanged);
    EXPECT_EQ(served_.answer("capitals").body, error_body("NOT_FOUND", "Unknown skill: ALL"));
    EXPECT_EQ(served_.answer("pin").status, 400);
    EXPECT_EQ(served_.answer("pin").body, error_body("BAD_REQUEST", "`version` requires one named `skillId`"));

    // One target whose folder is gone fails alone; with only that one the whole update fails.
    const std::string hello =
        "hello = { origin = { type = \"local\", path = \"" + (sources() / "hello").string() + "\" } }\n";
    const std::string ghost =
        "ghost = { origin = { type = \"local\", path = \"" + (sources() / "ghost").string() + "\" } }\n";
    write_text(served_.project() / "skill-project.toml",
               kProjectManifest + "[dependencies]\n" + hello + ghost);
    ASSERT_EQ(
        serve("post partial /skills/update '{}'\npost_once failed /skills/update '{\"skillId\":\"ghost\"}'\n").out,
        "exit=0\n");
    const Answer partial = served_.answer("partial");
    EXPECT_EQ(partial.status, 200);
    const nlohmann::json partial_body = nlohmann::json::parse(partial.body);
    EXPECT_EQ(partial_body["success"], false);
    EXPECT_EQ(partial_body["data"]["outcome"], "partial");
    EXPECT_EQ(partial_body["data"]["results"][0]["id"], "ghost");
    EXPECT_EQ(partial_body["data"]["results"][0]["outcome"], "error");
    EXPECT_EQ(partial_body["data"]["results"][1]["outcome"], "updated") << partial.body;
    EXPECT_TRUE(exists("skills/hello/SKILL.md"));
    const Answer failed = served_.answer("failed");
    EXPECT_EQ(failed.status, 500);
    const nlohmann::json failed_body = nlohmann::json::parse(failed.body);
    EXPECT_EQ(failed_body["data"]["outcome"], "failed") << failed.body;
    EXPECT_EQ(failed_body["error"], nullptr);

    // Two composed manifests that declare one skill with different groups.
    write_text(served_.project() / "skill-project.toml", kProjectManifest + "[dependencies]\n" + hello +
                                                             "[tool.plumewise.manifests]\nteam = \"team\"\n");
    fs::create_directories(served_.project() / "team");
    write_text(served_.project() / "team" / "skill-project.toml",
               "[dependencies]\nhello = { origin = { type = \"local\", path = \"" + (sources() / "hello").string() +
                   "\" }, groups = [\"dev\"] }\n");
    ASSERT_EQ(serve("ask up \"$base/healthz\"\npost_once conflicting /skills/update '{}'\n").out, "exit=0\n");
    EXPECT_EQ(served_.answer("conflicting").body,
              error_body(
                  "INTERNAL_SERVER_ERROR",
                  "Conflicting dependency 'hello' is declared by composed Manifests with different origins or groups"));
}

TEST_F(ServerWriteRoutes, RemovalWithoutAManifestAndEveryRouteReadOnlyOrOutsideAProject) {
    const testing::ProgramResult gone = serve(R"(
rm "$WORK/../project/skill-project.toml"
del skills /skills/hello
del manifest /manifest/skills/a%20b
)");
    ASSERT_EQ(gone.out, "exit=0\n") << served_.read("stderr");
    EXPECT_EQ(served_.answer("skills").body,
              error_body("NOT_FOUND", "skill-project.toml not found for the served project"));
    EXPECT_EQ(served_.answer("manifest").body, error_body("NOT_FOUND", "skill-project.toml not found"));

    const std::string every_route = script(R"(
post install /skills/install '{"origin":"x"}'
post update /skills/update '{}'
post upgrade /skills/upgrade '{}'
del skills /skills/hello
del manifest /manifest/skills/hello
)");
    const std::vector<std::string> routes = {"install", "update", "upgrade", "skills", "manifest"};
    write_text(served_.project() / "skill-project.toml", kProjectManifest);
    ASSERT_EQ(served_.serve({}, every_route).out, "exit=0\n");
    for (const std::string& route : routes) EXPECT_EQ(served_.answer(route).status, 403) << route;

    const fs::path outside = served_.home().home() / "elsewhere";
    fs::create_directories(outside / "skills");
    ASSERT_EQ(
        served_.serve({"--enable-write", "--skills-dir", (outside / "skills").string()}, every_route, outside).out,
        "exit=0\n");
    for (const std::string& route : routes) {
        EXPECT_EQ(
            served_.answer(route).body,
            error_body("BAD_REQUEST", "This endpoint requires a served project and is unavailable in global scope"))
            << route;
    }
}

TEST_F(ServerWriteRoutes, GitAndZipOriginsInstall) {
    testing::GitRepos repos;
    testing::GitRepo& repo = repos.create("greeter");
    const std::string commit = repo.commit({{"SKILL.md", skill_md("greeter", "2.0.0")}});
    repo.tag("v2.0.0");
    const testing::GitDaemon daemon(repos);

    const testing::ProgramResult zipped = testing::run_program(
        {.argv = {"python3", "-c",
                  "import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1],'w')\nz.writestr('zipped/SKILL.md',sys.argv[2])\n"
                  "z.close()",
                  (served_.work() / "zipped.zip").string(), skill_md("zipped")}});
    ASSERT_EQ(zipped.exit_code, 0) << zipped.err;
    const std::string archive = testing::read_file(served_.work() / "zipped.zip");
    testing::TestHttpServer host;
    host.routes().Get("/dl/Zipped.ZIP", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(archive, "application/zip");
    });
    host.start();

    const testing::ProgramResult run =
        serve(R"(
post git /skills/install "{\"origin\":\"$GIT_URL\"}"
post zip /skills/install "{\"origin\":\"$ZIP_URL\"}"
)",
              {{"GIT_URL", daemon.url("greeter")}, {"ZIP_URL", host.url("/dl/Zipped.ZIP?x=1")}});
    ASSERT_EQ(run.out, "exit=0\n") << served_.read("stderr");
    EXPECT_EQ(served_.answer("git").body,
              envelope({{"id", "greeter"}, {"resolvedVersion", "2.0.0"}, {"reindexed", false}}));
    EXPECT_EQ(served_.answer("zip").status, 201) << served_.answer("zip").body;
    EXPECT_TRUE(exists("skills/greeter/SKILL.md"));
    EXPECT_TRUE(exists("skills/zipped/SKILL.md"));
    EXPECT_NE(testing::read_file(served_.project() / "skills.lock").find(commit), std::string::npos);
}

TEST_F(ServerWriteRoutes, HealthAnswersWhileAnInstallWaitsOnAStalledHost) {
    // The archive host holds the download until the script has asked /healthz.
    std::mutex mutex;
    std::condition_variable changed;
    bool requested = false;
    bool released = false;
    testing::TestHttpServer host;
    host.routes().Get("/stalled.zip", [&](const httplib::Request&, httplib::Response& response) {
        std::unique_lock hold(mutex);
        requested = true;
        changed.notify_all();
        changed.wait_for(hold, std::chrono::seconds(30), [&] { return released; });
        response.status = 503;
    });
    host.routes().Get("/requested", [&](const httplib::Request&, httplib::Response&) {
        std::unique_lock hold(mutex);
        changed.wait_for(hold, std::chrono::seconds(30), [&] { return requested; });
    });
    host.routes().Get("/release", [&](const httplib::Request&, httplib::Response&) {
        const std::lock_guard hold(mutex);
        released = true;
        changed.notify_all();
    });
    host.start();

    const testing::ProgramResult run = serve(R"(
post stalled /skills/install "{\"origin\":\"$HOST/stalled.zip\"}" &
install=$!
curl -s "$HOST/requested"
ask health "$base/healthz"
curl -s "$HOST/release"
wait "$install"
)",
                                             {{"HOST", host.origin()}});
    ASSERT_EQ(run.out, "exit=0\n") << served_.read("stderr");
    EXPECT_EQ(served_.answer("health").status, 200);
    const Answer stalled = served_.answer("stalled");
    EXPECT_EQ(stalled.status, 400) << stalled.body;
    EXPECT_NE(stalled.body.find("Failed to download"), std::string::npos) << stalled.body;
    EXPECT_FALSE(exists("skills.lock"));
}

}  // namespace
}  // namespace plumewise::e2e
