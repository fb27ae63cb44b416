/*
 * Exercises unenroll_managed_user on a scratch home, in two tests after run_managed_apply has
 * really deployed skills there, and checks what is deleted, what is set aside and what only
 * becomes a warning. The order in those tests matters: publish a state, enroll, edit a deployed
 * file, then unenroll, because the edit is what separates removal from quarantine. Session hooks
 * and timer commands are replaced by callbacks, while the files are real. Refusals arrive as a
 * ServiceError, and the rest of the trouble is collected in the result's warnings.
 */
#include "plumewise/core/managed/managed_unenroll.hpp"

#include <gtest/gtest.h>

#include "apply_fixture.hpp"
#include "plumewise/core/managed/managed_apply_run.hpp"
#include "plumewise/core/managed/managed_store.hpp"
#include "plumewise/testing/forked_child.hpp"

namespace plumewise::core::managed {
namespace {

namespace fs = std::filesystem;
using test::ApplyFixture;
using test::skill_files;
using nlohmann::json;

class ManagedUnenroll : public ::testing::Test {
protected:
    // Builds the input anew on each call from the fixture's paths, so a test can change its own
    // copy, such as setting required_by_system or adding a timer, without touching the next call.
    UnenrollInput input() const {
        UnenrollInput input{.data_dir = fixture_.data(), .now = fixture_.input().now, .home = fixture_.home()};
        input.user_settings_path = fixture_.scratch().path() / "config" / "managed.toml";
        for (const std::string key : {"claude", "codex", "cursor", "gemini", "pi"}) {
            input.session_hooks.agents.push_back({.key = key, .hook_id = "plumewise-managed-" + key});
        }
        // Covers the three ways a hook removal can end: true for claude lands in removed_hooks, an
        // exception for codex becomes a warning, and false for the other keys is reported nowhere.
        // As codex fails on each run, a result built from this input holds one warning before a
        // test adds its own trouble.
        input.session_hooks.remove = [](const fs::path&, std::string_view key) {
            if (key == "codex") throw std::runtime_error("config.toml isn't valid TOML");
            return key == "claude";
        };
        return input;
    }
    // Turns the outcome into text, so a call that wrongly succeeds shows up as "(unenrolled)" in
    // the comparison. Exceptions other than ServiceError pass through and fail the test.
    std::string refusal(const UnenrollInput& input) const {
        try {
            unenroll_managed_user(input);
        } catch (const ServiceError& error) {
            return error.what();
        }
        return "(unenrolled)";
    }

