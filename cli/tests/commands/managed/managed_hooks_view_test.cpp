/*
 * Renders the user and system views of the managed hooks for a scratch home folder and checks
 * single lines of the text or fields of the JSON. What is installed machine-wide comes from
 * callbacks in the environment, so the cases don't depend on the machine that runs them.
 * User-level hooks and the timer are real files under the scratch home, and each view is built
 * again after a change to show that it follows the current state.
 */
#include "commands/managed/managed_hooks_view.hpp"

#include <fstream>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "plumewise/agents/sdk/hooks/managed_hooks.hpp"
#include "plumewise/agents/sdk/hooks/session_hooks.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::cli::managed {
namespace {

namespace fs = std::filesystem;
namespace hooks = agents::sdk::hooks;
namespace mm = core::managed;

// Makes the probe find an administrator-level hook for one agent, and just under that agent's own
// hook id. An empty name matches none of the named agents. The lambda keeps a string_view, so the
// name must outlive the environment; the callers pass literals.
ManagedEnvironment environment_in(const fs::path& home, std::string_view admin_agent) {
    ManagedEnvironment environment;
    environment.home = home;
    environment.program = "/opt/pw/plumewise";
    environment.session_hook_probe = {.program = environment.program,
                                      .check = [admin_agent](std::string_view agent, std::string_view id) {
                                          return agent == admin_agent && id == hooks::session_hook_id(agent);
                                      }};
    return environment;
}

// The two spaces before and the one after keep an agent's name from matching inside a longer word.
// If the line is the last one, find gives npos and substr stops at the end of the text. A missing
// agent gives an empty string.
std::string line_of(const std::string& view, std::string_view agent) {
    const std::size_t at = view.find("  " + std::string(agent) + " ");
    return at == std::string::npos ? "" : view.substr(at, view.find('\n', at) - at);
}

TEST(ManagedHooksView, AnAdministratorLevelHookWinsOverAUserLevelOne) {
    testing::ScratchDir home;
    ManagedEnvironment environment = environment_in(home.path(), "codex");
    // Taken before any install, so the administrator level here can come from the probe alone.
    // Installing the user-level codex hook below must leave this line as it is.
    EXPECT_EQ(line_of(user_hooks_view(environment, false), "codex"), "  codex    administrator-level");
    hooks::install_session_hook(home.path(), "codex",
                                hooks::session_hook_command(environment.program, "codex").hook());
    hooks::install_session_hook(home.path(), "claude",
                                hooks::session_hook_command(environment.program, "claude").hook());
    const std::string view = user_hooks_view(environment, false);
    EXPECT_EQ(line_of(view, "codex"), "  codex    administrator-level");
    EXPECT_EQ(line_of(view, "claude"), "  claude   user-level");
}

TEST(ManagedHooksView, TheTimerLineFollowsTheTimerPart) {
    testing::ScratchDir home;
    ManagedEnvironment environment = environment_in(home.path(), "");
    bool machine_wide = false;
    environment.timer = mm::ManagedTimer{.home = home.path(),
                                         .program = environment.program.string(),
                                         .user = "u",
                                         .kind = mm::TimerKind::Systemd,
                                         .run_command = {},
                                         .machine_timer_present = [&](mm::TimerKind) { return machine_wide; }};
    const auto last_line = [&] {
        const std::string view = user_hooks_view(environment, false);
        return view.substr(view.rfind('\n') + 1);
    };
    EXPECT_EQ(last_line(), "Timer: none; `plumewise managed enroll` installs it");
    fs::create_directories(home.path() / ".config/systemd/user");
    // The content is a mere "x": the view reports the timer as installed because the file is
    // there, not because of what it says. The folder has to be created first, since an ofstream
    // won't do it.
    std::ofstream(home.path() / ".config/systemd/user/plumewise-managed-apply.timer") << "x";
    EXPECT_EQ(last_line(), "Timer: systemd user timer plumewise-managed-apply.timer");
    machine_wide = true;
    EXPECT_EQ(last_line(), "Timer: machine-wide");
    // The text names one timer, with machine-wide taking precedence, while the JSON keeps both
    // facts: the user timer is installed and a machine-wide one exists.
    const auto timer = nlohmann::json::parse(user_hooks_view(environment, true))["timer"];
    EXPECT_EQ(timer, (nlohmann::json{{"name", "systemd user timer plumewise-managed-apply.timer"},
                                     {"installed", true},
                                     {"machine_wide", true}}));
}

TEST(ManagedHooksView, TheSystemViewMarksPresentEntriesAndHasNoTimerWithoutAScheduler) {
    testing::ScratchDir home;
    const ManagedEnvironment environment = environment_in(home.path(), "claude");
    const std::string view = system_hooks_view(environment, std::nullopt, false);
    // Searching backwards from position 0 can match at the start alone, so this checks that the
    // claude entry opens the view.
    EXPECT_EQ(view.rfind("claude: merge into /etc/claude-code/managed-settings.json (already present)\n", 0), 0u) << view;
    EXPECT_TRUE(view.ends_with("\n\nMachine-wide timer: none on this platform")) << view;
    // Without a scheduler the text says so in words, and the JSON holds null rather than leaving
    // the key out.
    EXPECT_TRUE(nlohmann::json::parse(system_hooks_view(environment, std::nullopt, true))["timer"].is_null());
}

}  // namespace
}  // namespace plumewise::cli::managed
