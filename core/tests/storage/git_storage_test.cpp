#include "plumewise/core/storage/git_storage.hpp"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "plumewise/core/storage/package_scratch.hpp"
#include "plumewise/foundation/files/process_owner.hpp"
#include "plumewise/testing/git_repos.hpp"
#include "plumewise/testing/program_run.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "plumewise/testing/scoped_env.hpp"

namespace plumewise::core::storage {
namespace {

namespace fs = std::filesystem;
namespace process = foundation::process;
using namespace std::chrono_literals;
using testing::GitDaemon;
using testing::GitRepo;
using testing::GitRepos;
using testing::read_file;
using testing::ScratchDir;

const std::string kDownloadPage = "https://git-scm.com/downloads";

/// A stand-in `git` script found first on the PATH of its settings; `calls()` counts its runs.
class FakeGit {
public:
    explicit FakeGit(const std::string& body) {
        const fs::path script = dir_.write("bin/git", "#!/bin/sh\necho run >> '" + calls_file().string() + "'\n" + body);
        fs::permissions(script, fs::perms::owner_all);
    }

    GitSettings settings() const {
        process::Environment environment = process::inherited_environment();
        environment["PATH"] = (dir_.path() / "bin").string() + ":" + environment["PATH"];
        return GitSettings{.environment = environment, .first_retry_delay = 1ms};
    }
    fs::path file(const std::string& name) const { return dir_.path() / name; }
    std::size_t calls() const {
        std::ifstream log(calls_file());
        std::size_t lines = 0;
        for (std::string line; std::getline(log, line);) ++lines;
        return lines;
    }

private:
    fs::path calls_file() const { return dir_.path() / "calls"; }

    ScratchDir dir_;
};

std::string failure_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.kind(), ServiceError::Kind::Custom) << error.what();
        return error.what();
    }
    ADD_FAILURE() << "no failure";
    return {};
}

/// A repository with main, a branch, and a lightweight and an annotated tag.
struct ServedRepo {
    GitRepos repos;
    GitRepo& repo;
    std::string main_commit;     // also tagged "light"
    std::string feature_commit;  // also tagged "v1", annotated
    std::string v1_tag_object;

    ServedRepo() : repo(repos.create("skills")) {
        main_commit = repo.commit({{"SKILL.md", "on main\n"}});
        repo.tag("light");
        repo.branch("feature");
        feature_commit = repo.commit({{"SKILL.md", "on feature\n"}});
        v1_tag_object = repo.annotated_tag("v1");
    }
};

TEST(GitStorage, VersionCheckWantsGitTwoOrLaterAndSucceedsOnce) {
    const std::pair<std::string, std::string> cases[] = {
        {"echo 'git version 1.9.5'", "Git version 1.9.5 is too old. Plumewise requires git 2.0 or higher. Please upgrade: " + kDownloadPage},
        {"echo broken >&2; exit 1", "git --version failed: broken\n"},
        {"echo 'version 2.1.0'", "Unexpected git version format: version 2.1.0\n"},
        {"echo 'git version 2.0.0'", ""},
        {"echo 'git version 3.1.0'", ""},
    };
    for (const auto& [script, message] : cases) {
        const FakeGit git(script);
        GitVersionCell cell;
        const GitStorage storage(git.settings(), cell);
        if (message.empty()) {
            storage.check_version();
            storage.check_version();
            EXPECT_EQ(git.calls(), 1u) << "a success is remembered: " << script;
        } else {
            EXPECT_EQ(failure_of([&] { storage.check_version(); }), message);
            EXPECT_EQ(failure_of([&] { storage.check_version(); }), message);
            EXPECT_EQ(git.calls(), 2u) << "a failure is not remembered: " << script;
        }
    }

    const ScratchDir empty;
    GitVersionCell cell;
    const GitStorage nowhere(GitSettings{.environment = process::Environment{{"PATH", empty.path().string()}}}, cell);
    EXPECT_EQ(failure_of([&] { nowhere.check_version(); }), "Git binary not found. Please install git: " + kDownloadPage);
}

