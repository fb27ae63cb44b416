/*
 * Checks when show_update_notice writes its line to standard error, which advice the line gives,
 * and how the cached release check is read, aged and renewed. Tests set the public fields of
 * FakeServices and write a cache file, then run the notice against a pseudo-terminal and compare
 * the text. The lookup counter tells a notice that was suppressed early from one that asked for a
 * release and got none. The last test handles the cache functions directly, without terminal or
 * services.
 */
#include "app/update_notice.hpp"

#include <fcntl.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "plumewise/testing/scratch_dir.hpp"
#include "stderr_redirect.hpp"
#include "update_notice_line.hpp"

namespace plumewise::framework::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using plumewise::testing::read_file;
using plumewise::testing::ScratchDir;

// Same unit as checked_at in the cache: whole seconds since the epoch.
std::uint64_t now_seconds() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

/// The outside world as a test sets it up; counts release lookups.
class FakeServices final : public self_install::SelfInstallServices {
public:
    self_install::SelfInstallContext context{.app_name = "demo"};
    // False makes install_context return nothing, as if the installation could not be determined.
    bool locatable = true;
    self_install::InstallStateLookup state;
    std::optional<std::string> release;
    std::chrono::milliseconds lookup_delay{0};
    // Mutable because the lookup method is const, and atomic because a lookup may still be running
    // on another thread after the notice has given up waiting.
    mutable std::atomic<int> lookups{0};

    std::optional<self_install::SelfInstallContext> install_context(std::string_view, std::string_view) const override {
        if (!locatable) return std::nullopt;
        return context;
    }
    self_install::InstallStateLookup load_install_state(const self_install::SelfInstallContext&) const override { return state; }
    std::optional<std::string> fetch_latest_version(const self_install::SelfInstallSettings&, std::string_view,
                                                    const self_install::SelfInstallContext&,
                                                    std::chrono::milliseconds time_limit) const override {
        // Pins the time limit the notice passes on. Being an EXPECT, it lets the lookup continue
        // after a mismatch.
        EXPECT_EQ(time_limit, 1500ms);
        ++lookups;
        std::this_thread::sleep_for(lookup_delay);
        return release;
    }
};

class UpdateNotice : public ::testing::Test {
protected:
    // The body runs after the members are initialised, so base and services are ready although
    // they are declared further down.
    UpdateNotice() {
        services->state = {.outcome = self_install::InstallStateLookup::Outcome::SelfManaged, .cache_base_dir = base.path()};
    }

    // Here self_command is the start of the advice, which becomes "demo cli self update". The
    // excluded paths leave out the program name, unlike the argument lists the tests pass.
    UpdateNoticeContext context(std::string version = "1.0.0") const {
        return {.app_name = "demo",
                .version = std::move(version),
                .self_command = {"demo", "cli", "self"},
                .excluded_paths = {{"cli", "self"}, {"cli", "completion"}, {"cli", "completions"}, {"mcp", "serve"}},
                .settings = {},
                .services = services};
    }

    fs::path cache_file() const { return base.path() / "demo" / "update-check.json"; }
    // latest_json is pasted in as raw JSON, so a string brings its own quotes; that lets a test
    // write null as well.
    void write_cache(std::uint64_t checked_at, const char* latest_json) const {
        base.write("demo/update-check.json",
                   "{\"checked_at\":" + std::to_string(checked_at) + ",\"latest\":" + latest_json + "}");
    }

    /// What the notice wrote with standard error on a terminal.
    std::string notice_on_terminal(const std::vector<std::string>& args, const UpdateNoticeContext& notice) const {
        Pty pty;
        StderrRedirect redirect(pty.terminal());
        show_update_notice(notice, args);
        // Restoring standard error before reading keeps later messages, such as test failures, out
        // of the terminal.
        redirect.release();
        return pty.read_available();
    }
    std::string notice_on_terminal(const std::vector<std::string>& args = {"demo", "hello"}) const {
        return notice_on_terminal(args, context());
    }

