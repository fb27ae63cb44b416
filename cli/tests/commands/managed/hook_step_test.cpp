/*
 * Runs the managed session hook step against real agent settings files in a scratch home. A test
 * prepares settings or plants hooks, calls run with the targeted agents, then checks both the
 * returned outcome and what is on disk. The step installs hooks for targeted agents it supports,
 * removes this program's hooks elsewhere, and turns an unreadable settings file into a warning.
 */
#include "plumewise/core/managed/hook_and_timer_step.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plumewise/agents/sdk/hooks/managed_hooks.hpp"
#include "plumewise/agents/sdk/hooks/session_hooks.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::cli::managed {
namespace {

namespace fs = std::filesystem;
namespace hooks = agents::sdk::hooks;
namespace mm = core::managed;
using Texts = std::vector<std::string>;

const fs::path kProgram = "/opt/pw/plumewise";

// The hook step with the real hook table and settings files, in a scratch home.
class HookStep : public ::testing::Test {
protected:
    // Applies the step once with a single skills folder whose keys are the targeted agents. The
    // admin argument names the agent for which the probe reports an administrator's hook; the
    // empty default matches none of the agents used here.
    mm::ApplyOutcome run(const Texts& targeted, std::string_view admin = "") const {
        mm::ApplyInput input;
        input.home = home_.path();
        input.session_hook_probe = {.program = kProgram, .check = [admin](std::string_view agent, std::string_view) {
                                        return agent == admin;
                                    }};
        input.session_hooks = hooks::managed_session_hook_services();
        mm::ApplyOutcome outcome = mm::new_apply_outcome();
        mm::apply_session_hooks(input, {{.folder = home_.path() / ".agents/skills", .keys = targeted}}, outcome);
        return outcome;
    }

    // Looks the hook up by its id, so a different hook in the same settings file does not count.
    bool has_hook(std::string_view agent) const {
        return hooks::session_hook_present_at_user_level(home_.path(), agent, hooks::session_hook_id(agent));
    }

    // Installs a hook directly, without the step, as if an earlier run had left it behind.
    void plant(std::string_view agent) const {
        hooks::install_session_hook(home_.path(), agent, hooks::session_hook_command(kProgram, agent).hook());
    }

    fs::path file(const std::string& relative) const { return home_.path() / relative; }

    testing::ScratchDir home_;
};

// The first run must merge into the existing file, so the theme set beforehand has to survive.
TEST_F(HookStep, InstallsClaudesHookOnceAndKeepsOtherSettings) {
    fs::create_directories(file(".claude"));
    std::ofstream(file(".claude/settings.json")) << R"({"theme": "dark"})";
    const mm::ApplyOutcome first = run({"claude"});
    EXPECT_EQ(first.hooks, Texts{"claude"});
    EXPECT_EQ(first.hook_approvals, Texts{"claude: The agent may ask you to review the new hook in its hooks menu "
                                          "(/hooks) before it takes effect."});
    const auto settings = nlohmann::json::parse(testing::read_file(file(".claude/settings.json")));
    EXPECT_EQ(settings["theme"], "dark");
    const std::string command = settings["hooks"]["SessionStart"][0]["hooks"][0]["command"];
    EXPECT_TRUE(command.ends_with(" managed apply --hook plumewise-managed-claude")) << command;

    const mm::ApplyOutcome second = run({"claude"});
    EXPECT_EQ(second.hooks, Texts{"claude"});
    // The agent is still listed under hooks on the second run, but the approval notice is not
    // repeated because the hook was already in place.
    EXPECT_TRUE(second.hook_approvals.empty());
}

TEST_F(HookStep, RemovesHooksOfAgentsItDoesNotInstallFor) {
    plant("claude");
    plant("codex");
    // gemini is never given a managed hook, but one of this program's is still taken away.
    hooks::install_session_hook(home_.path(), "gemini", hooks::session_hook_command(kProgram, "gemini").hook());
    ASSERT_TRUE(has_hook("gemini") && has_hook("codex") && has_hook("claude"));
    // Three reasons for removal meet in one run: claude is not targeted, gemini is targeted but
    // unsupported, and codex is already covered by the administrator.
    const mm::ApplyOutcome outcome = run({"gemini", "codex"}, "codex");
    // The codex hook counts as present although its user-level copy is removed, since the
    // administrator's hook does the work.
    EXPECT_EQ(outcome.hooks, Texts{"codex"});
    EXPECT_TRUE(outcome.warnings.empty()) << outcome.warnings.front();
    EXPECT_FALSE(has_hook("claude")) << "claude is not targeted";
    EXPECT_FALSE(has_hook("gemini"));
    EXPECT_FALSE(has_hook("codex")) << "the administrator's hook stands in";
}

// One broken file must not stop the others: cursor is left out of the hooks and gets the only
// warning, while pi, listed after it, is still installed. The broken text stays byte for byte, so
// the user can repair it.
TEST_F(HookStep, AnInvalidSettingsFileIsAWarningAndLeftAlone) {
    fs::create_directories(file(".cursor"));
    std::ofstream(file(".cursor/hooks.json")) << "{not json";
    const mm::ApplyOutcome outcome = run({"claude", "codex", "cursor", "pi"});
    EXPECT_EQ(outcome.hooks, (Texts{"claude", "codex", "pi"}));
    ASSERT_EQ(outcome.warnings.size(), 1u);
    EXPECT_EQ(outcome.warnings[0].rfind("can't register the cursor session hook: settings file is not valid JSON", 0), 0u)
        << outcome.warnings[0];
    EXPECT_EQ(testing::read_file(file(".cursor/hooks.json")), "{not json");
    EXPECT_TRUE(has_hook("pi"));
}

}  // namespace
}  // namespace plumewise::cli::managed
