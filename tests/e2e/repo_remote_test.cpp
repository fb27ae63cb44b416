// The `repo` commands that reach repositories, run like a user: a local catalogue folder, a git
// daemon marketplace and a closed port, with the content cache in a scratch home.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plumewise/testing/git_repos.hpp"
#include "plumewise/testing/http_server.hpp"
#include "plumewise_run.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;

// The arguments go into the YAML frontmatter unquoted, so a value with a line break, or a colon
// followed by a space, would change how it parses.
std::string top_level_version_skill_md(const std::string& name, const std::string& version, const std::string& description) {
    return "---\nname: " + name + "\ndescription: " + description + "\nversion: " + version + "\n---\n# " + name + "\n";
}

// `key` is a parameter because the types keep their location under different names: `path` for
// local, `url` for git-marketplace, `zip_url` for zip-url. Values are not escaped for TOML. Each
// piece opens its own array entry and ends in a newline, so pieces can be joined with +.
std::string repository(const std::string& name, const std::string& type, const std::string& key,
                       const std::string& value, int priority) {
    return "[[tool.plumewise.repositories]]\nname = \"" + name + "\"\ntype = \"" + type + "\"\n" + key + " = \"" +
           value + "\"\npriority = " + std::to_string(priority) + "\n";
}

class RepoRemoteTest : public ::testing::Test {
protected:
    // The marketplace lists three skill paths but two skill names, since v1/pdf and v2/pdf both
    // declare `pdf`. The tests depend on that difference: `repo test` counts 3 entries, `repo
    // refresh` counts 2 skills, and `repo versions pdf` lists both versions.
    RepoRemoteTest() {
        fs::create_directories(empty_catalogue());
        write(catalogue_.path() / "lint/SKILL.md", top_level_version_skill_md("lint", "1.2.0", "Lints review comments"));
        repos_.create("market").commit(
            {{"marketplace.json", R"({"name": "m", "plugins": [{"name": "p", "skills": ["v1/pdf", "v2/pdf", "docx"]}]})"},
             {"v1/pdf/SKILL.md", top_level_version_skill_md("pdf", "1.0.0", "Reads PDF files")},
             {"v2/pdf/SKILL.md", top_level_version_skill_md("pdf", "2.0.0", "Reads PDF files better")},
             {"docx/SKILL.md", top_level_version_skill_md("docx", "0.1.0", "Writes documents")}});
        // Leaves a project file with no repositories, the starting point for tests that check the
        // unconfigured case before, or without, calling manifest() themselves.
        manifest("");
    }

    fs::path project() const { return home_.home() / "proj"; }
    fs::path empty_catalogue() const { return home_.home() / "empty"; }
    fs::path cache() const { return home_.cache_home() / "plumewise"; }
    // Opening the stream truncates the file, so a second write replaces the first. The temporary
    // stream closes at the end of the statement, so a program started afterwards reads the whole
    // content.
    static void write(const fs::path& path, const std::string& content) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << content;
    }
    // Replaces the whole project file, so repositories from an earlier call are gone. The plain
    // keys must stay ahead of `repositories`: in TOML a key after a `[[...]]` header belongs to
    // that table.
    void manifest(const std::string& repositories) const {
        write(project() / "skill-project.toml", "[tool.plumewise]\nskills_directory = \"skills\"\n\n" + repositories);
    }
    // The unreachable repository sits between two working ones, in the file and by priority, so a
    // refresh that stopped at the first failure would never report `third`.
    std::string three_repositories() const {
        return repository("first", "local", "path", catalogue_.path().string(), 1) +
               repository("broken", "git-marketplace", "url", "git://127.0.0.1:1/none.git", 2) +
               repository("third", "git-marketplace", "url", daemon_.url("market"), 3);
    }
    // `args` is taken by value because the subcommand is put in front of it: {"test", "x"} becomes
    // `repo test x`.
    ProgramResult repo(std::vector<std::string> args) const {
        args.insert(args.begin(), "repo");
        return run_plumewise(home_, args, project());
    }

    testing::ScratchHome home_;
    testing::ScratchDir catalogue_;
    testing::GitRepos repos_;
    // Initialised from repos_, so it must stay declared after it. Members are destroyed in reverse
    // order, so the daemon also goes away before the repositories it serves.
    testing::GitDaemon daemon_{repos_};
};

