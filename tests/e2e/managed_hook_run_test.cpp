// `managed apply --hook <id>` as an agent starts it at the start of a session, and `--timer` as
// the timer starts it (its wait skipped): the notice printed, and the apply that goes on in the
// background after the hook has returned.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "managed_commands.hpp"
#include "plumewise/core/managed/managed_apply_run.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ProgramResult;

const std::string kNoState =
    "Plumewise: no managed skills have been applied for this user yet. Run `plumewise managed status`.";
const std::string kExpired =
    "Plumewise: the managed state has expired, so managed skills aren't updated. Run `plumewise managed status`.";
const std::string kSignIn = "Plumewise: sign-in needed to update managed skills. Run `plumewise managed apply` in a terminal.";

class ManagedHookRunTest : public ManagedCommandTest {
protected:
    ProgramResult hook(const std::string& id) const { return run({"apply", "--hook", id}); }
    fs::path last_apply() const { return managed() / "last-apply.json"; }

    /// True once an apply started in the background has written its last-apply.json (which a file
    /// source never makes ask for sign-in) and let go of the apply lock, within a minute (a loaded
    /// machine runs the sanitizer build slowly; a finished apply ends the wait at once).
    bool background_apply_finishes() const {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const auto written = [this] {
            return fs::exists(last_apply()) && !json::parse(testing::read_file(last_apply()))["sign_in_needed"].get<bool>();
        };
        while (std::chrono::steady_clock::now() < give_up) {
            if (written() && core::managed::open_apply_lock(data())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};

TEST_F(ManagedHookRunTest, OneNoticeShapedForTheAgentAndAlwaysSuccess) {
    for (const std::string id : {"plumewise-managed-", "someone-else"}) {
        const ProgramResult result = hook(id);
        EXPECT_EQ(result.exit_code, 0) << id;
        EXPECT_EQ(result.out, "") << id;
    }
    configure("https://127.0.0.1:9/state.dsse");
    const ProgramResult not_enrolled = hook("plumewise-managed-claude");
    EXPECT_EQ(not_enrolled.exit_code, 0);
    EXPECT_EQ(not_enrolled.out, "") << "not enrolled";
    EXPECT_FALSE(fs::exists(managed())) << "no apply was started";

    ASSERT_EQ(run({"enroll"}).exit_code, 2);
    const struct {
        std::string id;
        std::string out;
    } cases[] = {
        {"plumewise-managed-claude", json({{"systemMessage", kNoState}}).dump() + "\n"},
        {"plumewise-managed-cursor", json({{"additional_context", kNoState}}).dump() + "\n"},
        {"plumewise-managed-pi", kNoState + "\n"},
        {"plumewise-managed-", ""},
        {"some-other-hook", ""},
    };
    for (const auto& c : cases) {
        const ProgramResult result = hook(c.id);
        EXPECT_EQ(result.exit_code, 0) << c.id;
        EXPECT_EQ(result.out, c.out) << c.id;
    }
}

TEST_F(ManagedHookRunTest, AnExpiredStateOrASignInNeededIsTheNotice) {
    file_source();
    publish({{"expires_at", "2026-01-02T00:00:00Z"}});
    ASSERT_EQ(run({"enroll"}).exit_code, 0);
    fs::remove(last_apply());
    const ProgramResult expired = hook("plumewise-managed-claude");
    EXPECT_EQ(expired.exit_code, 0);
    EXPECT_EQ(expired.out, json({{"systemMessage", kExpired}}).dump() + "\n");
    ASSERT_TRUE(background_apply_finishes());

    json outcome = json::parse(testing::read_file(last_apply()));
    outcome["sign_in_needed"] = true;
    std::ofstream(last_apply()) << outcome.dump();
    const ProgramResult sign_in = hook("plumewise-managed-pi");
    EXPECT_EQ(sign_in.exit_code, 0);
    EXPECT_EQ(sign_in.out, kSignIn + "\n");
    ASSERT_TRUE(background_apply_finishes());

    // A damaged record only silences the notice.
    for (const fs::path& record : {last_apply(), managed() / "enrollment.json"}) {
        std::ofstream(record) << "{";
        const ProgramResult result = hook("plumewise-managed-claude");
        EXPECT_EQ(result.exit_code, 0) << record;
        EXPECT_EQ(result.out, "") << record;
    }
}

TEST_F(ManagedHookRunTest, AnEnrolledUserGetsNoNoticeAndAnApplyInTheBackground) {
    file_source();
    publish();
    ASSERT_EQ(run({"enroll"}).exit_code, 0);
    for (const std::string id : {"plumewise-managed-claude", "plumewise-managed-nope"}) {
        fs::remove(last_apply());
        const ProgramResult result = hook(id);
        EXPECT_EQ(result.exit_code, 0) << id;
        EXPECT_EQ(result.out, "") << id;
        EXPECT_EQ(result.err, "") << id;
        ASSERT_TRUE(background_apply_finishes()) << id;
        EXPECT_TRUE(json::parse(testing::read_file(last_apply()))["completed"]) << id;
    }
}

TEST_F(ManagedHookRunTest, TheTimersRunAppliesLikeAPlainOne) {
    file_source();
    publish();
    ASSERT_EQ(run({"enroll"}).exit_code, 0);
    const ProgramResult plain = run({"apply"});
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    const ProgramResult timed = run({"apply", "--timer"}, {{"PLUMEWISE_TEST_NO_TIMER_WAIT", "1"}});
    EXPECT_EQ(timed.exit_code, 0) << timed.err;
    EXPECT_EQ(timed.out, plain.out);
}

}  // namespace
}  // namespace plumewise::e2e
