/*
 * Checks the temporary codex home used during a run: it is seeded with the user's login, and a
 * login that changed there is copied back before the folder is removed. The fixture places a
 * pretend user home in a scratch directory and records the messages, so the tests can compare
 * files, permissions and notices. A test usually prepares a home, plays the part of codex by
 * writing its auth.json, then restores. The last test puts the same steps behind a cell shared by
 * threads.
 */
#include "plumewise/agents/evals/codex_home/scratch_codex_home.hpp"

#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "plumewise/testing/recorded_voice.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::evals::codex_home {
namespace {

namespace fs = std::filesystem;
using plumewise::testing::read_file;

// Keeps just the permission bits, so they can be compared with `fs::perms` values directly.
fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

class ScratchCodexHomeTest : public ::testing::Test {
protected:
    // Both variables point into the scratch directory, so the real login of whoever runs the tests
    // is not touched.
    foundation::platform::EnvironmentSnapshot environment() const {
        return {.variables = {{"HOME", home_.path().string()}, {"CODEX_HOME", (home_.path() / "codex").string()}}};
    }
    // The user's own login. The path is fixed, but the file exists only once a test has written
    // it.
    fs::path source() const { return home_.path() / "codex/auth.json"; }

    // Reports a failed preparation with the recorded messages and then returns an empty home, so
    // the caller gets a value either way.
    ScratchCodexHome prepared() {
        std::optional<ScratchCodexHome> home = prepare_scratch_codex_home(environment(), messages_);
        if (!home) ADD_FAILURE() << messages_.str();
        return home.value_or(ScratchCodexHome{});
    }