TEST(GitStorage, GitRunsInACleanedEnvironment) {
    const FakeGit git("env");
    GitSettings settings = git.settings();
    for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT",
                             "GIT_CONFIG_KEY_0", "GIT_CONFIG_VALUE_0", "GIT_ALLOW_PROTOCOL", "GIT_CEILING_DIRECTORIES"}) {
        (*settings.environment)[name] = "outer";
    }
    (*settings.environment)["GIT_SSH_COMMAND"] = "ssh -i key";
    (*settings.environment)["GIT_TERMINAL_PROMPT"] = "1";
    const std::string env = run_git(settings, {"status"}, std::nullopt, 10s).stdout_text;
    EXPECT_EQ(env.find("=outer"), std::string::npos) << env;
    EXPECT_NE(env.find("GIT_TERMINAL_PROMPT=0\n"), std::string::npos) << env;
    EXPECT_NE(env.find("GIT_ALLOW_PROTOCOL=https:http:ssh:git\n"), std::string::npos) << env;
    EXPECT_NE(env.find("GIT_SSH_COMMAND=ssh -i key\n"), std::string::npos) << "the user's own settings stay";

    EXPECT_NE(run_git_version(settings).stdout_text.find("GIT_DIR=outer"), std::string::npos)
        << "the version check keeps the environment as it is";
}

TEST(GitStorage, OnlyNetworkFailuresAreTriedAgain) {
    const std::pair<std::string, std::size_t> cases[] = {
        {"fatal: unable to access 'https://example.com/x.git/': Could not resolve host: example.com", 3},
        {"error: RPC failed; HTTP 502 curl 22 The requested URL returned error: 502", 3},
        {"error: RPC failed; HTTP 403 curl 22 The requested URL returned error: 403", 1},
        {"fatal: repository 'https://example.com/x.git/' not found", 1},
    };
    for (const auto& [stderr_text, runs] : cases) {
        const FakeGit git("echo \"" + stderr_text + "\" >&2; exit 128");
        EXPECT_EQ(failure_of([&] { run_git_with_retry(git.settings(), {"ls-remote"}, std::nullopt, 10s, 3); }),
                  "Git command failed: " + stderr_text + "\n");
        EXPECT_EQ(git.calls(), runs) << stderr_text;
    }
}

TEST(GitStorage, TimeLimitStopsGitWithWhatItStarted) {
    const FakeGit slow("sleep 100 & echo $! > child.pid; wait");
    const ScratchDir work;
    const std::string message = failure_of([&] {
        run_git(slow.settings(), {"ls-remote", "--", "https://robot:pw-secret@example.com/x.git"}, work.path(), 300ms);
    });
    EXPECT_EQ(message, "Git operation 'ls-remote -- https://***@example.com/x.git' timed out after 0 seconds");
    EXPECT_TRUE(testing::process_ends_soon(std::stoi(read_file(work.path() / "child.pid")))) << "git's child still runs";
}

TEST(GitStorage, FetchCommitAsksTheRemote) {
    const ServedRepo served;
    const GitDaemon daemon(served.repos);
    const std::string url = daemon.url("skills");
    const GitStorage storage(GitSettings{.first_retry_delay = 1ms});

    struct Case {
        std::optional<std::string> branch, tag;
        std::string commit;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, served.main_commit},
        {"feature", std::nullopt, served.feature_commit},
        {"feature", "light", served.feature_commit},
        {std::nullopt, "light", served.main_commit},
        {std::nullopt, "v1", served.feature_commit},  // the commit, not the tag object
    };
    for (const Case& item : cases) {
        EXPECT_EQ(storage.fetch_commit(url, item.branch, item.tag), item.commit)
            << item.branch.value_or("-") << " " << item.tag.value_or("-");
    }
    EXPECT_NE(served.v1_tag_object, served.feature_commit);

    EXPECT_EQ(failure_of([&] { storage.fetch_commit(url, "nope", std::nullopt); }),
              "Ref 'refs/heads/nope' not found on " + url);
    const std::string file_url = "file://" + served.repo.bare_path().string();
    EXPECT_NE(failure_of([&] { storage.fetch_commit(file_url, std::nullopt, std::nullopt); })
                  .find("transport 'file' not allowed"),
              std::string::npos);
}

