// The `repo` commands that show and change repository definitions, run like a user: a project
// manifest and the user's repositories.toml in a scratch home, every output format exact.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise_run.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;

constexpr std::string_view kTeamManifest =
    "# team settings\n[tool.plumewise]\nskills_directory = \"skills\"\n\n[dependencies]\ndemo = \"1.0.0\"\n";

class RepoConfigTest : public ::testing::Test {
protected:
    RepoConfigTest() { write(project() / "skill-project.toml", std::string(kTeamManifest)); }

    fs::path project() const { return home_.home() / "proj"; }
    fs::path user_file() const { return home_.config_home() / "plumewise/repositories.toml"; }
    static void write(const fs::path& path, const std::string& content) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << content;
    }
    ProgramResult repo(std::vector<std::string> args, const fs::path& cwd = {}) const {
        args.insert(args.begin(), "repo");
        return run_plumewise(home_, args, cwd.empty() ? project() : cwd);
    }
    void expect_ok(const std::vector<std::string>& args, const std::string& out) const {
        const ProgramResult result = repo(args);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.out, out);
        EXPECT_EQ(result.err, "");
    }
    std::string manifest() const { return testing::read_file(project() / "skill-project.toml"); }

    testing::ScratchHome home_;
};

TEST_F(RepoConfigTest, AddedDefinitionsShowInEveryFormatOfListAndInfo) {
    expect_ok({"add", "m", "git://127.0.0.1:9418/m.git", "--repo-type", "git-marketplace", "--priority", "5"},
              "[OK] Added repository: m\n");
    expect_ok({"add", "reg", "https://registry.example/", "--repo-type", "http-registry", "--auth-type", "bearer",
               "--auth-env", "REG_TOKEN"},
              "[OK] Added repository: reg\n");
    // The project's other settings stay.
    EXPECT_NE(manifest().find("[dependencies]\ndemo = \"1.0.0\"\n"), std::string::npos) << manifest();
    EXPECT_NE(manifest().find("skills_directory = \"skills\""), std::string::npos) << manifest();

    expect_ok({"list"}, "Configured Repositories (2):\n  \u2022 reg (type: http-registry, priority: 0, auth: bearer)\n"
                        "  \u2022 m (type: git-marketplace, priority: 5)\n\n");
    expect_ok({"list", "--format", "grid"},
              "- reg [http-registry] priority=0 auth=bearer\n- m [git-marketplace] priority=5\n\n");
    // A format word the command does not know counts as none.
    EXPECT_EQ(repo({"list", "--format", "yaml"}).out, repo({"list"}).out);
    expect_ok({"list", "--format", "xml"},
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<repositories>\n"
              "  <repository name=\"reg\" type=\"http-registry\" priority=\"0\" auth=\"bearer\" />\n"
              "  <repository name=\"m\" type=\"git-marketplace\" priority=\"5\" />\n</repositories>\n\n");
    const ProgramResult json = repo({"list", "--json"});
    EXPECT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(json.out, R"([
  {
    "name": "reg",
    "type": "http-registry",
    "priority": 0,
    "index_url": "https://registry.example/",
    "auth": {
      "type": "bearer",
      "env_var": "REG_TOKEN"
    },
    "storage": null
  },
  {
    "name": "m",
    "type": "git-marketplace",
    "priority": 5,
    "url": "git://127.0.0.1:9418/m.git",
    "branch": null,
    "tag": null,
    "auth": null,
    "storage": null
  }
]
)");

    expect_ok({"info", "m"}, "Repository: m\n  Type: git-marketplace\n  Priority: 5\n  URL: git://127.0.0.1:9418/m.git\n\n");
    expect_ok({"info", "reg"}, "Repository: reg\n  Type: http-registry\n  Priority: 0\n"
                               "  Index URL: https://registry.example/\n  Auth: bearer (env REG_TOKEN)\n\n");
    expect_ok({"info", "reg", "--format", "grid"},
              "name=reg\ntype=http-registry\npriority=0\nindex_url=https://registry.example/\nauth=bearer\n\n");
    expect_ok({"info", "m", "--format", "xml"},
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<repository>\n  <name>m</name>\n  <type>git-marketplace</type>\n"
              "  <priority>5</priority>\n  <config kind=\"git-marketplace\">\n    <url>git://127.0.0.1:9418/m.git</url>\n"
              "  </config>\n</repository>\n\n");
    EXPECT_EQ(nlohmann::json::parse(repo({"info", "m", "--json"}).out),
              nlohmann::json::parse(json.out)[1]);

    const ProgramResult missing = repo({"info", "nope"});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(missing.err, "Error: Configuration error: Repository 'nope' not found\n");
}

