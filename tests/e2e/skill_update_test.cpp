// `skill update` run like a user: its option checks, a git skill that moves on when a commit is
// pushed to the daemon, and a registry fake whose versions follow the chosen strategy.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/foundation/crypto/sha256.hpp"
#include "plumewise/testing/git_repos.hpp"
#include "plumewise/testing/http_server.hpp"
#include "plumewise/testing/python_zip.hpp"
#include "plumewise/testing/tree_snapshot.hpp"
#include "plumewise_run.hpp"
#include "skill_md_text.hpp"
#include "project_files.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;


// The project folder is not made here: it appears with the first write or when a test creates it,
// and it must exist before the program runs, as it is the working directory.
class SkillUpdateTest : public ::testing::Test {
protected:
    fs::path project() const { return home_.home() / "proj"; }
    // Paths are relative to the project. The temporary stream closes with the statement, so the
    // file is complete before the next command reads it.
    void write(const fs::path& relative, const std::string& content) const {
        const fs::path path = project() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    ProgramResult run(std::vector<std::string> args) const { return run_plumewise(home_, args, project()); }
    // Only for options that follow the subcommand. Global options have to stand before "skill", so
    // such calls go through run instead.
    ProgramResult update(std::vector<std::string> args) const {
        args.insert(args.begin(), {"skill", "update"});
        return run(args);
    }
    std::string lock() const { return testing::read_file(project() / "skills.lock"); }

    testing::ScratchHome home_;
};

// The project folder is empty, without a manifest, so each message also shows that the options are
// checked before a manifest is required.
TEST_F(SkillUpdateTest, OptionChecksComeFirstInTheirOrder) {
    fs::create_directories(project());
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Cases with several mistakes fix the order: differing --source and --repository values win
    // over --check with --dry-run, and --offline with --reindex wins over --reindex with
    // --no-reindex. Strategy names are case-sensitive. ">>1" cannot be parsed at all, while "2"
    // can be parsed but is not one exact version, so each has its own message.
    const std::vector<Case> cases = {
        {{"--source", "a", "--repository", "b", "--check", "--dry-run"},
         "--source is a deprecated alias of --repository; their values must match when both are provided"},
        {{"--check", "--dry-run"}, "--check and --dry-run are mutually exclusive"},
        {{"--offline", "--reindex", "--no-reindex"}, "--offline and --reindex cannot be used together"},
        {{"x", "--strategy", "Latest"}, "Invalid strategy: Latest. Use: latest, patch, minor, major"},
        {{"--to-version", "2.0.0"}, "--to-version requires one SKILL_ID"},
        {{"x", "--to-version", "2.0.0", "--strategy", "latest"}, "--to-version cannot be combined with --strategy"},
        {{"x", "--to-version", ">>1"}, "Invalid --to-version: Invalid constraint format: >>1"},
        {{"x", "--to-version", "2"}, "--to-version requires an exact semantic version such as 1.2.3"},
        {{"--repository", "main"}, "--repository requires one SKILL_ID"},
        {{"--strategy", "latest"}, "--strategy requires one SKILL_ID"},
        {{"--global", "--skills-dir", "x"}, "--global and --skills-dir cannot be combined"},
        {{"--reindex", "--no-reindex"}, "--reindex and --no-reindex cannot be used together"},
    };
    for (const Case& check : cases) {
        SCOPED_TRACE(check.error);
        std::vector<std::string> args = check.args;
        // This option pair belongs to the program and not to the subcommand, so it is placed in
        // front of "skill update" instead of behind it.
        if (args.front() == "--global") args = {"--global", "--skills-dir", "x", "skill", "update"};
        else args.insert(args.begin(), {"skill", "update"});
        const ProgramResult result = run(args);
        // The deprecation warning is printed even though the run then fails, and it comes before
        // the error.
        const std::string warning = check.args.front() == "--source" ? "[WARNING] --source is deprecated; use --repository\n" : "";
        EXPECT_EQ(result.err, warning + "Error: Validation error: " + check.error + "\n");
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, "");
    }
}

