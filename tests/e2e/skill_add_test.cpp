// `skill add` run like a user: a project in a scratch home, local skill folders in and outside
// it, ZIP archives made by Python's own ZIP writer, a git daemon, and ZIP hosts on loopback.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/testing/git_repos.hpp"
#include "plumewise/testing/http_server.hpp"
#include "plumewise/testing/python_zip.hpp"
#include "plumewise/testing/tree_snapshot.hpp"
#include "plumewise_run.hpp"
#include "skill_md_text.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;

const std::map<std::string, std::string> kBundleFiles = {
    {"skill-project.toml",
     "[bundle]\nformat = \"plumewise-bundle-v1\"\nid = \"team\"\nversion = \"1.0.0\"\n\n"
     "[bundle.members.demo]\noverridable = false\n\n[dependencies]\ndemo = \"1.0.0\"\n"},
    {"skills.lock", "x"},
    {"skills/demo/SKILL.md", "---\nname: demo\ndescription: d\n---\n"}};

class SkillAddTest : public ::testing::Test {
protected:
    SkillAddTest() {
        write("proj/skill-project.toml", "[tool.plumewise]\nskills_directory = \"skills\"\n\n[dependencies]\n");
        write("proj/local/demo/SKILL.md", skill_md("demo"));
        fs::create_directories(project() / "skills");
    }

    fs::path project() const { return home_.home() / "proj"; }
    fs::path write(const fs::path& relative, const std::string& content) const {
        const fs::path path = home_.home() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << content;
        return path;
    }
    ProgramResult add(std::vector<std::string> args, const fs::path& cwd = {}) const {
        args.insert(args.begin(), {"skill", "add"});
        return run_plumewise(home_, args, cwd.empty() ? project() : cwd);
    }
    std::string manifest() const { return testing::read_file(project() / "skill-project.toml"); }
    std::string lock() const { return testing::read_file(project() / "skills.lock"); }

    testing::ScratchHome home_;
};

TEST_F(SkillAddTest, OptionChecksComeFirstWithTheirKindsAndStatuses) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
        int status;
    };
    const std::vector<Case> cases = {
        {{"skill", "add", "   "}, "Error: Validation error: SOURCE cannot be empty\n", 1},
        {{"skill", "add", "pptx", "--editable"},
         "Error: Configuration error: --editable (-e) is only supported for local folder sources. Remove -e or use a "
         "local path.\n",
         2},
        {{"--global", "--skills-dir", "x", "skill", "add", "   "},
         "Error: Validation error: --global and --skills-dir cannot be used together\n", 1},
        {{"skill", "add", "./skills", "--branch", "main"},
         "Error: Validation error: --branch and --tag are only valid for Git sources\n", 1},
        {{"skill", "add", "ssh://example.com/team/skills.git", "--tag", "v1"},
         "Error: Invalid skill source: 'ssh://example.com/team/skills.git' is read as a local path, and no such path "
         "exists; to add a git repository over ssh, give its ssh:// URL with --source-type git: `plumewise skill add "
         "ssh://example.com/team/skills.git --source-type git`\n",
         1},
        {{"skill", "add", "pptx", "--recursive"},
         "Error: Validation error: Recursive add is only valid when source is a local directory\n", 1},
        {{"skill", "add", "./folder", "--repository", "main"},
         "Error: Validation error: --repository is only valid when SOURCE is a skill ID\n", 1},
        {{"skill", "add", "pptx", "--reindex", "--no-reindex"},
         "Error: Validation error: --reindex and --no-reindex cannot be used together\n", 1},
        {{"skill", "add", "missing.zip"}, "Error: Invalid skill source: ZIP source does not exist: missing.zip\n", 1},
    };
    for (const Case& check : cases) {
        SCOPED_TRACE(check.args[check.args.size() - 1]);
        const ProgramResult result = run_plumewise(home_, check.args, project());
        EXPECT_EQ(result.err, check.error);
        EXPECT_EQ(result.exit_code, check.status);
        EXPECT_EQ(result.out, "");
    }
    EXPECT_FALSE(fs::exists(project() / "skills.lock"));
}

TEST_F(SkillAddTest, OutsideAProjectNothingIsWrittenAndJsonModeGivesOneFailureDocument) {
    const fs::path elsewhere = write("elsewhere/demo/SKILL.md", skill_md("demo")).parent_path().parent_path();
    const ProgramResult text = add({"./demo"}, elsewhere);
    EXPECT_EQ(text.err,
              "Error: Configuration error: skill-project.toml not found in this directory or any parent. Create it at "
              "the top level of your workspace (e.g. run 'plumewise project init' there), then run this command "
              "again.\n");
    EXPECT_EQ(text.exit_code, 2);

    const ProgramResult json = add({"./demo", "--json"}, elsewhere);
    EXPECT_EQ(json.exit_code, 2);
    const nlohmann::json document = nlohmann::json::parse(json.out);
    EXPECT_EQ(document["outcome"], "failed");
    EXPECT_EQ(document["targets"], nlohmann::json::array());
    EXPECT_EQ(testing::tree_snapshot(elsewhere).size(), 2u);
}