    ScratchDir base;
    std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
};

using fixtures::kDemoUpdateNotice;

TEST_F(UpdateNotice, FreshCacheWithNewerReleaseGivesTheNoticeLine) {
    // The stamp is 86394 seconds old, five short of 86399, the last age that counts as fresh.
    // Those five seconds are slack for a slow machine.
    write_cache(now_seconds() - 86399 + 5, "\"2.0.0\"");
    EXPECT_EQ(notice_on_terminal(), kDemoUpdateNotice);
    EXPECT_EQ(services->lookups, 0);
}

// No cache is written and no release is set, so an empty terminal alone would prove little. A
// notice that got past its gates would look a release up and store the result, hence the checks of
// the counter and the cache file after the loop.
TEST_F(UpdateNotice, GatesEndTheNoticeWithoutLookingReleasesUp) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::map<std::string, std::string> variables;
    };
    // The opt-out variable is the upper-cased application name plus "_NO_UPDATE_CHECK". The
    // completion row puts --verbose in front of the command, so flags must be passed over when the
    // path is matched.
    const Case cases[] = {
        {"CI set", {"demo", "hello"}, {{"CI", "1"}}},
        {"opted out", {"demo", "hello"}, {{"DEMO_NO_UPDATE_CHECK", "1"}}},
        {"self command", {"demo", "cli", "self", "status"}, {}},
        {"completion", {"demo", "--verbose", "cli", "completion", "bash"}, {}},
        {"completion alias", {"demo", "cli", "completions", "bash"}, {}},
        {"mcp serve", {"demo", "mcp", "serve", "--transport", "stdio"}, {}},
    };
    for (const Case& c : cases) {
        // Replaces the whole map, so CI from the first row does not silence the rows after it.
        services->context.environment.variables = c.variables;
        EXPECT_EQ(notice_on_terminal(c.args), "") << c.what;
    }
    EXPECT_EQ(services->lookups, 0);
    EXPECT_FALSE(fs::exists(cache_file()));
}

TEST_F(UpdateNotice, EmptyVariablesCountAsUnsetAndOtherCommandsGetTheNotice) {
    write_cache(now_seconds(), "\"2.0.0\"");
    services->context.environment.variables = {{"CI", ""}, {"DEMO_NO_UPDATE_CHECK", ""}};
    EXPECT_EQ(notice_on_terminal({"demo", "mcp", "list"}), kDemoUpdateNotice);
    // Exclusion compares whole words: "selfish" begins with "self" but is another command.
    EXPECT_EQ(notice_on_terminal({"demo", "cli", "selfish"}), kDemoUpdateNotice);
}

TEST_F(UpdateNotice, NoNoticeWhenStandardErrorIsNotATerminal) {
    // Stamped 0, the cache is long stale. A lookup count of zero therefore shows that the terminal
    // check comes before any refresh.
    write_cache(0, "\"2.0.0\"");
    const ScratchDir dir;
    const fs::path log = dir.path() / "stderr.txt";
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    {
        // The inner block ends the redirect before the descriptor is closed and the file is read.
        StderrRedirect redirect(fd);
        show_update_notice(context(), {"demo", "hello"});
    }
    ::close(fd);
    EXPECT_EQ(read_file(log), "");
    EXPECT_EQ(services->lookups, 0);
}