TEST_F(RepoRemoteTest, TestListsTheCatalogueAndSaysHowSkillsAreFetched) {
    testing::TestHttpServer zips;
    // Atomic because the route handler runs on a server thread while the test body reads the
    // count.
    std::atomic<int> with_password{0};
    zips.routes().Get("/z/.claude-plugin/marketplace.json", [&](const httplib::Request& request, auto& response) {
        if (request.has_header("Authorization")) ++with_password;
        response.set_content(R"({"name": "z", "plugins": []})", "application/json");
    });
    zips.start();
    const std::string with_user = "http://alice:s3cretpw@" + zips.url("/z").substr(7);
    manifest(repository("x", "local", "path", empty_catalogue().string(), 0) +
             repository("market", "git-marketplace", "url", daemon_.url("market"), 1) +
             repository("zips", "zip-url", "zip_url", zips.url("/z"), 2) +
             repository("secret", "zip-url", "zip_url", with_user, 3));
    const ProgramResult empty = repo({"test", "x"});
    EXPECT_EQ(empty.exit_code, 0) << empty.err;
    EXPECT_EQ(empty.out, "[INFO] Testing repository: x...\n[OK] Connectivity: repository 'x' is reachable\n"
                         "[OK] Catalog: valid (0 skills found)\n[INFO] Acquisition: supported from catalog paths\n");

    const ProgramResult market = repo({"test", "market"});
    EXPECT_EQ(market.exit_code, 0) << market.err;
    // Here both versions of pdf count, which makes 3 with docx.
    EXPECT_EQ(market.out, "[INFO] Testing repository: market...\n[OK] Connectivity: repository 'market' is reachable\n"
                          "[OK] Catalog: valid (3 skills found)\n"
                          "[INFO] Acquisition: supported from catalog or repository content\n");

    const ProgramResult zip = repo({"test", "zips"});
    EXPECT_EQ(zip.exit_code, 0) << zip.err;
    // rfind picks the last [INFO] line, so this compares only the end of the output and leaves the
    // connectivity and catalogue lines open.
    EXPECT_EQ(zip.out.substr(zip.out.rfind("[INFO]")),
              "[INFO] Acquisition: supported when catalog entries publish download URLs\n");

    // A password in the URL would go out as Basic auth over plain http: refused before any request.
    const ProgramResult secret = repo({"test", "secret"});
    EXPECT_EQ(secret.exit_code, 2);
    // The message shows the URL with its user information replaced by `***`, so the password does
    // not reach the terminal through the error.
    EXPECT_EQ(secret.err, "Error: Configuration error: Repository 'secret' test failed: Client error: Failed to get "
                          "skills: Zip URL error: ZIP URLs may not carry a user name or password ('http://***@" +
                              zips.url("/z").substr(7) + "'); use a pre-signed URL instead\n");
    // The count also covers the `zips` run above, whose URL has no user information and so must
    // send no Authorization header either.
    EXPECT_EQ(with_password.load(), 0);

    const ProgramResult unknown = repo({"test", "nope"});
    EXPECT_EQ(unknown.exit_code, 2);
    // An unknown name fails before the "Testing repository" line is printed; a known but
    // unreachable one, as in the next test, fails after it.
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, "Error: Configuration error: Repository 'nope' not found\n");
}

