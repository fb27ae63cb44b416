/*
 * Runs the installed program in a pseudo-terminal against a loopback release host and checks when
 * a newer release is announced, when the host is asked and what the cache file then holds. A
 * typical test sets what the host announces, runs `cli spec` through spec_on_terminal, then looks
 * at the end of the screen, the host's request count and the JSON at cache(). Both the cache file
 * and the request count carry over between runs of one test, so the order of runs within a test
 * matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "installed_product.hpp"
#include "plumewise/testing/pty_run.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::Not;
using ::testing::HasSubstr;

std::uint64_t seconds_now() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// The installed product run by a person at a terminal, its releases on the loopback host.
class UpdateNoticeTest : public InstalledProductTest {
protected:
    // Either variable alone keeps the notice away, as the last test shows, so both go before a run
    // can count as one by a person. Erasing an absent key does nothing.
    UpdateNoticeTest() {
        terminal_ = env_;
        terminal_.erase("CI");
        terminal_.erase("PLUMEWISE_NO_UPDATE_CHECK");
    }

    std::string spec_on_terminal(const testing::Environment& env) const {
        const testing::PtyResult result = testing::run_in_pty(
            {.argv = {binary().string(), "cli", "spec", "--output", (home_.home() / "spec.json").string()},
             .env = env,
             .cwd = home_.home()});
        // EXPECT rather than ASSERT, since gtest's fatal assertions need a function that returns
        // void; a failed run still hands back its screen.
        EXPECT_EQ(result.exit_code, 0) << result.screen;
        return result.screen;
    }
    std::string spec_on_terminal() const { return spec_on_terminal(terminal_); }
    // The line ends in \r\n because a terminal by default turns the program's \n into that pair.
    std::string notice(const std::string& latest) const {
        return "plumewise " + latest + " is available (you have " + version_ + "); run `plumewise cli self update`\r\n";
    }

    fs::path cache() const { return home_.data_home() / "plumewise/update-check.json"; }
    nlohmann::json cache_json() const { return nlohmann::json::parse(testing::read_file(cache())); }
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next run reads it. The folder must exist already; an ofstream creates none.
    void write_cache(std::uint64_t checked_at) const {
        std::ofstream(cache()) << R"({"checked_at":)" << checked_at << R"(,"latest":"99.0.0"})";
    }
    void announce_json(const nlohmann::json& manifest) const {
        std::ofstream(host_.root() / "latest.json") << manifest.dump();
    }

    testing::Environment terminal_;
};

TEST_F(UpdateNoticeTest, ANewerReleaseIsShownAfterTheCommandAndCachedForADay) {
    announce("99.0.0");
    EXPECT_THAT(spec_on_terminal(), EndsWith(notice("99.0.0")));
    EXPECT_TRUE(fs::exists(home_.home() / "spec.json"));
    EXPECT_EQ(host_.requests_for("/latest.json"), 1u);
    const std::string text = testing::read_file(cache());
    // The time of the lookup can't be known beforehand, so it is read back from the file;
    // everything else is pinned exactly, including key order and the absence of spaces.
    EXPECT_EQ(text, R"({"checked_at":)" + std::to_string(cache_json()["checked_at"].get<std::uint64_t>()) +
                        R"(,"latest":"99.0.0"})");

    // With the host gone, the second notice can only come from the cache.
    host_.stop();
    EXPECT_THAT(spec_on_terminal(), EndsWith(notice("99.0.0")));
}

TEST_F(UpdateNoticeTest, TheLatestChannelIncludesPreReleases) {
    set_channel("latest");
    // The two fields differ so that a notice built from `version` would fail the test.
    announce_json({{"version", "1.0.0"}, {"latest", "99.0.0-rc.1"}});
    EXPECT_THAT(spec_on_terminal(), EndsWith(notice("99.0.0-rc.1")));
}

TEST_F(UpdateNoticeTest, AnUnreachableOrStalledHostShowsNothingAndIsNotAskedAgainForADay) {
    testing::Environment closed = terminal_;
    closed["PLUMEWISE_INSTALLER_BASE_URL"] = "https://127.0.0.1:" + std::to_string(free_port());
    EXPECT_THAT(spec_on_terminal(closed), Not(HasSubstr("is available")));
    // A failed lookup is recorded too, with a null `latest`.
    EXPECT_TRUE(cache_json()["latest"].is_null());
    // Left in place, this fresh record would keep the next run from asking the stalled host, and
    // the final count would be 0 instead of 1.
    fs::remove(cache());

    announce("99.0.0");
    host_.stall("/latest.json");
    // The host answers only when it stops, after this run: the run gave up on its own.
    EXPECT_THAT(spec_on_terminal(), Not(HasSubstr("is available")));
    EXPECT_TRUE(cache_json()["latest"].is_null());
    // The null record now counts as a recent answer: no notice, and the count stays at 1.
    EXPECT_THAT(spec_on_terminal(), Not(HasSubstr("is available")));
    EXPECT_EQ(host_.requests_for("/latest.json"), 1u);
}

TEST_F(UpdateNoticeTest, ACacheIsUsedForLessThanADayAndNotFromTheFuture) {
    // The host says 98.0.0 and the written cache 99.0.0, so the version in the notice tells which
    // of the two was used.
    announce("98.0.0");
    const std::uint64_t now = seconds_now();
    struct Case {
        std::uint64_t checked_at;
        std::string latest;
        std::size_t requests;
    };
    // The first record is 86339 seconds old, a minute short of a day, and is used. At exactly
    // 86400 seconds it is stale, and one dated a minute ahead is refused as well. The request
    // counts are running totals over the three cases.
    const std::vector<Case> cases = {
        {now - 86399 + 60, "99.0.0", 0},  // a minute of slack for the run itself
        {now - 86400, "98.0.0", 1},
        {now + 60, "98.0.0", 2},
    };
    for (const Case& c : cases) {
        // Written anew for each case, because a lookup in the case before has replaced the file.
        write_cache(c.checked_at);
        EXPECT_THAT(spec_on_terminal(), EndsWith(notice(c.latest))) << c.checked_at;
        EXPECT_EQ(host_.requests_for("/latest.json"), c.requests) << c.checked_at;
    }
}

TEST_F(UpdateNoticeTest, NoLookupOutsideATerminalOrAfterAFailedOrExemptCommand) {
    announce("99.0.0");
    // Copies terminal_ for each case, so one case's variable doesn't reach the next.
    const auto with = [&](const std::string& name, const std::string& value) {
        testing::Environment env = terminal_;
        env[name] = value;
        return env;
    };
    const fs::path spec = home_.home() / "spec.json";
    struct Case {
        std::string what;
        testing::Environment env;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"CI", with("CI", "1"), {"cli", "spec", "--output", spec.string()}},
        {"opted out", with("PLUMEWISE_NO_UPDATE_CHECK", "1"), {"cli", "spec", "--output", spec.string()}},
        {"failed", terminal_, {"cli", "spec", "--format", "nope"}},
        {"exempt", terminal_, {"cli", "self", "status"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = c.args;
        argv.insert(argv.begin(), binary().string());
        const testing::PtyResult result = testing::run_in_pty({.argv = argv, .env = c.env, .cwd = home_.home()});
        EXPECT_THAT(result.screen, Not(HasSubstr("is available"))) << c.what;
    }
    // Same environment and command as a run that would show the notice; only the terminal is
    // missing.
    const auto redirected = testing::run_program(
        {.argv = {binary().string(), "cli", "spec", "--output", spec.string()}, .env = terminal_, .cwd = home_.home()});
    EXPECT_EQ(redirected.exit_code, 0) << redirected.err;
    EXPECT_EQ(redirected.err, "");
    // Checked once after all five runs: no cache existed at the start, so a lookup by a single one
    // of them would show here.
    EXPECT_EQ(host_.requests_for("/latest.json"), 0u);
    EXPECT_FALSE(fs::exists(cache()));
}

}  // namespace
}  // namespace plumewise::e2e
