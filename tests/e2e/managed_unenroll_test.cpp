// `managed unenroll` as a user types it, after a file-source enrolment: what it takes back,
// what it keeps, and a timer run by a stand-in systemctl that logs its arguments.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "managed_commands.hpp"
#include "plumewise/testing/forked_child.hpp"
#include "plumewise/testing/tree_snapshot.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ProgramResult;

class ManagedUnenrollTest : public ManagedCommandTest {
protected:
    void enroll() const {
        file_source();
        publish();
        const ProgramResult enrolled = run({"enroll"});
        ASSERT_EQ(enrolled.exit_code, 0) << enrolled.err;
    }
};

TEST_F(ManagedUnenrollTest, TakesBackWhatItPlacedAndKeepsTheQuarantine) {
    enroll();
    write_tree(data() / "quarantine" / "20260101T000000Z-0" / "content", skill_files("earlier"));
    const auto quarantine = testing::tree_snapshot(data() / "quarantine");
    ASSERT_NE(testing::read_file(home_.home() / ".claude" / "settings.json").find("plumewise-managed-claude"),
              std::string::npos);

    const ProgramResult first = run({"unenroll"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(first.out, "Unenrolled this user.\n  removed     " + (skills() / "skill-a").string() + "\n  removed     " +
                             user_settings().string() + "\n  removed     the claude session hook\n");
    EXPECT_FALSE(fs::exists(managed()));
    EXPECT_FALSE(fs::exists(user_settings()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(skills() / "skill-a")));
    EXPECT_EQ(testing::read_file(home_.home() / ".claude" / "settings.json").find("plumewise-managed-claude"),
              std::string::npos);
    EXPECT_EQ(testing::tree_snapshot(data() / "quarantine"), quarantine);

    const ProgramResult second = run({"unenroll"});
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(second.out, "Unenrolled this user.\n");
    const ProgramResult third = run({"unenroll", "--json"});
    ASSERT_EQ(third.exit_code, 0) << third.err;
    EXPECT_EQ(json::parse(third.out), json::parse(R"({"quarantined": [], "removed": [], "removed_hooks": [],
                                                     "removed_settings": null, "removed_timer": false, "warnings": []})"));
}

TEST_F(ManagedUnenrollTest, QuarantinesAnEditedSkill) {
    enroll();
    std::ofstream(skills() / "skill-a" / "SKILL.md", std::ios::app) << "my edit\n";
    const ProgramResult result = run({"unenroll"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::regex quarantined("  quarantined " + (skills() / "skill-a").string() + " -> (" + data().string() +
                                 "/quarantine/[^\n]*-0/content)\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(result.out, match, quarantined)) << result.out;
    EXPECT_NE(testing::read_file(fs::path(match[1].str()) / "SKILL.md").find("my edit"), std::string::npos);
}

TEST_F(ManagedUnenrollTest, ANeverEnrolledUserLosesOnlyTheSettingsFile) {
    configure("https://127.0.0.1:9/state.dsse");
    const ProgramResult result = run({"unenroll"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "Unenrolled this user.\n  removed     " + user_settings().string() + "\n");
    EXPECT_FALSE(fs::exists(user_settings()));
}

TEST_F(ManagedUnenrollTest, AHookThatCantBeRemovedIsAWarning) {
    write_tree(home_.home() / ".cursor", {{"hooks.json", "{not json"}});
    const ProgramResult result = run({"unenroll"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string warning = "Unenrolled this user.\n  warning     can't remove the cursor session hook: settings file is "
                                "not valid JSON, refusing to modify " +
                                (home_.home() / ".cursor" / "hooks.json").string();
    EXPECT_TRUE(result.out.starts_with(warning)) << result.out;
    EXPECT_EQ(testing::read_file(home_.home() / ".cursor" / "hooks.json"), "{not json");
}

TEST_F(ManagedUnenrollTest, RefusesAndChangesNothing) {
    enroll();
    const auto whole_home = [this] { return testing::tree_snapshot(home_.home()); };
    {
        const testing::LockHeldByChild lock(managed() / "lock");
        ASSERT_TRUE(lock.held());
        const auto before = whole_home();
        const ProgramResult busy = run({"unenroll"});
        EXPECT_EQ(busy.exit_code, 2);
        EXPECT_EQ(busy.err, "Error: Configuration error: an apply is running; try again when it finishes\n");
        EXPECT_EQ(whole_home(), before);
    }

    // A damaged or hand-edited ownership.json: nothing is deleted, least of all outside the agent folders.
    const fs::path ownership = managed() / "ownership.json";
    json entries = json::parse(testing::read_file(ownership));
    write_tree(home_.home() / "relative" / "x", skill_files("x"));
    const json skill_a_entry = entries["entries"][0];
    const struct {
        std::string name;
        std::string text;
        std::string error;
    } cases[] = {
        {"not JSON", "{", "Error: Validation error: " + ownership.string() + " is damaged: "},
        {"the id ..",
         json{{"entries", {{{"target", skills().string()}, {"id", ".."}, {"digest", skill_a_entry["digest"]}, {"mode", "copy"}},
                           skill_a_entry}}}
             .dump(),
         "Error: Validation error: ownership.json names an unsafe skill folder: " + skills().string() + "/..\n"},
        {"a relative target",
         json{{"entries", {{{"target", "relative"}, {"id", "x"}, {"digest", skill_a_entry["digest"]}, {"mode", "copy"}},
                           skill_a_entry}}}
             .dump(),
         "Error: Validation error: ownership.json names an unsafe skill folder: relative/x\n"},
    };
    for (const auto& c : cases) {
        std::ofstream(ownership, std::ios::binary) << c.text;
        const auto before = whole_home();
        const ProgramResult refused = run({"unenroll"});
        EXPECT_EQ(refused.exit_code, 2) << c.name;
        EXPECT_TRUE(refused.err.starts_with(c.error)) << c.name << ": " << refused.err;
        EXPECT_EQ(whole_home(), before) << c.name;
    }
}

// A systemctl first on PATH that logs its arguments, one run a line, and succeeds.
class ManagedTimerTest : public ManagedUnenrollTest {
protected:
    ManagedTimerTest() {
        write_tree(bin(), {{"systemctl", "#!/bin/sh\necho \"$*\" >> '" + log().string() + "'\n"}});
        fs::permissions(bin() / "systemctl", fs::perms::owner_all);
    }
    fs::path bin() const { return home_.home() / "bin"; }
    fs::path log() const { return home_.home() / "systemctl.log"; }
    fs::path units() const { return home_.config_home() / "systemd" / "user"; }
    testing::Environment timer(const std::string& setting) const {
        return {{"PLUMEWISE_MANAGED_TIMER", setting}, {"PATH", bin().string() + ":" + home_.environment().at("PATH")}};
    }
    std::vector<std::string> logged() const { return fs::exists(log()) ? lines_of(testing::read_file(log())) : std::vector<std::string>{}; }
};

TEST_F(ManagedTimerTest, TheTimerInstalledAtEnrolmentAppliesAndIsRemovedAtUnenrolment) {
    file_source();
    publish();
    const ProgramResult enrolled = run({"enroll"}, timer("on"));
    ASSERT_EQ(enrolled.exit_code, 0) << enrolled.err;
    EXPECT_NE(enrolled.out.find("\n  timer    systemd user timer plumewise-managed-apply.timer"), std::string::npos)
        << enrolled.out;
    EXPECT_EQ(logged(), (std::vector<std::string>{"--user daemon-reload", "--user enable --now plumewise-managed-apply.timer"}));

    // What the timer would start: the service's command line, run as written.
    const std::string unit = testing::read_file(units() / "plumewise-managed-apply.service");
    std::smatch exec;
    ASSERT_TRUE(std::regex_search(unit, exec, std::regex("\nExecStart=\"([^\"]+)\" managed apply\n"))) << unit;
    fs::remove(managed() / "last-apply.json");
    const ProgramResult started = testing::run_program(
        {.argv = {exec[1].str(), "managed", "apply"}, .env = environment(timer("on")), .cwd = home_.home()});
    EXPECT_EQ(started.exit_code, 0) << started.err;
    EXPECT_TRUE(json::parse(testing::read_file(managed() / "last-apply.json"))["completed"]);

    // With the timer off it is neither looked at nor removed.
    const ProgramResult off = run({"unenroll"});
    ASSERT_EQ(off.exit_code, 0) << off.err;
    EXPECT_EQ(off.out.find("the timer"), std::string::npos) << off.out;
    EXPECT_TRUE(fs::exists(units() / "plumewise-managed-apply.timer"));
    EXPECT_EQ(logged().size(), 2u);

    const ProgramResult on = run({"unenroll"}, timer("on"));
    ASSERT_EQ(on.exit_code, 0) << on.err;
    EXPECT_EQ(on.out, "Unenrolled this user.\n  removed     the timer\n");
    EXPECT_EQ(logged(), (std::vector<std::string>{"--user daemon-reload", "--user enable --now plumewise-managed-apply.timer",
                                                  "--user disable --now plumewise-managed-apply.timer",
                                                  "--user daemon-reload"}));
    EXPECT_FALSE(fs::exists(units() / "plumewise-managed-apply.timer"));
    EXPECT_FALSE(fs::exists(units() / "plumewise-managed-apply.service"));
}

TEST_F(ManagedTimerTest, ATimerUnitThatCantBeRemovedIsAWarning) {
    write_tree(units() / "plumewise-managed-apply.timer", {{"inside", "x"}});
    const ProgramResult result = run({"unenroll"}, timer("on"));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string warning = "Unenrolled this user.\n  warning     can't remove the timer: can't remove " +
                                (units() / "plumewise-managed-apply.timer").string() + ": ";
    EXPECT_TRUE(result.out.starts_with(warning)) << result.out;
    EXPECT_EQ(result.out.find("removed     the timer"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace plumewise::e2e