TEST(GitStorage, TransportsOutsideTheAllowListAreRefusedAtOnce) {
    // A remote helper on PATH that git would otherwise start for "foo::" URLs.
    const ScratchDir helpers;
    const fs::path started_marker = helpers.path() / "helper-started";
    const fs::path helper =
        helpers.write("bin/git-remote-foo", "#!/bin/sh\ntouch '" + started_marker.string() + "'\nsleep 30\n");
    fs::permissions(helper, fs::perms::owner_all);
    process::Environment environment = process::inherited_environment();
    environment["PATH"] = (helpers.path() / "bin").string() + ":" + environment["PATH"];
    environment["GIT_ALLOW_PROTOCOL"] = "fd:ftp:foo:file:ext";
    const GitStorage storage(GitSettings{.environment = environment, .first_retry_delay = 10s});

    for (const std::string url : {"fd::0", "ftp::host/x", "foo::bar", "ext::sh -c true"}) {
        const auto started = std::chrono::steady_clock::now();
        const std::string refused = failure_of([&] { storage.fetch_commit(url, std::nullopt, std::nullopt); });
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << url;
        EXPECT_NE(refused.find("not allowed"), std::string::npos) << url << ": " << refused;
    }
    EXPECT_FALSE(fs::exists(started_marker)) << "the remote helper was started";
}

TEST(GitStorage, RemoteFailuresNameTheUrlWithoutItsCredentials) {
    const ServedRepo served;
    const GitDaemon marked_only(served.repos, GitDaemon::Exports::Marked);
    // A refusal is final: a retry would wait out the long delay.
    const GitStorage patient(GitSettings{.first_retry_delay = 10s});
    const auto started = std::chrono::steady_clock::now();
    const std::string refused = failure_of([&] { patient.fetch_commit(marked_only.url("skills"), std::nullopt, std::nullopt); });
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(refused.rfind("Failed to resolve ref for " + marked_only.url("skills") + ": Git command failed: ", 0), 0u) << refused;
    EXPECT_NE(refused.find("access denied"), std::string::npos) << refused;

    int closed_port = 0;
    {
        const GitDaemon gone(served.repos);
        closed_port = gone.port();
    }
    const GitStorage storage(GitSettings{.first_retry_delay = 1ms});
    const std::string shown = "https://***@127.0.0.1:" + std::to_string(closed_port) + "/skills.git";
    const std::string unreachable = failure_of([&] {
        storage.fetch_commit("https://robot:pw-secret@127.0.0.1:" + std::to_string(closed_port) + "/skills.git", "main",
                             std::nullopt);
    });
    EXPECT_EQ(unreachable.rfind("Failed to resolve ref for " + shown + ": Git command failed: ", 0), 0u) << unreachable;
    EXPECT_EQ(unreachable.find("pw-secret"), std::string::npos) << unreachable;
}

TEST(GitStorage, CloneToTempChecksOutTheRefAndCleansUp) {
    const ServedRepo served;
    const GitDaemon daemon(served.repos);
    const std::string url = daemon.url("skills");
    const ScratchDir temp;
    const plumewise::testing::ScopedEnv tmpdir("TMPDIR", temp.path().string());
    const GitStorage storage(GitSettings{.first_retry_delay = 1ms});

    struct Case {
        std::optional<std::string> branch, tag;
        std::string content;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "on main\n"},
        {"feature", std::nullopt, "on feature\n"},
        {"main", "v1", "on main\n"},
        {std::nullopt, "light", "on main\n"},
        {std::nullopt, "v1", "on feature\n"},
    };
    for (const Case& item : cases) {
        fs::path folder;
        {
            const TempCheckout checkout = storage.clone_to_temp(url, item.branch, item.tag);
            folder = checkout.path();
            EXPECT_EQ(folder.parent_path(), temp.path());
            EXPECT_TRUE(folder.filename().string().starts_with(
                std::string(kCloneScratchPrefix) + foundation::files::ProcessOwner::self().tag() + "-"));
            EXPECT_EQ(read_file(folder / "SKILL.md"), item.content) << item.branch.value_or("-") << " " << item.tag.value_or("-");
        }
        EXPECT_FALSE(fs::exists(folder));
    }

    const std::string failed = failure_of([&] { storage.clone_to_temp(url, "nope", std::nullopt); });
    EXPECT_EQ(failed.rfind("Failed to clone repository " + url + ": Git command failed: ", 0), 0u) << failed;
    EXPECT_TRUE(fs::is_empty(temp.path())) << "a failed clone leaves no folder";
}

}  // namespace
}  // namespace plumewise::core::storage