    plumewise::testing::ScratchDir home_;
    plumewise::testing::RecordedVoice messages_;
};

TEST_F(ScratchCodexHomeTest, TheCodexHomeVariableWinsAndWithoutAnyThereIsNone) {
    EXPECT_EQ(codex_home_folder(environment()), home_.path() / "codex");
    // HOME comes before USERPROFILE, and either one gets `.codex` appended, whereas CODEX_HOME is
    // used as it stands.
    EXPECT_EQ(codex_home_folder({.variables = {{"HOME", "/h"}, {"USERPROFILE", "/u"}}}), fs::path("/h/.codex"));
    EXPECT_EQ(codex_home_folder({.variables = {{"USERPROFILE", "/u"}}}), fs::path("/u/.codex"));
    // Having no home to copy from is not a failure, so nothing is said about it.
    EXPECT_EQ(prepare_scratch_codex_home({}, messages_), std::nullopt);
    EXPECT_EQ(messages_.str(), "");
}

// Deleting a left-over home must not lose a login. It may go when it has no auth.json or when its
// content equals the user's; if the two differ, or there is nothing to compare with, the answer is
// no.
TEST_F(ScratchCodexHomeTest, ALeftHomeMayGoOnlyWhenItHoldsNoLoginButTheUsers) {
    const fs::path left = home_.path() / "left";
    fs::create_directories(left);
    EXPECT_TRUE(holds_no_other_login(left, environment()));
    home_.write("left/auth.json", "token");
    EXPECT_FALSE(holds_no_other_login(left, environment())) << "the user has no login";
    home_.write("codex/auth.json", "token");
    EXPECT_TRUE(holds_no_other_login(left, environment()));
    home_.write("codex/auth.json", "older token");
    EXPECT_FALSE(holds_no_other_login(left, environment()));
    EXPECT_FALSE(holds_no_other_login(left, {})) << "no codex home to compare with";
}

TEST_F(ScratchCodexHomeTest, AChangedLoginIsCopiedBackPrivately) {
    home_.write("codex/auth.json", "old token");
    fs::permissions(source(), fs::perms::owner_read | fs::perms::owner_write);
    const ScratchCodexHome home = prepared();
    EXPECT_EQ(home.source_auth, source());
    // The copy holds a credential, so the folder is open to its owner alone and the file inside
    // can be read and written by the owner alone.
    EXPECT_EQ(mode_of(home.folder), fs::perms::owner_all);
    EXPECT_EQ(read_file(home.folder / "auth.json"), "old token");
    EXPECT_EQ(mode_of(home.folder / "auth.json"), fs::perms::owner_read | fs::perms::owner_write);

    std::ofstream(home.folder / "auth.json", std::ios::trunc) << "new token";  // codex rotated its token
    // The restore does both steps: it writes the changed login back, then removes the scratch
    // folder. The original keeps its private mode after being replaced.
    restore_codex_auth(home, messages_);
    EXPECT_EQ(read_file(source()), "new token");
    EXPECT_EQ(mode_of(source()), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(messages_.str(),
              "notice: codex rotated its auth token during this eval run; the refreshed auth.json was copied back to " +
                  source().string() + " so the real credential is not orphaned\n");
    EXPECT_FALSE(fs::exists(home.folder));
    EXPECT_EQ(fs::directory_iterator(home_.path() / "codex")->path().filename(), "auth.json") << "no temporary file left";
}

TEST_F(ScratchCodexHomeTest, AnUnchangedLoginStaysAndANewOneIsWrittenBack) {
    home_.write("codex/auth.json", "token");
    // The login still equals what was seeded, so the restore leaves the user's file alone, says
    // nothing and just removes the folder.
    const ScratchCodexHome unchanged = prepared();
    restore_codex_auth(unchanged, messages_);
    EXPECT_EQ(messages_.str(), "");
    EXPECT_FALSE(fs::exists(unchanged.folder));

    // With the source gone, the next home starts empty and `seeded` holds no value, so a login
    // that appears later counts as new.
    fs::remove(source());
    const ScratchCodexHome empty = prepared();
    EXPECT_EQ(empty.seeded, std::nullopt);
    EXPECT_TRUE(fs::is_empty(empty.folder));
    std::ofstream(empty.folder / "auth.json") << "first login";
    restore_codex_auth(empty, messages_);
    EXPECT_EQ(read_file(source()), "first login");
    // The stream made the file with default permissions; the written-back login is private all the
    // same.
    EXPECT_EQ(mode_of(source()), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(messages_.str().starts_with("notice: ")) << messages_.str();
}

TEST_F(ScratchCodexHomeTest, AWriteBackThatFailsIsAWarning) {
    fs::create_directories(home_.path() / "codex");
    // The home is prepared before the folder below takes the name auth.json, so the failure arises
    // in the write-back and not in the seeding.
    const ScratchCodexHome home = prepared();
    std::ofstream(home.folder / "auth.json") << "login";
    fs::create_directory(source());  // nothing can be renamed over a folder
    restore_codex_auth(home, messages_);
    EXPECT_TRUE(messages_.str().starts_with("warning: codex auth.json changed during this eval run but writing it back to " +
                                            source().string() + " FAILED ("))
        << messages_.str();
    EXPECT_TRUE(messages_.str().ends_with(
        "); your codex login may be invalidated \u2014 re-run `codex login` if codex stops authenticating\n"));
    // The folder is removed even though the write-back failed; the warning is what tells the user
    // to log in again.
    EXPECT_FALSE(fs::exists(home.folder));
}

TEST_F(ScratchCodexHomeTest, TheCellMakesOneHomeForAllAndReleasesItOnce) {
    home_.write("codex/auth.json", "token");
    fs::path folder;
    {
        // The inner block ends the cell's life, so the check after it sees what the destructor
        // did.
        ScratchCodexHomeCell cell(environment(), messages_);
        std::vector<std::thread> trials;
        std::mutex seen_mutex;
        std::set<fs::path> seen;
        for (int i = 0; i < 8; ++i) {
            trials.emplace_back([&] {
                // Called before the lock is taken, so the eight threads can really meet inside the
                // cell. The mutex protects just the set of seen folders.
                const std::optional<ScratchCodexHome>& home = cell.get();
                const std::lock_guard lock(seen_mutex);
                seen.insert(home ? home->folder : fs::path());
            });
        }
        for (std::thread& trial : trials) trial.join();
        // One entry means that every thread got the same folder; a second home, or an empty path
        // from a failed one, would add another.
        ASSERT_EQ(seen.size(), 1u);
        folder = *seen.begin();
        EXPECT_EQ(mode_of(folder), fs::perms::owner_all);
        std::ofstream(folder / "auth.json", std::ios::trunc) << "rotated";
    }  // destroyed without release(), as on an error path
    EXPECT_FALSE(fs::exists(folder));
    // The destructor restored the login as well as removing the folder, so a rotated token
    // survives an early exit.
    EXPECT_EQ(read_file(source()), "rotated");

    ScratchCodexHomeCell unused(environment(), messages_);
    // Released before its first use: the later call must not create a folder that nobody would
    // clean up.
    unused.release();
    EXPECT_EQ(unused.get(), std::nullopt) << "a released cell makes no home";
}

}  // namespace
}  // namespace plumewise::agents::evals::codex_home