TEST_F(SkillUpdateTest, AProjectWithoutDependenciesHasNothingToUpdateAlsoInJsonMode) {
    write("skill-project.toml", kProjectManifest + "\n[dependencies]\n");
    // The empty list runs a bare "skill update". The second run shows that --json does not change
    // this early answer into a JSON document.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"--json"}}) {
        const ProgramResult result = update(args);
        EXPECT_EQ(result.out, "[INFO] No skills to update\n");
        EXPECT_EQ(result.exit_code, 0) << result.err;
    }
    // An empty dependency list is fine, but naming a skill that is not in it is an error.
    const ProgramResult named = update({"x"});
    EXPECT_EQ(named.err, "Error: Validation error: Skill 'x' is not a declared dependency\n");
}

TEST_F(SkillUpdateTest, APushedCommitIsPreviewedWithoutWritingAndThenApplied) {
    // Declared before the daemon, which serves these repositories and so has to be destroyed
    // first.
    testing::GitRepos repos;
    testing::GitRepo& repo = repos.create("tools");
    repo.commit({{"SKILL.md", skill_md("gitskill", "2.1.0")}});
    const testing::GitDaemon daemon(repos);
    write("skill-project.toml",
          kProjectManifest + "\n[dependencies.gitskill]\norigin = { type = \"git\", url = \"" + daemon.url("tools") + "\" }\n");
    // The install sets the starting point of 2.1.0, which the later plans are measured against, so
    // it must run before the second commit.
    ASSERT_EQ(run({"project", "install", "--no-reindex"}).exit_code, 0);

    // The returned commit ID is kept to find it in the lock file after the update.
    const std::string newer = repo.commit({{"SKILL.md", skill_md("gitskill", "2.2.0")}});
    // Taken after the install and before the previews, so that a single write by either of them
    // would show as a difference.
    const auto before = testing::tree_snapshot(project());
    const ProgramResult check = update({"gitskill", "--check"});
    ASSERT_EQ(check.exit_code, 0) << check.err;
    EXPECT_EQ(check.out, "  \u2022 gitskill: 2.1.0 -> 2.2.0 (upgrade)\n[INFO] No changes were applied\n");
    EXPECT_EQ(testing::tree_snapshot(project()), before);

    // Without an ID the preview covers all dependencies, and as there is only one, the first
    // target is the git skill.
    const ProgramResult preview = update({"--dry-run", "--json"});
    ASSERT_EQ(preview.exit_code, 0) << preview.err;
    const nlohmann::json document = nlohmann::json::parse(preview.out);
    EXPECT_EQ(document["dry_run"], true);
    EXPECT_EQ(document["outcome"], "changed");
    EXPECT_EQ(document["targets"][0]["target_revision"], "2.2.0");
    EXPECT_EQ(document["indexing"]["outcome"], "skipped");
    EXPECT_EQ(testing::tree_snapshot(project()), before);

    // Strategies choose among versions published by a repository, and a git origin has none. The
    // refusal is tested while an update is still pending, so it does not come from having nothing
    // to do.
    const ProgramResult refused = update({"gitskill", "--strategy", "patch"});
    EXPECT_EQ(refused.err, "Error: Validation error: Cannot update 'gitskill': version, repository, and strategy "
                           "controls only apply to repository-origin skills\n");

    const ProgramResult applied = update({"gitskill", "--no-reindex"});
    ASSERT_EQ(applied.exit_code, 0) << applied.err;
    EXPECT_EQ(applied.out,
              "Updating skills...\n\n  \u2022 gitskill: 2.1.0 -> 2.2.0 (upgrade)\n\n[OK] Updated 1 skill(s)\n"
              "   Updated skills.lock\n   Indexing skipped: disabled by --no-reindex\n");
    // The lock holds the exact commit and not just the version, so finding the ID proves that the
    // pushed commit was installed.
    EXPECT_NE(lock().find(newer), std::string::npos) << lock();
    EXPECT_NE(testing::read_file(project() / "skills/gitskill/SKILL.md").find("2.2.0"), std::string::npos);
}

