// A writable server keeps its repository clients for its whole life; what a git marketplace
// publishes after the server started must still install, without a restart.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "marketplace_repo.hpp"
#include "served_project.hpp"

namespace plumewise::e2e {
namespace {

// Each `publish N` moves the marketplace's main branch to the N-th prepared commit.
constexpr std::string_view kPublishingRequests = R"sh(
publish() { git -C "$BARE" update-ref refs/heads/main "$(sed -n "$1p" "$WORK/commits")"; }
post alpha /skills/install '{"origin":"alpha"}'
publish 2
post beta /skills/install '{"origin":"beta"}'
publish 3
post refresh /registry/refresh '{}'
cp "$INDEX" "$WORK/refreshed-index.json"
publish 4
(cd "$WORK/../project" && "$PLUMEWISE" repo refresh team >"$WORK/cli.out" 2>&1) && echo refreshed >"$WORK/cli"
post gamma /skills/install '{"origin":"gamma"}'
)sh";

// Four commits are prepared, main goes back to the first, and one server lives through the whole
// script while main moves on. Freshness is tried three ways: an install of a skill the server has
// not yet seen, a refresh asked of the server, and a refresh by a separate command-line process.
TEST(ServedMarketplaceFreshness, SkillsPublishedAfterStartInstallWithoutARestart) {
    testing::GitRepos repos;
    testing::GitRepo& market = repos.create("market");
    // Order matters, since `publish N` takes the N-th line of the commits file: `publish 2` adds
    // beta and `publish 3` adds gamma. The fourth changes only gamma's version, so a stale listing
    // would show as 1.0.0 instead of 2.0.0.
    const std::vector<std::vector<std::pair<std::string, std::string>>> publications{
        {{"alpha", "1.0.0"}},
        {{"alpha", "1.0.0"}, {"beta", "1.0.0"}},
        {{"alpha", "1.0.0"}, {"beta", "1.0.0"}, {"gamma", "1.0.0"}},
        {{"alpha", "1.0.0"}, {"beta", "1.0.0"}, {"gamma", "2.0.0"}},
    };
    std::vector<std::string> commits;
    for (const auto& skills : publications) {
        commit_marketplace(market, skills);
        commits.push_back(market.rev("main"));
    }
    // The server starts on the first publication.
    const testing::ProgramResult reset = testing::run_program(
        {.argv = {"git", "-C", market.bare_path().string(), "update-ref", "refs/heads/main", commits.front()},
         .env = repos.environment()});
    // Were main still at the last commit, the server could see every skill from the start and the
    // test would prove nothing.
    ASSERT_EQ(reset.exit_code, 0) << reset.err;

    const testing::GitDaemon daemon(repos);
    const ServedProject served(kProjectManifest + "\n" +
                               repository_entry("team", "git-marketplace", "url", daemon.url("market"), 1));
    std::string listed;
    // One hash per line, so that `sed -n 2p` yields the second commit.
    for (const std::string& commit : commits) listed += commit + "\n";
    write_text(served.work() / "commits", listed);
    const fs::path index = served.home().cache_home() / "plumewise" / "index" / "team.json";
    const testing::ProgramResult run =
        served.serve({"--enable-write"}, with_verbs(kPublishingRequests), {},
                     {{"BARE", market.bare_path().string()}, {"INDEX", index.string()}});
    // Checked before the answers are read, because a missing answer file reads as empty text and
    // status 0.
    ASSERT_NE(run.out.find("exit=0"), std::string::npos) << run.out << run.err << served.read("stderr");

    // The bodies are compared as text, so the keys stand here in the order the server writes them.
    const auto installed = [](const std::string& id, const std::string& version) {
        return envelope({{"id", id}, {"resolvedVersion", version}, {"reindexed", false}});
    };
    EXPECT_EQ(served.answer("alpha").body, installed("alpha", "1.0.0"));
    EXPECT_EQ(served.answer("beta").status, 201) << served.answer("beta").body;
    EXPECT_EQ(served.answer("beta").body, installed("beta", "1.0.0"));

    EXPECT_EQ(served.answer("refresh").status, 200);
    // The script copied the index between `publish 3` and `publish 4`, before the later command
    // could change it.
    const nlohmann::json refreshed = nlohmann::json::parse(served.read("refreshed-index.json"));
    std::vector<std::string> indexed;
    for (const nlohmann::json& entry : refreshed["entries"]) indexed.push_back(entry["skill"]);
    EXPECT_EQ(indexed, (std::vector<std::string>{"alpha", "beta", "gamma"}))
        << "the refresh rewrote the cached index\n" << served.read("stderr");

    // The word is written only when the command succeeds; after a failure the file is missing and
    // reads as empty.
    ASSERT_EQ(served.read("cli"), "refreshed\n") << served.read("cli.out");
    EXPECT_EQ(served.answer("gamma").body, installed("gamma", "2.0.0"))
        << "the version published after the server listed 1.0.0";
    EXPECT_TRUE(fs::exists(served.project() / "skills" / "gamma" / "SKILL.md"));
}

}  // namespace
}  // namespace plumewise::e2e