TEST_F(RepoConfigTest, ATakenNameIsRefusedAndNothingChanges) {
    expect_ok({"add", "m", "git://127.0.0.1:9418/m.git", "--repo-type", "git-marketplace"}, "[OK] Added repository: m\n");
    const std::string before = manifest();
    const ProgramResult again = repo({"add", "m", "/elsewhere", "--repo-type", "local"});
    EXPECT_EQ(again.exit_code, 2);
    EXPECT_EQ(again.err, "Error: Configuration error: Failed to add repository: Repository 'm' already exists\n");
    EXPECT_EQ(manifest(), before);
}

TEST_F(RepoConfigTest, AddChecksItsOptionsInOrderBeforeWritingAnything) {
    struct Case {
        std::vector<std::string> options;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"--auth-key-path", "k", "--auth-username", "u"},
         "--auth-key-path is no longer supported: plumewise does not inject SSH key credentials. Use an SSH remote "
         "with a key loaded in your SSH agent instead."},
        {{"--auth-username", "u"},
         "--auth-username is no longer supported: basic authentication was never persisted to the project manifest. "
         "Use `--auth-type bearer --auth-env <VAR>`."},
        {{"--auth-type", "bearer", "--credential-arg", "x"},
         "--credential-command and --credential-arg are only used with --auth-type command"},
        {{"--auth-type", "pat"}, "--auth-env required for pat authentication"},
        {{"--auth-type", "command", "--auth-env", "V", "--credential-command", "c", "--user"},
         "--auth-env is not used by command authentication; the command prints the token"},
        {{"--auth-type", "command", "--user"}, "--credential-command required for command authentication"},
        {{"--auth-type", "command", "--credential-command", "c"},
         "--auth-type command needs --user: a project file cannot name a command for Plumewise to run, so this "
         "repository can only be saved to your user repositories.toml"},
        {{"--auth-type", "ssh"},
         "Unsupported auth type 'ssh'. Supported types are `pat`, `bearer` and `command`; the others were never "
         "persisted even when this command accepted them. For a private git remote, configure a git credential helper "
         "or use an SSH remote instead; for a private HTTP registry, use `--auth-type bearer --auth-env <VAR>`."},
        {{"--auth-type", "Bearer"}, "Invalid auth type: Bearer. Use: pat, bearer, or command"},
        {{"--branch", "main"}, "--branch and --tag are only valid for git-marketplace repositories"},
        {{"--auth-type", "pat", "--auth-env", "TOKEN"},
         "Repository 'x' has `auth` configured, but local repositories read from the filesystem and never use it. "
         "Remove `auth`."},
        {{"--auth-type", "bearer", "--auth-env", "  "},
         "Repository 'x' has bearer auth with an empty `env_var`; name the environment variable that holds the token."},
    };
    for (const Case& test : cases) {
        std::vector<std::string> args{"add", "x", "/some/folder", "--repo-type", "local"};
        args.insert(args.end(), test.options.begin(), test.options.end());
        const ProgramResult result = repo(args);
        EXPECT_EQ(result.exit_code, 2) << test.error;
        EXPECT_EQ(result.err, "Error: Configuration error: " + test.error + "\n");
        EXPECT_EQ(result.out, "");
    }
    const ProgramResult bad_type = repo({"add", "x", "u", "--repo-type", "svn"});
    EXPECT_EQ(bad_type.err, "Error: Configuration error: Invalid repository type: svn. Use: git-marketplace, "
                            "http-registry, zip-url, or local\n");
    const ProgramResult blank_env = repo({"add", "x", "https://r", "--repo-type", "http-registry", "--auth-type",
                                          "bearer", "--auth-env", " "});
    EXPECT_EQ(blank_env.err, "Error: Configuration error: Repository 'x' has bearer auth with an empty `env_var`; name "
                             "the environment variable that holds the token.\n");
    const ProgramResult password = repo({"add", "x", "http://alice:s3cretpw@zips.example/base", "--repo-type", "zip-url"});
    EXPECT_EQ(password.exit_code, 2);
    EXPECT_EQ(password.err, "Error: Configuration error: ZIP URLs may not carry a user name or password "
                            "('http://***@zips.example/base'); use a pre-signed URL instead\n");
    EXPECT_EQ(manifest(), kTeamManifest);
    EXPECT_FALSE(fs::exists(user_file()));

    // Without a project the option checks still come first; a valid add has no file to go to.
    const fs::path outside = home_.home() / "outside";
    fs::create_directories(outside);
    EXPECT_EQ(repo({"add", "x", "p", "--repo-type", "local", "--auth-type", "basic"}, outside).err.rfind(
                  "Error: Configuration error: Unsupported auth type 'basic'.", 0),
              0u);
    const ProgramResult nowhere = repo({"add", "x", "p", "--repo-type", "local"}, outside);
    EXPECT_EQ(nowhere.exit_code, 2);
    EXPECT_EQ(nowhere.err.rfind("Error: Configuration error: Failed to save repositories: IO error: ", 0), 0u)
        << nowhere.err;
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(RepoConfigTest, TheUserFileHoldsCommandCredentialsAndItsEntriesPointAtRemoveUser) {
    // Reading the merged view creates no user file; a removal from a missing one creates none either.
    expect_ok({"list"}, "No repositories configured.\n");
    const ProgramResult no_file = repo({"remove", "--user", "u"});
    EXPECT_EQ(no_file.err, "Error: Configuration error: Repository 'u' not found: there is no user repositories.toml\n");
    EXPECT_FALSE(fs::exists(user_file()));

    expect_ok({"add", "u", "https://registry.example", "--repo-type", "http-registry", "--user", "--auth-type",
               "command", "--credential-command", "/usr/bin/token-tool", "--credential-arg", "scope",
               "--credential-arg", "read"},
              "[OK] Added repository: u (user config " + user_file().string() + ")\n");
    EXPECT_NE(testing::read_file(user_file()).find("[repositories.auth]\ntype = \"command\"\ncommand = [\n    \"/usr/bin/token-tool\",\n    \"scope\",\n    \"read\",\n]\n"),
              std::string::npos)
        << testing::read_file(user_file());
    EXPECT_EQ(manifest(), kTeamManifest);
    expect_ok({"info", "u"}, "Repository: u\n  Type: http-registry\n  Priority: 0\n  Index URL: https://registry.example\n"
                             "  Auth: command (/usr/bin/token-tool)\n\n");

    const std::string hint = "Error: Configuration error: Repository 'u' is configured in your user repositories.toml, "
                             "not in skill-project.toml; edit that file, or remove it with `plumewise repo remove "
                             "--user u`\n";
    EXPECT_EQ(repo({"remove", "u"}).err, hint);
    EXPECT_EQ(repo({"update", "u", "--priority", "2"}).err, hint);
    EXPECT_EQ(repo({"remove", "nope"}).err,
              "Error: Configuration error: Failed to remove repository: Repository 'nope' not found\n");
    EXPECT_EQ(repo({"remove", "--user", "nope"}).err,
              "Error: Configuration error: Failed to remove repository: Repository 'nope' not found\n");

    expect_ok({"remove", "--user", "u"}, "[OK] Removed repository: u\n");
    expect_ok({"list"}, "No repositories configured.\n");
}