TEST_F(SkillAddTest, ALocalSkillIsPlacedRecordedAndThenSatisfied) {
    const ProgramResult added = add({"./local/demo"});
    ASSERT_EQ(added.exit_code, 0) << added.err;
    EXPECT_EQ(added.out, "Successfully added skill: demo (v1.0.0)\n[OK] Updated skill-project.toml and skills.lock\n");
    EXPECT_EQ(added.err, "");
    EXPECT_TRUE(fs::is_regular_file(project() / "skills/demo/SKILL.md"));
    EXPECT_NE(manifest().find("[dependencies.demo.origin]\npath = \"local/demo\"\ntype = \"local\"\n"), std::string::npos)
        << manifest();
    EXPECT_NE(lock().find("checksum = \"sha256-tree-v2:"), std::string::npos) << lock();

    const ProgramResult refused = add({"./local/demo"});
    EXPECT_EQ(refused.err, "Error: Validation error: Skill 'demo' is already declared. Use --force to replace it.\n");
    EXPECT_EQ(refused.exit_code, 1);

    const ProgramResult preview = add({"./local/demo", "--force", "--dry-run"});
    EXPECT_EQ(preview.out, "demo at revision 1.0.0 is already satisfied; no changes were applied\n");

    const std::string lock_before = lock();
    const ProgramResult json = add({"./local/demo", "--force", "--json"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(json.out,
              "{\n"
              "  \"diagnostics\": [],\n"
              "  \"dry_run\": false,\n"
              "  \"indexing\": {\n"
              "    \"count\": 0,\n"
              "    \"diagnostic\": \"no embedding provider configured\",\n"
              "    \"outcome\": \"skipped\"\n"
              "  },\n"
              "  \"outcome\": \"unchanged\",\n"
              "  \"resolution\": {\n"
              "    \"refreshed_repositories\": [],\n"
              "    \"source\": \"cached\"\n"
              "  },\n"
              "  \"scope\": \"project\",\n"
              "  \"targets\": [\n"
              "    {\n"
              "      \"changes\": [],\n"
              "      \"current_revision\": \"1.0.0\",\n"
              "      \"id\": \"demo\",\n"
              "      \"outcome\": \"unchanged\",\n"
              "      \"retained\": [],\n"
              "      \"target_revision\": \"1.0.0\"\n"
              "    }\n"
              "  ]\n"
              "}\n");
    EXPECT_EQ(lock(), lock_before);
}

TEST_F(SkillAddTest, ADryRunOfANewSkillChangesNothingAndReportsThePreview) {
    const auto before = testing::tree_snapshot(project());
    const ProgramResult text = add({"./local/demo", "--dry-run"});
    EXPECT_EQ(text.out, "Would add demo at revision 1.0.0; no changes were applied\n");
    const ProgramResult json = add({"./local/demo", "--dry-run", "--json"});
    const nlohmann::json document = nlohmann::json::parse(json.out);
    EXPECT_EQ(document["dry_run"], true);
    EXPECT_EQ(document["outcome"], "changed");
    EXPECT_EQ(document["targets"][0]["current_revision"], nullptr);
    EXPECT_EQ(document["targets"][0]["changes"],
              nlohmann::json({"resolved content changed", "groups changed", "dependency ownership changed"}));
    EXPECT_EQ(document["indexing"]["diagnostic"], "preview only; indexing was not attempted");
    EXPECT_EQ(testing::tree_snapshot(project()), before);
}

TEST_F(SkillAddTest, ASkillOutsideTheProjectIsRecordedAbsoluteWithAWarning) {
    const fs::path outside = write("shared/tool/SKILL.md", skill_md("tool")).parent_path();
    const ProgramResult result = add({outside.string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(result.err.starts_with("[WARNING] dependencies.tool.origin.path is outside the project ("))
        << result.err;
    EXPECT_NE(manifest().find(fs::canonical(outside).string()), std::string::npos);
}

TEST_F(SkillAddTest, AnEditableLocalSkillIsInstalledAsALinkToTheFolder) {
    const ProgramResult result = add({"./local/demo", "--editable"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(fs::is_symlink(project() / "skills/demo"));
    EXPECT_EQ(fs::canonical(project() / "skills/demo"), fs::canonical(project() / "local/demo"));
}

TEST_F(SkillAddTest, AlreadyDeclaredSkillIdsAreRefusedBeforeAnyResolution) {
    write("proj/skill-project.toml", "[tool.plumewise]\nskills_directory = \"skills\"\n\n[dependencies]\npptx = \"1.0.0\"\n");
    for (const std::string source : {"pptx", "team/pptx"}) {
        const ProgramResult result = add({source});
        EXPECT_EQ(result.err, "Error: Validation error: Skill '" + source +
                                  "' is already declared. Use --force to replace it.\n");
        EXPECT_EQ(result.exit_code, 1);
    }
}

TEST_F(SkillAddTest, AGitSkillFromTheDaemonPinsItsCommit) {
    testing::GitRepos repos;
    testing::GitRepo& repo = repos.create("tools");
    const std::string commit = repo.commit({{"SKILL.md", skill_md("gitskill", "2.1.0")}});
    const testing::GitDaemon daemon(repos);

    const ProgramResult result = add({daemon.url("tools")});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "Successfully added skill: gitskill (v2.1.0)\n[OK] Updated skill-project.toml and skills.lock\n");
    EXPECT_NE(lock().find(commit), std::string::npos) << lock();
    EXPECT_TRUE(fs::is_regular_file(project() / "skills/gitskill/SKILL.md"));
}

TEST_F(SkillAddTest, FoldersOfSkillsNeedRecursiveWhichSkipsHiddenFolders) {
    write("proj/pack/one/SKILL.md", skill_md("one"));
    write("proj/pack/nested/two/SKILL.md", skill_md("two"));
    write("proj/pack/.hidden/three/SKILL.md", skill_md("three"));

    const ProgramResult plain = add({"./pack"});
    EXPECT_EQ(plain.err,
              "Error: Validation error: This directory has no SKILL.md at the root but contains 2 skill(s) in "
              "subdirectories. Add them all with: plumewise skill add ./pack --recursive\n");

    const ProgramResult preview = add({"./pack", "--recursive", "--dry-run"});
    ASSERT_EQ(preview.exit_code, 0) << preview.err;
    EXPECT_TRUE(preview.out.starts_with("Found 2 skill(s) in directory ./pack\n")) << preview.out;
    EXPECT_TRUE(preview.out.ends_with("No changes were applied\n")) << preview.out;
    EXPECT_FALSE(fs::exists(project() / "skills.lock"));

    write("proj/only/.hidden/four/SKILL.md", skill_md("four"));
    const ProgramResult hidden = add({"./only", "--recursive"});
    EXPECT_EQ(hidden.err, "Error: Validation error: No skill directories found under ./only\n");

    // Once the folder holds a SKILL.md of its own it is one skill, and the ones below are its content.
    write("proj/pack/SKILL.md", skill_md("pack"));
    const ProgramResult added = add({"./pack", "--recursive"});
    ASSERT_EQ(added.exit_code, 0) << added.err;
    EXPECT_TRUE(added.out.starts_with("Found 1 skill(s) in directory ./pack\nSuccessfully added skill: pack (v1.0.0)\n"))
        << added.out;
    EXPECT_TRUE(fs::is_regular_file(project() / "skills/pack/nested/two/SKILL.md"));
    for (const std::string id : {"one", "two", "three"}) EXPECT_FALSE(fs::exists(project() / "skills" / id)) << id;
}

TEST_F(SkillAddTest, RecursiveAddsComeInNameOrderFolderByFolder) {
    // Enough siblings, made out of order, that a listing in creation or hash order shows; a skill
    // in a folder that is no skill comes in that folder's place by name.
    for (const std::string folder : {"theta", "gamma", "betas/deep", "zeta", "beta", "alpha", "eta", "delta"}) {
        write("proj/multi/" + folder + "/SKILL.md", skill_md(fs::path(folder).filename().string()));
    }
    std::string expected = "Found 8 skill(s) in directory ./multi\n";
    for (const std::string id : {"alpha", "beta", "deep", "delta", "eta", "gamma", "theta", "zeta"}) {
        expected += "Successfully added skill: " + id + " (v1.0.0)\n";
    }

    const ProgramResult added = add({"./multi", "--recursive", "--no-reindex"});
    ASSERT_EQ(added.exit_code, 0) << added.err;
    EXPECT_TRUE(added.out.starts_with(expected)) << added.out;
}

TEST_F(SkillAddTest, LocalBundleArchivesAreRefusedAndPlainArchivesPass) {
    testing::write_zip_of_files(project() / "team.zip", kBundleFiles);
    const ProgramResult bundle = add({"team.zip"});
    EXPECT_EQ(bundle.err,
              "Error: Validation error: Bundle artifacts must be added with 'plumewise bundle add <ARTIFACT>'\n");
    EXPECT_EQ(bundle.exit_code, 1);

    testing::write_zip_of_files(project() / "plain.zip", {{"SKILL.md", skill_md("zipped")}});
    const ProgramResult plain = add({"plain.zip", "--dry-run"});
    EXPECT_EQ(plain.err.find("Bundle artifacts"), std::string::npos) << plain.err;
}

TEST_F(SkillAddTest, AnArchiveWithoutASkillSaysItIsAnArchive) {
    testing::write_zip_of_files(project() / "notes.zip", {{"notes/README.md", "# notes\n"}});
    testing::TestHttpServer server;
    const std::string notes = testing::read_file(project() / "notes.zip");
    server.routes().Get("/notes.zip", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(notes, "application/zip");
    });
    server.start();
    for (const std::string& source : {std::string("notes.zip"), server.url("/notes.zip")}) {
        const ProgramResult result = add({source});
        EXPECT_EQ(result.err, "Error: Validation error: Downloaded archive does not contain a valid skill structure "
                              "(SKILL.md not found)\n")
            << source;
        EXPECT_EQ(result.exit_code, 2) << source;
    }
}

TEST_F(SkillAddTest, OnlyHttpsArchiveUrlsAreProbedAndRedirectsToHttpAreRefused) {
    testing::write_zip_of_files(home_.home() / "team.zip", kBundleFiles);
    const std::string bundle = testing::read_file(home_.home() / "team.zip");
    const testing::TestCertificate certificate;
    testing::TestHttpServer secure(certificate);
    testing::TestHttpServer plain;
    std::atomic<int> plain_hits{0};
    plain.routes().Get("/team.zip", [&](const httplib::Request&, httplib::Response& response) {
        ++plain_hits;
        response.set_content(bundle, "application/zip");
    });
    secure.routes().Get("/team.zip", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(bundle, "application/zip");
    });
    secure.routes().Get("/moved.zip", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(plain.url("/team.zip"));
    });
    plain.start();
    secure.start();
    testing::Environment environment = home_.environment();
    environment["SSL_CERT_FILE"] = certificate.cert_file().string();
    const auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {plumewise_binary(), "skill", "add"});
        return testing::run_program({.argv = args, .env = environment, .cwd = project()});
    };

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{secure.url("/team.zip")}, {secure.url("/team.zip"), "--dry-run"}}) {
        const ProgramResult refused = run(args);
        EXPECT_EQ(refused.err,
                  "Error: Validation error: Bundle artifacts must be added with 'plumewise bundle add <ARTIFACT>'\n");
    }
    const ProgramResult redirected = run({secure.url("/moved.zip")});
    EXPECT_TRUE(redirected.err.starts_with("Error: Invalid skill source: Failed to download '" +
                                           secure.url("/moved.zip") + "': "))
        << redirected.err;
    EXPECT_EQ(plain_hits.load(), 0);

    const ProgramResult unprobed = run({plain.url("/team.zip"), "--dry-run"});
    EXPECT_EQ(unprobed.err.find("Bundle artifacts"), std::string::npos) << unprobed.err;
}

TEST_F(SkillAddTest, ZipUrlsWithAUserNameOrPasswordAreRefusedBeforeAnythingIsWritten) {
    const std::string before_manifest = manifest();
    for (const std::vector<std::string>& args : {std::vector<std::string>{"https://alice:s3cret@127.0.0.1:9/x.zip"},
                                                 {"https://alice:s3cret@127.0.0.1:9/x.zip", "--dry-run"},
                                                 {"http://alice:s3cret@127.0.0.1:9/x.zip", "--offline"}}) {
        SCOPED_TRACE(args.front());
        const ProgramResult result = add(args);
        EXPECT_NE(result.exit_code, 0);
        const std::string scheme = args.front().substr(0, args.front().find("://"));
        EXPECT_EQ(result.err, "Error: Validation error: ZIP URLs may not carry a user name or password ('" + scheme +
                                  "://***@127.0.0.1:9/x.zip'); give credentials through a repository's auth settings "
                                  "instead\n");
        EXPECT_EQ((result.out + result.err).find("s3cret"), std::string::npos);
        EXPECT_EQ(manifest(), before_manifest);
        EXPECT_FALSE(fs::exists(project() / "skills.lock"));
    }
}

}  // namespace
}  // namespace plumewise::e2e