// Changes one state step by step under a cache that offers 2.0.0. An empty result thus comes from
// the missing advice, cache directory or location, not from the version comparison.
TEST_F(UpdateNotice, AdviceComesFromTheReceiptOrThePackageManager) {
    write_cache(now_seconds(), "\"2.0.0\"");
    services->state.outcome = self_install::InstallStateLookup::Outcome::PackageManaged;
    EXPECT_EQ(notice_on_terminal(), "");
    services->state.upgrade_command = "brew upgrade demo";
    EXPECT_EQ(notice_on_terminal(), "demo 2.0.0 is available (you have 1.0.0); run `brew upgrade demo`\n");
    // The upgrade command from the step before is still set; an Unknown outcome stays silent all
    // the same.
    services->state.outcome = self_install::InstallStateLookup::Outcome::Unknown;
    EXPECT_EQ(notice_on_terminal(), "");
    services->state = {.outcome = self_install::InstallStateLookup::Outcome::SelfManaged, .cache_base_dir = std::nullopt};
    EXPECT_EQ(notice_on_terminal(), "");
    // Puts the directory back, so that the last check depends on locatable alone.
    services->state.cache_base_dir = base.path();
    services->locatable = false;
    EXPECT_EQ(notice_on_terminal(), "");
}

TEST_F(UpdateNotice, AHomebrewInstallIsAdvisedBrewsUpgrade) {
    const self_install::SelfInstallContext brewed{.app_name = "plumewise",
                                                  .current_exe = "/home/linuxbrew/.linuxbrew/bin/plumewise",
                                                  .local_data_dir = base.path()};
    // Calls the real implementation in the base class instead of the fake, so the Homebrew path of
    // the executable has to be recognised by production code.
    const self_install::InstallStateLookup lookup = self_install::SelfInstallServices().load_install_state(brewed);
    EXPECT_EQ(lookup.outcome, self_install::InstallStateLookup::Outcome::PackageManaged);
    EXPECT_EQ(lookup.upgrade_command, "brew upgrade plumewise");
    EXPECT_EQ(lookup.cache_base_dir, base.path());
    services->state = lookup;
    write_cache(now_seconds(), "\"2.0.0\"");
    // The name in front comes from the notice context and the advice from the lookup, which is why
    // "demo" and "plumewise" appear in one line.
    EXPECT_EQ(notice_on_terminal(), "demo 2.0.0 is available (you have 1.0.0); run `brew upgrade plumewise`\n");
}

TEST_F(UpdateNotice, ComparesSemanticVersions) {
    struct Case {
        const char* running;
        const char* cached;
        const char* notice;
    };
    // A leading "v" is accepted and dropped from the text. Parts compare as numbers, so 1.10.0 is
    // above 1.2.0, and a pre-release ranks below its release: 1.0.0-rc.1 is offered 1.0.0. A
    // version that can't be parsed, on either side, gives no notice.
    const Case cases[] = {
        {"v1.0.0", "\"1.0.1\"", "demo 1.0.1 is available (you have 1.0.0); run `demo cli self update`\n"},
        {"1.0.0-rc.1", "\"1.0.0\"", "demo 1.0.0 is available (you have 1.0.0-rc.1); run `demo cli self update`\n"},
        {"1.0.0", "\"1.0.0\"", ""},
        {"1.2.0", "\"1.10.0-beta\"", "demo 1.10.0-beta is available (you have 1.2.0); run `demo cli self update`\n"},
        {"2.0.0", "\"1.9.9\"", ""},
        {"1.0.0", "null", ""},
        {"1.0.0", "\"not a version\"", ""},
        {"unknown", "\"2.0.0\"", ""},
    };
    for (const Case& c : cases) {
        write_cache(now_seconds(), c.cached);
        EXPECT_EQ(notice_on_terminal({"demo", "hello"}, context(c.running)), c.notice) << c.running << " " << c.cached;
    }
    // A fresh cache with null or unreadable text as its latest version is still an answer and does
    // not start a lookup.
    EXPECT_EQ(services->lookups, 0);
}