TEST_F(RepoConfigTest, TheUserDefinitionOfANameWinsInTheMergedView) {
    write(project() / "skill-project.toml",
          std::string(kTeamManifest) + "\n[[tool.plumewise.repositories]]\nname = \"p\"\ntype = \"local\"\npath = "
                                   "\"catalogue\"\npriority = 5\n");
    write(user_file(), "[[repositories]]\nname = \"p\"\ntype = \"zip-url\"\nbase_url = \"https://zips.example\"\n"
                       "priority = 1\n\n[repositories.storage]\ntype = \"s3\"\nbucket = \"b\\\"k\"\n");
    expect_ok({"list", "--format", "grid"}, "- p [zip-url] priority=1\n\n");
    expect_ok({"info", "p"}, "Repository: p\n  Type: zip-url\n  Priority: 1\n  Base URL: https://zips.example\n"
                             "  Storage: StorageConfig { storage_type: \"s3\", repository: None, bucket: "
                             "Some(\"b\\\"k\"), region: None, endpoint: None, base_url: None }\n\n");
    // Without --user the project's entry of the name is the one removed.
    expect_ok({"remove", "p"}, "[OK] Removed repository: p\n");
    EXPECT_EQ(manifest().find("catalogue"), std::string::npos) << manifest();
    expect_ok({"list", "--format", "grid"}, "- p [zip-url] priority=1\n\n");
}