TEST_F(RepoRemoteTest, ATestThatCannotReachTheRepositoryFailsAfterItsInfoLine) {
    manifest(repository("down", "git-marketplace", "url", "git://127.0.0.1:1/none.git", 0));
    const ProgramResult result = repo({"test", "down"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "[INFO] Testing repository: down...\n");
    // rfind with position 0 is a prefix check. The rest of the message, the cause of the failed
    // connection, is not compared.
    EXPECT_EQ(result.err.rfind("Error: Configuration error: Repository 'down' test failed: ", 0), 0u) << result.err;
}

TEST_F(RepoRemoteTest, RefreshGoesOnPastAFailureAndReportsEveryOne) {
    manifest(three_repositories());
    const ProgramResult result = repo({"refresh"});
    // A failed refresh exits with 1, while an unusable configuration or a failed `repo test` exits
    // with 2. Successes go to stdout and failures to stderr, so the two are compared separately.
    EXPECT_EQ(result.exit_code, 1);
    // Two versions of pdf count as one skill.
    EXPECT_EQ(result.out, "[OK] Refreshed first: 1 skill\n[OK] Refreshed third: 2 skills\n");
    const std::string failure_start = "[ERROR] Failed to refresh broken: failed to resolve current ref for 'broken': ";
    EXPECT_EQ(result.err.rfind(failure_start, 0), 0u) << result.err;
    // The failure appears twice: once as its own [ERROR] line and again in the closing summary.
    // The leading newline in the search text makes sure the summary starts a line of its own.
    EXPECT_NE(result.err.find("\nError: Validation error: 1 of 3 repositories failed to refresh:\n  - broken: "
                              "failed to resolve current ref for 'broken': "),
              std::string::npos)
        << result.err;
    // The failure between them must not cost either working repository its index file.
    EXPECT_TRUE(fs::is_regular_file(cache() / "index/first.json"));
    EXPECT_TRUE(fs::is_regular_file(cache() / "index/third.json"));
    EXPECT_NE(testing::read_file(cache() / "index/git-resolutions.json").find(daemon_.url("market")), std::string::npos);

    const ProgramResult single = repo({"refresh", "broken"});
    EXPECT_EQ(single.exit_code, 1);
    // Naming a repository narrows the total to it, so the summary says "1 of 1 repository", with
    // the singular noun.
    EXPECT_NE(single.err.find("Error: Validation error: 1 of 1 repository failed to refresh:\n  - broken: "),
              std::string::npos)
        << single.err;
    EXPECT_EQ(repo({"refresh", "nope"}).err, "Error: Configuration error: Repository 'nope' not found\n");
}

TEST_F(RepoRemoteTest, RefreshWithoutRepositoriesSaysSoAndSucceeds) {
    const ProgramResult result = repo({"refresh"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "[INFO] No repositories configured to refresh\n");
}

TEST_F(RepoRemoteTest, ShowAndVersionsReadTheDefaultOrTheNamedRepository) {
    // Runs before manifest() adds repositories, so neither command has a default to fall back on.
    for (const std::string command : {"show", "versions"}) {
        const ProgramResult none = repo({command, "pdf"});
        EXPECT_EQ(none.exit_code, 2);
        EXPECT_EQ(none.err, "Error: Configuration error: No repository specified and no default repository configured\n");
    }
    // With no --repository option the commands below pick `market`, which has priority 0 against 4
    // for `first`.
    manifest(repository("market", "git-marketplace", "url", daemon_.url("market"), 0) +
             repository("first", "local", "path", catalogue_.path().string(), 4));

    const ProgramResult show = repo({"show", "docx"});
    EXPECT_EQ(show.exit_code, 0) << show.err;
    EXPECT_EQ(show.out, "[INFO] Fetching skill: docx from market\n\nSkill: docx\nVersion: 0.1.0\n"
                        "Description: Writes documents\n");
    const ProgramResult versions = repo({"versions", "pdf"});
    EXPECT_EQ(versions.exit_code, 0) << versions.err;
    EXPECT_EQ(versions.out, "[INFO] Fetching versions for: pdf from market\n\nAvailable versions:\n  - 1.0.0\n  - 2.0.0\n");
    // A skill without versions is only a warning with exit code 0, whereas `show` for the same
    // missing skill below is an error with exit code 2.
    const ProgramResult no_versions = repo({"versions", "x", "--repository", "first"});
    EXPECT_EQ(no_versions.exit_code, 0) << no_versions.err;
    EXPECT_EQ(no_versions.out, "[INFO] Fetching versions for: x from first\n[WARNING] No versions found for skill: x\n");

    const ProgramResult missing = repo({"show", "x", "--repository", "first"});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(missing.out, "[INFO] Fetching skill: x from first\n");
    EXPECT_EQ(missing.err, "Error: Configuration error: Skill 'x' not found in repository 'first'\n");
    const ProgramResult unconfigured = repo({"show", "x", "--repository", "nope"});
    // The "Fetching skill" line is printed before the repository is looked up, so it appears even
    // for a name that is not configured.
    EXPECT_EQ(unconfigured.out, "[INFO] Fetching skill: x from nope\n");
    EXPECT_EQ(unconfigured.err,
              "Error: Configuration error: Failed to get repository client: Repository 'nope' not found\n");
}

}  // namespace
}  // namespace plumewise::e2e