TEST_F(UpdateNotice, StaleOrUnreadableCacheIsRefreshedByALookup) {
    services->release = "3.0.0";
    const std::uint64_t now = now_seconds();
    // Exactly 86400 seconds old, a minute in the future, a string instead of a number, and a
    // negative number. The cached 2.0.0 is discarded with the bad stamp, so the notice has to name
    // 3.0.0.
    const std::string stale[] = {std::to_string(now - 86400), std::to_string(now + 60), "\"5\"", "-1"};
    for (const std::string& checked_at : stale) {
        base.write("demo/update-check.json", "{\"checked_at\":" + checked_at + ",\"latest\":\"2.0.0\"}");
        EXPECT_EQ(notice_on_terminal(), "demo 3.0.0 is available (you have 1.0.0); run `demo cli self update`\n");
        const auto cache = parse_check_cache(read_file(cache_file()));
        ASSERT_TRUE(cache) << read_file(cache_file());
        EXPECT_EQ(cache->latest, "3.0.0");
        EXPECT_GE(cache->checked_at, now);
    }
    // One lookup for each of the four stamps: the rewritten cache must not cause another.
    EXPECT_EQ(services->lookups, 4);
    // Removes the directory too, so the notice has to create it before it can write the cache.
    fs::remove_all(base.path() / "demo");
    EXPECT_EQ(notice_on_terminal(), "demo 3.0.0 is available (you have 1.0.0); run `demo cli self update`\n");
    EXPECT_EQ(read_file(cache_file()).substr(0, 14), "{\"checked_at\":");
}

TEST_F(UpdateNotice, SlowLookupIsAbandonedAtTheDeadlineAndRemembered) {
    services->release = "3.0.0";
    // Far past the 1.5 s deadline, so that a loaded machine cannot blur waiting and abandoning.
    services->lookup_delay = 60s;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(notice_on_terminal(), "");
    // Half a minute lies far from both the 1.5 second limit and the 60 second lookup, so passing
    // means the wait was cut short.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    const auto cache = parse_check_cache(read_file(cache_file()));
    ASSERT_TRUE(cache);
    // The abandoned lookup is stored as a check without a result. While that entry is fresh, later
    // runs don't wait for the deadline again.
    EXPECT_EQ(cache->latest, std::nullopt);
}

TEST(CheckCache, ReadsWritesAndAgesTheCacheDocument) {
    EXPECT_EQ(render_check_cache({.checked_at = 42, .latest = "1.2.3"}), R"({"checked_at":42,"latest":"1.2.3"})");
    EXPECT_EQ(render_check_cache({.checked_at = 42, .latest = std::nullopt}), R"({"checked_at":42,"latest":null})");

    // An absent "latest" reads the same as null, but checked_at is required.
    const auto missing_latest = parse_check_cache(R"({"checked_at":7})");
    ASSERT_TRUE(missing_latest);
    EXPECT_EQ(missing_latest->checked_at, 7u);
    EXPECT_EQ(missing_latest->latest, std::nullopt);
    // One bad field rejects the whole document: a number as "latest" loses a valid checked_at as
    // well. Fractions, negative stamps, an array and cut-off JSON are refused too.
    for (const char* text : {"", "[]", R"({"latest":"1.0.0"})", R"({"checked_at":1.5})", R"({"checked_at":-3})",
                             R"({"checked_at":1,"latest":2})", "{\"checked_at\":1"}) {
        EXPECT_FALSE(parse_check_cache(text)) << text;
    }

    // Ages from 0 to 86399 seconds are fresh and 86400 is not. At 999 the clock stands before the
    // stamp; the values are unsigned, so a plain subtraction would wrap, and this case has to
    // count as stale.
    const CheckCache cache{.checked_at = 1000, .latest = std::nullopt};
    EXPECT_TRUE(check_cache_is_fresh(cache, 1000));
    EXPECT_TRUE(check_cache_is_fresh(cache, 1000 + 86399));
    EXPECT_FALSE(check_cache_is_fresh(cache, 1000 + 86400));
    EXPECT_FALSE(check_cache_is_fresh(cache, 999));
}

}  // namespace
}  // namespace plumewise::framework::app