// The catalogue has the single version 1.0.0, so no strategy can move the skill, and what changes
// is the requirement in the manifest.
TEST_F(SkillUpdateTest, ARepeatedStrategyUpdateKeepsTheRequirementAndBothFiles) {
    const fs::path catalogue = home_.home() / "cat";
    fs::create_directories(catalogue / "skills/alpha");
    std::ofstream(catalogue / "skills/alpha/SKILL.md") << skill_md("alpha", "1.0.0");
    write("skill-project.toml", kProjectManifest + "\n[dependencies]\n");
    ASSERT_EQ(run({"repo", "add", "zz", catalogue.string(), "--repo-type", "local"}).exit_code, 0);
    const ProgramResult added = run({"skill", "add", "alpha", "--repository", "zz", "--no-reindex"});
    ASSERT_EQ(added.exit_code, 0) << added.err;

    // The minor window is added to the patch one, as for any requirement that lacks it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"patch", ">=1.0.0, <1.1.0"},
        {"minor", ">=1.0.0, <1.1.0, >=1.0.0, <2.0.0"},
    };
    // The cases build on each other: "minor" starts from the manifest that "patch" left, and its
    // expected requirement therefore begins with the patch window. Swapping them would break the
    // expectations.
    for (const auto& [strategy, requirement] : cases) {
        SCOPED_TRACE(strategy);
        const ProgramResult first = update({"alpha", "--strategy", strategy, "--no-reindex"});
        ASSERT_EQ(first.exit_code, 0) << first.err;
        const std::string manifest = testing::read_file(project() / "skill-project.toml");
        // From 1.0.0, patch allows anything below 1.1.0 and minor anything below 2.0.0.
        EXPECT_NE(manifest.find("version = \"" + requirement + "\"\n"), std::string::npos) << manifest;
        // Taken after the first update, because that one may rewrite the manifest.
        const auto settled = testing::tree_snapshot(project());

        // The window is already part of the requirement, so it must not be added a second time. If
        // it were, the requirement would grow with every run and the snapshots would differ.
        const ProgramResult again = update({"alpha", "--strategy", strategy, "--no-reindex"});
        ASSERT_EQ(again.exit_code, 0) << again.err;
        EXPECT_EQ(again.out, "Updating skills...\n\n  \u2022 alpha: 1.0.0 -> 1.0.0 (unchanged)\n\n[OK] Updated 0 "
                             "skill(s)\n   Refreshed repository metadata: zz\n   Indexing skipped: disabled by "
                             "--no-reindex\n");
        EXPECT_EQ(testing::tree_snapshot(project()), settled);
    }
}

// A registry publishing x at four versions, its packages built with Python's ZIP writer.
class RegistryUpdateTest : public SkillUpdateTest {
protected:
    // The index is put together while the packages are made, and the server starts only after all
    // routes are registered. The download addresses go into the index before that start, so the
    // server's address must already be fixed by then.
    RegistryUpdateTest() {
        std::string index;
        for (const std::string version : {"1.4.2", "1.4.9", "1.5.0", "2.0.0"}) {
            const fs::path archive = home_.home() / ("x-" + version + ".zip");
            testing::write_zip_of_files(archive, {{"x/SKILL.md", skill_md("x", version)}});
            // The archive is read back so that the checksum in the index and the bytes sent by the
            // route come from the same data.
            const std::string package = testing::read_file(archive);
            const std::string path = "/pkg/x-" + version + ".zip";
            // The package is captured by value, because the loop variable is gone by the time a
            // request arrives.
            registry_.routes().Get(path, [package](const httplib::Request&, httplib::Response& response) {
                response.set_content(package, "application/zip");
            });
            // One JSON object per line, each ending in a newline, so the four versions make four
            // lines. The raw strings are broken off where the version, the checksum and the
            // address are inserted.
            index += R"({"name":"x","vers":")" + version + R"(","deps":[],"cksum":"sha256:)" +
                     foundation::crypto::sha256_hex(package) + R"(","features":{},"yanked":false,"download_url":")" +
                     registry_.url(path) + "\"}\n";
        }
        // The program asks for the skill's name below the configured index address, so "/index"
        // and "x" give this path.
        registry_.routes().Get("/index/x", [index](const httplib::Request&, httplib::Response& response) {
            response.set_content(index, "text/plain");
        });
        registry_.start();
    }

    // Only the manifest is rewritten. An installed skill and its lock entry stay, so a test can
    // install under one requirement and then update under another.
    void declare(const std::string& requirement) const {
        write("skill-project.toml", kProjectManifest + "\n[[tool.plumewise.repositories]]\nname = \"default\"\n"
                                            "type = \"http-registry\"\nindex_url = \"" +
                                        registry_.url("/index") + "\"\npriority = 0\n\n[dependencies]\nx = \"" +
                                        requirement + "\"\n");
    }

    testing::TestHttpServer registry_;
};