TEST_F(RepoConfigTest, UpdateRewritesOnlyTheProjectRepositories) {
    write(project() / "skill-project.toml",
          std::string(kTeamManifest) + "\n[[tool.plumewise.repositories]]\nname = \"m\"\ntype = \"git-marketplace\"\n"
                                   "url = \"git://127.0.0.1:9418/m.git\"\ntag = \"v1\"\npriority = 4\n\n"
                                   "[[tool.plumewise.repositories]]\nname = \"cat\"\ntype = \"local\"\npath = "
                                   "\"catalogue\"\npriority = 0\n");
    write(user_file(), "[[repositories]]\nname = \"mine\"\ntype = \"local\"\npath = \"/x\"\n");
    const std::string user_before = testing::read_file(user_file());

    expect_ok({"update", "m", "--branch", "dev"}, "[OK] Updated repository: m\n");
    expect_ok({"info", "m", "--format", "grid"},
              "name=m\ntype=git-marketplace\npriority=4\nurl=git://127.0.0.1:9418/m.git\nbranch=dev\n\n");
    expect_ok({"update", "cat", "--priority", "7"}, "[OK] Updated repository: cat\n");
    expect_ok({"update", "cat"}, "[OK] Updated repository: cat\n");
    // The relative path stays as written.
    expect_ok({"info", "cat", "--format", "grid"}, "name=cat\ntype=local\npriority=7\npath=catalogue\n\n");
    EXPECT_EQ(repo({"update", "cat", "--branch", "main"}).err,
              "Error: Configuration error: --branch and --tag are only valid for git-marketplace repositories\n");

    EXPECT_EQ(testing::read_file(user_file()), user_before);
    EXPECT_NE(manifest().find("[dependencies]\ndemo = \"1.0.0\"\n"), std::string::npos) << manifest();
    EXPECT_EQ(manifest().find("v1"), std::string::npos) << manifest();
}

TEST_F(RepoConfigTest, OutputSelectionAndLoadingFailBeforeAnythingIsPrinted) {
    write(user_file(), "[[repositories]]\nname = 3\n");
    const ProgramResult both = repo({"list", "--json", "--format", "grid"});
    EXPECT_EQ(both.exit_code, 2);
    EXPECT_EQ(both.err,
              "Error: Configuration error: --json and --format cannot be used together; use one output selector\n");
    const ProgramResult broken = repo({"list"});
    EXPECT_EQ(broken.exit_code, 2);
    EXPECT_EQ(broken.out, "");
    EXPECT_NE(broken.err.find(user_file().string()), std::string::npos) << broken.err;

    write(user_file(), "[[repositories]]\nname = \"a&b<c\"\ntype = \"local\"\npath = \"x&amp;y\"\n");
    expect_ok({"info", "a&b<c", "--format", "xml"},
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<repository>\n  <name>a&amp;b&lt;c</name>\n"
              "  <type>local</type>\n  <priority>0</priority>\n  <config kind=\"local\">\n"
              "    <path>x&amp;amp;y</path>\n  </config>\n</repository>\n\n");
    expect_ok({"list", "--format", "xml"}, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<repositories>\n"
                                           "  <repository name=\"a&amp;b&lt;c\" type=\"local\" priority=\"0\" />\n"
                                           "</repositories>\n\n");
}

}  // namespace
}  // namespace plumewise::e2e