    ApplyFixture fixture_;
};

TEST_F(ManagedUnenroll, RemovesWhatIsUnchangedAndQuarantinesTheRest) {
    const json skill = fixture_.artifact("skill-a", skill_files("skill-a"));
    const json other = fixture_.artifact("skill-b", skill_files("skill-b"));
    fixture_.publish(fixture_.payload({{"skills", {skill, other}}}));
    ApplyInput enrolling = fixture_.run_input();
    enrolling.enroll = true;
    ASSERT_TRUE(run_managed_apply(enrolling, false));
    // The folder is a link, so this append changes the file inside the store entry itself. Only
    // skill-b then differs from its recorded digest.
    std::ofstream(fixture_.claude_skills() / "skill-b" / "SKILL.md", std::ios::app) << "edited\n";
    fixture_.scratch().write("config/managed.toml", "source = \"x\"\n");
    // An item from before this run. It has to outlive the unenrollment, which deletes the managed
    // folder but not the quarantine beside it.
    const fs::path earlier_item = fixture_.data() / "quarantine" / "earlier";
    fs::create_directories(earlier_item);

    const UnenrollResult result = unenroll_managed_user(input());
    EXPECT_EQ(result.removed, std::vector<fs::path>{fixture_.claude_skills() / "skill-a"});
    ASSERT_EQ(result.quarantined.size(), 1u);
    EXPECT_NE(testing::read_file(result.quarantined[0].content_path / "SKILL.md").find("edited"), std::string::npos)
        << "a link's content is copied out before the store goes";
    EXPECT_EQ(result.removed_settings, input().user_settings_path);
    EXPECT_EQ(result.removed_hooks, std::vector<std::string>{"claude"});
    EXPECT_EQ(result.warnings, std::vector<std::string>{"can't remove the codex session hook: config.toml isn't valid TOML"});
    EXPECT_FALSE(fs::exists(managed_folder(fixture_.data())));
    EXPECT_TRUE(fs::exists(earlier_item));
    EXPECT_TRUE(fs::is_empty(fixture_.claude_skills()));

    // Unenrolling twice is harmless to the caller: with nothing left to find, the second call
    // returns empty lists instead of throwing.
    const UnenrollResult again = unenroll_managed_user(input());
    EXPECT_TRUE(again.removed.empty() && again.quarantined.empty() && !again.removed_settings);
}

TEST_F(ManagedUnenroll, AnEditedCopyIsQuarantinedWithItsEdit) {
    fixture_.publish(fixture_.payload({{"skills", {fixture_.artifact("skill-a", skill_files("skill-a"))}}}));
    ApplyInput enrolling = fixture_.run_input();
    enrolling.enroll = true;
    // Refusing the directory link makes the apply fall back to a real copy, so the edit below
    // lands in the agent's folder and not in the store.
    enrolling.make_dir_link = [](const fs::path&, const fs::path&) {
        return std::make_error_code(std::errc::operation_not_permitted);
    };
    ASSERT_TRUE(run_managed_apply(enrolling, false));
    const fs::path folder = fixture_.claude_skills() / "skill-a";
    ASSERT_FALSE(fs::is_symlink(folder)) << "deployed as a copy";
    std::ofstream(folder / "SKILL.md", std::ios::app) << "edited\n";

    // With the only skill edited, nothing qualifies for plain removal. The folder moves away
    // whole, and former_path keeps the place it came from.
    const UnenrollResult result = unenroll_managed_user(input());
    EXPECT_TRUE(result.removed.empty());
    ASSERT_EQ(result.quarantined.size(), 1u);
    EXPECT_EQ(result.quarantined[0].former_path, folder);
    EXPECT_NE(testing::read_file(result.quarantined[0].content_path / "SKILL.md").find("edited"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(ManagedUnenroll, RefusesWhileRequiredOrWhileAnApplyRuns) {
    UnenrollInput required = input();
    // This refusal needs no enrollment on disk, as none has been created yet in this test.
    required.required_by_system = true;
    EXPECT_EQ(refusal(required), "Configuration error: this machine's managed settings require managed state, so this "
                                 "user can't unenroll; ask whoever manages this machine");

    fs::create_directories(managed_folder(fixture_.data()));
    serialize_enrollment(enrollment_json_path(fixture_.data()), {.source = "s", .machine_id = "m"});
    // Another process holds the apply lock until the end of the scope, as a running apply would.
    // The enrollment file checked at the end shows that the refusal comes before anything is
    // deleted.
    const testing::LockHeldByChild lock(apply_lock_path(fixture_.data()));
    ASSERT_TRUE(lock.held());
    EXPECT_EQ(refusal(input()), "Configuration error: an apply is running; try again when it finishes");
    EXPECT_TRUE(fs::exists(enrollment_json_path(fixture_.data())));
}

TEST_F(ManagedUnenroll, TheTimerIsRemovedWhenItWasThere) {
    UnenrollInput with_timer = input();
    std::vector<std::vector<std::string>> commands;
    with_timer.timer = ManagedTimer{.home = fixture_.home(),
                                    .program = "/opt/plumewise",
                                    .user = "u",
                                    .kind = TimerKind::Systemd,
                                    .run_command = [&](const std::vector<std::string>& args) -> std::optional<std::string> {
                                        // Records the command instead of running it. Returning no
                                        // text counts as success, so the removal can go through
                                        // without touching the machine's own timers.
                                        commands.push_back(args);
                                        return std::nullopt;
                                    }};
    EXPECT_FALSE(unenroll_managed_user(with_timer).removed_timer) << "nothing was installed";
    // The same plan function names the files to delete, so the test needs no unit paths of its
    // own. Creating just the first of them is enough for the timer to count as installed.
    const TimerPlan plan = user_timer_removal_plan(TimerKind::Systemd, fixture_.home(), "u");
    ASSERT_FALSE(plan.remove.empty());
    fs::create_directories(plan.remove.front().parent_path());
    std::ofstream(plan.remove.front()) << "[Unit]\n";
    EXPECT_TRUE(unenroll_managed_user(with_timer).removed_timer);
    EXPECT_FALSE(commands.empty());

    // A unit path that can't be removed (a folder holding a file) fails the plan.
    fixture_.write_tree(plan.remove.front() / "inside", {{"x", "x"}});
    const UnenrollResult failed = unenroll_managed_user(with_timer);
    // The first warning is the codex hook from input(), the second comes from the timer. A failed
    // timer removal therefore doesn't stop the unenrollment, it only leaves removed_timer false.
    ASSERT_EQ(failed.warnings.size(), 2u);
    EXPECT_TRUE(failed.warnings[1].starts_with("can't remove the timer: can't remove ")) << failed.warnings[1];
    EXPECT_FALSE(failed.removed_timer);
}

}  // namespace
}  // namespace plumewise::core::managed
