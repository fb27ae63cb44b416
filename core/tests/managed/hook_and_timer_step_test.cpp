/*
 * Checks the two steps of a managed run that touch the user's session: registering hooks with
 * agents and installing a systemd user timer. The hook step runs against a fake table of four
 * agents that logs its calls, and the timer step against a shell script that stands in for
 * systemctl. Both steps report through an ApplyOutcome, where a failed hook or systemctl call
 * becomes a warning instead of an exception.
 */
#include "plumewise/core/managed/hook_and_timer_step.hpp"

#include <fstream>
#include <map>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::managed {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

// A hook table in the real one's shape: gemini can't take a managed hook, pi has no notice.
struct FakeHooks {
    std::map<std::string, std::string> failing;  ///< key → the error its install or removal throws
    std::set<std::string> unchanged;              ///< keys whose hook is already in place
    // Holds attempts in call order, including those that then throw.
    Texts calls;

    // The callbacks capture this, so the FakeHooks must outlive the returned services and must not
    // be moved or copied in their place.
    SessionHookServices services() {
        SessionHookServices services;
        // This order is the order in which the step visits the agents, and so the order of the
        // calls and warnings the cases expect.
        for (const std::string key : {"claude", "gemini", "codex", "pi"}) {
            services.agents.push_back({.key = key,
                                       .hook_id = "plumewise-managed-" + key,
                                       .installable = key != "gemini",
                                       .approval_notice = key == "pi" ? std::nullopt
                                                                      : std::optional<std::string>("review " + key)});
        }
        services.install = [this](const fs::path& home, std::string_view key, const fs::path& program) {
            EXPECT_EQ(home, fs::path("/home/u"));
            EXPECT_EQ(program, fs::path("/opt/pw"));
            // Logged before the failure check, so a failing install still shows up in the expected
            // calls.
            calls.push_back("install " + std::string(key));
            fail_if_asked(key);
            // True means that the hook was changed. An unchanged hook returns false, which is what
            // keeps its approval notice out of the outcome.
            return !unchanged.contains(std::string(key));
        };
        services.remove = [this](const fs::path&, std::string_view key) {
            calls.push_back("remove " + std::string(key));
            fail_if_asked(key);
            return true;
        };
        return services;
    }

    void fail_if_asked(std::string_view key) const {
        if (const auto found = failing.find(std::string(key)); found != failing.end()) {
            throw std::runtime_error(found->second);
        }
    }
};

// All keys share one folder, so a case with claude and pi is a single target read by two agents,
// and the step has to look at the keys rather than count folders.
std::vector<AgentTarget> targets_of(const Texts& keys) {
    return {{.folder = "/home/u/.agents/skills", .keys = keys}};
}

// Each agent gets exactly one call. It is an install when the agent is targeted, can take a hook
// and has no administrator-level one; otherwise it is a remove. With codex reported by the probe,
// for example, even a targeted codex gets "remove codex", yet it is still listed as having a hook.
TEST(ApplySessionHooks, InstallsForTargetsAndRemovesEverywhereElse) {
    struct Case {
        std::string name;
        Texts targeted;
        std::string admin;  ///< the agent whose administrator-level hook the probe reports
        FakeHooks hooks;
        // An empty warnings list stands for the one warning that was there before the step.
        Texts calls, listed, approvals, warnings;
    };
    const std::vector<Case> cases = {
        {"claude targeted",
         {"claude"}, "", {},
         {"install claude", "remove gemini", "remove codex", "remove pi"},
         {"claude"}, {"claude: review claude"}, {}},
        {"an unchanged hook asks for no approval; a row without a notice neither",
         {"claude", "pi"}, "", {.failing = {}, .unchanged = {"claude"}, .calls = {}},
         {"install claude", "remove gemini", "remove codex", "install pi"},
         {"claude", "pi"}, {}, {}},
        {"gemini targeted gets no hook",
         {"gemini"}, "", {},
         {"remove claude", "remove gemini", "remove codex", "remove pi"},
         {}, {}, {}},
        {"an administrator-level hook is listed and the user-level one removed",
         {"codex"}, "codex", {},
         {"remove claude", "remove gemini", "remove codex", "remove pi"},
         {"codex"}, {}, {}},
        {"failures become warnings in agent order after the loop",
         {"claude", "codex"}, "", {.failing = {{"codex", "bad file"}, {"gemini", "no access"}}, .unchanged = {}, .calls = {}},
         {"install claude", "remove gemini", "install codex", "remove pi"},
         {"claude"}, {"claude: review claude"},
         {"earlier", "can't remove the gemini session hook: no access", "can't register the codex session hook: bad file"}},
    };
    // Copied because services() and the log need a hooks object that can change, while the table
    // is const.
    for (Case c : cases) {
        ApplyInput input;
        input.home = "/home/u";
        // The probe answers yes only when both the agent and its hook id match. An empty admin
        // matches no agent, so those cases have no administrator-level hook.
        input.session_hook_probe = {.program = "/opt/pw", .check = [&](std::string_view agent, std::string_view id) {
                                        return agent == c.admin && id == "plumewise-managed-" + c.admin;
                                    }};
        input.session_hooks = c.hooks.services();
        ApplyOutcome outcome = new_apply_outcome();
        // A warning from an earlier step must survive, so the step has to append to the list and
        // not replace it.
        outcome.warnings = {"earlier"};
        apply_session_hooks(input, targets_of(c.targeted), outcome);
        EXPECT_EQ(c.hooks.calls, c.calls) << c.name;
        EXPECT_EQ(outcome.hooks, c.listed) << c.name;
        EXPECT_EQ(outcome.hook_approvals, c.approvals) << c.name;
        if (c.warnings.empty()) c.warnings = {"earlier"};
        EXPECT_EQ(outcome.warnings, c.warnings) << c.name;
    }
}