// Version 1.4.2 is installed first, then the requirement is widened to ^1.2, which allows 1.2.0 up
// to but not including 2.0.0. That leaves newer versions to choose from while the installed one
// remains 1.4.2.
TEST_F(RegistryUpdateTest, TheChosenStrategyDecidesWhichPublishedVersionIsPlanned) {
    declare("1.4.2");
    const ProgramResult installed = run({"project", "install", "--no-reindex"});
    ASSERT_EQ(installed.exit_code, 0) << installed.err << installed.out;
    declare("^1.2");

    struct Case {
        std::vector<std::string> controls;
        std::string target;
    };
    // From 1.4.2, patch stays within 1.4 and takes 1.4.9, and minor stays within 1 and takes
    // 1.5.0. "latest" also stops at 1.5.0, because it still respects the declared range. An
    // explicit target is not held by that range and reaches 2.0.0.
    const std::vector<Case> cases = {
        {{"--strategy", "patch"}, "1.4.9"},
        {{"--strategy", "minor"}, "1.5.0"},
        {{"--strategy", "latest"}, "1.5.0"},
        {{"--to-version", "2.0.0"}, "2.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.controls[1]);
        std::vector<std::string> args = {"x", "--check"};
        args.insert(args.end(), c.controls.begin(), c.controls.end());
        // With --check nothing is applied, so every case starts again from 1.4.2 and their order
        // does not matter.
        const ProgramResult check = update(args);
        ASSERT_EQ(check.exit_code, 0) << check.err;
        EXPECT_EQ(check.out, "  \u2022 x: 1.4.2 -> " + c.target + " (upgrade)\n[INFO] No changes were applied\n");
    }

    const ProgramResult applied = update({"x", "--strategy", "patch", "--no-reindex"});
    ASSERT_EQ(applied.exit_code, 0) << applied.err;
    EXPECT_NE(applied.out.find("[OK] Updated 1 skill(s)\n"), std::string::npos) << applied.out;
    // The applied update follows the same choice as the preview: 1.4.9 is locked although 1.5.0
    // would satisfy the manifest.
    EXPECT_NE(lock().find("version = \"1.4.9\""), std::string::npos) << lock();
}

// A manifest that pins one exact version keeps it under every strategy, and says so.
TEST_F(RegistryUpdateTest, AStrategyOnAnExactPinSaysThePinHoldsAndHowToMoveIt) {
    // The equals sign makes this an exact pin, unlike the ^1.2 range of the test above, which lets
    // a strategy move the skill.
    declare("=1.4.2");
    const ProgramResult installed = run({"project", "install", "--no-reindex"});
    ASSERT_EQ(installed.exit_code, 0) << installed.err << installed.out;
    const ProgramResult check = update({"x", "--check", "--strategy", "latest"});
    ASSERT_EQ(check.exit_code, 0) << check.err;
    // The pin is not an error: the run exits with 0, and the notice goes to standard output ahead
    // of a plan that shows the version unchanged, even though 2.0.0 is published.
    EXPECT_EQ(check.out, "[INFO] x is pinned to =1.4.2 in skill-project.toml, which --strategy does not move; run "
                         "`plumewise skill update x --to-version <version>` to move it\n"
                         "  \u2022 x: 1.4.2 -> 1.4.2 (unchanged)\n[INFO] No changes were applied\n");
}

}  // namespace
}  // namespace plumewise::e2e