// The services are present and claude is targeted, so only the missing probe can be what stops the
// step. Removals are skipped as well as installs.
TEST(ApplySessionHooks, WithoutAProbeNothingIsTouched) {
    FakeHooks hooks;
    ApplyInput input;
    input.session_hooks = hooks.services();
    ApplyOutcome outcome = new_apply_outcome();
    apply_session_hooks(input, targets_of({"claude"}), outcome);
    EXPECT_TRUE(hooks.calls.empty());
    EXPECT_EQ(outcome, new_apply_outcome());
}

// A stand-in systemctl that logs its arguments and exits with the code in a file next to it.
class FakeSystemctl {
public:
    // The script reads its exit code from the file at each call, so exit_with() also works after
    // construction. Arguments are appended one call to a line, which lets the log show order and
    // count.
    FakeSystemctl() {
        std::ofstream(program_) << "#!/bin/sh\necho \"$@\" >> \"" << log_.string() << "\"\nexit $(cat \""
                                << code_.string() << "\")\n";
        // Running the script directly needs the execute bit, which a newly written file lacks.
        fs::permissions(program_, fs::perms::owner_all);
        exit_with(0);
    }
    void exit_with(int code) const { std::ofstream(code_) << code; }
    // No log file means the script was never called, which the cases write as an empty string.
    std::string log() const { return fs::exists(log_) ? testing::read_file(log_) : ""; }
    // Swaps only the program name and keeps the other arguments, so the real run_system_command
    // starts a real process and its exit code is handled as in use. The path is captured by value,
    // but the script itself lives only as long as this object's scratch folder.
    TimerCommandRunner runner() const {
        return [program = program_.string()](std::vector<std::string> args) {
            args.front() = program;
            return run_system_command(args);
        };
    }

private:
    // Must stay the first member: the paths below are initialised from it, and members are
    // initialised in the order of declaration.
    testing::ScratchDir dir_;
    fs::path program_ = dir_.path() / "systemctl";
    fs::path log_ = dir_.path() / "log";
    fs::path code_ = dir_.path() / "code";
};

// The timer is installed when either the input asks to enrol or the run has just enrolled, and no
// machine-wide timer is present. In the other cases neither systemctl nor the unit folder is
// touched.
TEST(ApplyUserTimer, InstallsOnlyOnEnrolmentAndWithoutAMachineWideTimer) {
    struct Case {
        std::string name;
        bool enroll, enrolled_now, machine_wide;
        int exit_code;
        std::string log;
        std::optional<std::string> timer;
        Texts warnings;
    };
    // The units are reloaded before the timer is enabled, since systemd has to know a new unit
    // first. When the reload fails the second call is never made, so the failing case logs one
    // line and reports no timer.
    const std::string commands = "--user daemon-reload\n--user enable --now plumewise-managed-apply.timer\n";
    const std::string described = "systemd user timer plumewise-managed-apply.timer";
    const std::vector<Case> cases = {
        {"an enrol run installs it", true, false, false, 0, commands, described, {}},
        {"so does a run that enrolled now", false, true, false, 0, commands, described, {}},
        {"a plain run touches nothing", false, false, false, 0, "", std::nullopt, {}},
        {"a machine-wide timer stands in", true, false, true, 0, "", std::nullopt, {}},
        {"a failing systemctl is a warning", true, false, false, 1, "--user daemon-reload\n", std::nullopt,
         {"can't install the timer: `systemctl --user daemon-reload` failed: exited with exit code: 1"}},
    };
    for (const Case& c : cases) {
        const testing::ScratchHome home;
        const FakeSystemctl systemctl;
        systemctl.exit_with(c.exit_code);
        ApplyInput input;
        input.enroll = c.enroll;
        input.timer = ManagedTimer{.home = home.home(),
                                   .program = "/opt/pw/plumewise",
                                   .user = "u",
                                   .kind = TimerKind::Systemd,
                                   .run_command = systemctl.runner(),
                                   .machine_timer_present = [&](TimerKind) { return c.machine_wide; }};
        ApplyOutcome outcome = new_apply_outcome();
        outcome.enrolled_now = c.enrolled_now;
        apply_user_timer(input, outcome);
        EXPECT_EQ(systemctl.log(), c.log) << c.name;
        EXPECT_EQ(outcome.timer, c.timer) << c.name;
        EXPECT_EQ(outcome.warnings, c.warnings) << c.name;
        // Both unit files are written before the first systemctl call and stay there when it
        // fails, so a log with any call in it means that the files exist. In the failing case they
        // are present although no timer is reported.
        const bool written = c.log.empty() == false;
        EXPECT_EQ(fs::exists(home.config_home() / "systemd/user/plumewise-managed-apply.timer"), written) << c.name;
        EXPECT_EQ(fs::exists(home.config_home() / "systemd/user/plumewise-managed-apply.service"), written) << c.name;
    }
}

TEST(ApplyUserTimer, NoTimerPartNoStep) {
    ApplyInput input;
    // Enrolling is switched on so that the missing timer part is the only reason left for doing
    // nothing.
    input.enroll = true;
    ApplyOutcome outcome = new_apply_outcome();
    apply_user_timer(input, outcome);
    EXPECT_EQ(outcome, new_apply_outcome());
}

}  // namespace
}  // namespace plumewise::core::managed
