/*
 * Follows a managed session hook from its command line to the agent's settings.
 * session_hook_command builds the id, the quoted command and the argument list; one test runs such
 * a command through a real shell, another installs it into a scratch home and looks for it again,
 * and the last renders the text for an administrator's file. The presence checks depend on order,
 * as each agent is looked up before and after its installation.
 */
#include "plumewise/agents/sdk/hooks/managed_hooks.hpp"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "../caught_error.hpp"
#include "plumewise/agents/sdk/hooks/session_hook_error.hpp"
#include "plumewise/agents/sdk/hooks/session_hooks.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::sdk::hooks {
namespace {

namespace fs = std::filesystem;
using foundation::platform::Platform;
using testing::ScratchDir;

TEST(ManagedHooks, InstallableAgentsAndIds) {
    // gemini has a hook row but is not in this list, so a row alone does not make an agent
    // installable.
    EXPECT_EQ(installable_hook_agents(), (std::vector<std::string_view>{"claude", "codex", "cursor", "pi"}));
    EXPECT_EQ(session_hook_id("codex"), "plumewise-managed-codex");
}

TEST(ManagedHooks, CommandLinesAreQuotedForTheShellThatRunsThem) {
    struct Case {
        std::string program;
        Platform platform;
        std::string first_word;
    };
    // Inside POSIX single quotes nothing is expanded, but a single quote can't stand there: for
    // it's the quotes are closed, an escaped quote is added and they are opened again, giving
    // 'it'\''s'. Paths without special characters stay bare, and Windows uses double quotes.
    const std::vector<Case> cases = {
        {"/opt/pw/plumewise", Platform::Linux, "/opt/pw/plumewise"},
        {"/opt/my tools/plumewise", Platform::Linux, "'/opt/my tools/plumewise'"},
        {"/opt/a $b/plumewise", Platform::MacOs, "'/opt/a $b/plumewise'"},
        {"/opt/it's/p`x`", Platform::Linux, "'/opt/it'\\''s/p`x`'"},
        {"/opt/*?/p\\q", Platform::Linux, "'/opt/*?/p\\q'"},
        {"C:\\Program Files\\pw\\plumewise.exe", Platform::Windows, "\"C:\\Program Files\\pw\\plumewise.exe\""},
        {"C:\\pw\\plumewise.exe", Platform::Windows, "C:\\pw\\plumewise.exe"},
    };
    for (const Case& c : cases) {
        const SessionHookCommand hook = session_hook_command(c.program, "claude", c.platform);
        EXPECT_EQ(hook.command, c.first_word + " managed apply --hook plumewise-managed-claude") << c.program;
        // The argument list holds the program unquoted, since quoting is only for a shell.
        EXPECT_EQ(hook.argv, (std::vector<std::string>{c.program, "managed", "apply", "--hook", hook.id}));
        EXPECT_TRUE(contains_whole_word(hook.command, hook.id));
    }
    EXPECT_EQ(posix_shell_argument(""), "''");
}

TEST(ManagedHooks, AQuotedCommandRunsItsProgramThroughTheShell) {
    ScratchDir scratch;
    // The space, the dollar sign and the quotes in the name would each break an unquoted command.
    const fs::path folder = scratch.path() / "a $b 'c'";
    fs::create_directories(folder);
    const fs::path program = folder / "stand-in";
    // The script writes its arguments to a file beside itself. The stream is a temporary, so the
    // file is closed at the end of this statement, before it is made executable and run.
    std::ofstream(program) << "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/ran\"\n";
    fs::permissions(program, fs::perms::owner_all);
    const SessionHookCommand hook = session_hook_command(program, "pi", Platform::Linux);
    ASSERT_EQ(std::system(hook.command.c_str()), 0);
    EXPECT_EQ(testing::read_file(folder / "ran"), "managed apply --hook plumewise-managed-pi\n");
}

TEST(ManagedHooks, UserLevelPresenceReadsTheAgentsOwnFile) {
    ScratchDir home;
    for (const std::string_view agent : installable_hook_agents()) {
        const SessionHookCommand hook = session_hook_command("/opt/pw/plumewise", agent, Platform::Linux);
        // The home is shared by all rounds, so this also shows that installing the earlier agents
        // did not create an entry for this one.
        EXPECT_FALSE(session_hook_present_at_user_level(home.path(), agent, hook.id)) << agent;
        install_session_hook(home.path(), agent, hook.hook());
        EXPECT_TRUE(session_hook_present_at_user_level(home.path(), agent, hook.id)) << agent;
        EXPECT_FALSE(session_hook_present_at_user_level(home.path(), agent, hook.id + "x")) << agent;
    }
    fs::create_directories(home.path() / ".cursor");
    // This overwrites the file that the loop installed. A broken user file raises InvalidJson,
    // unlike hook_present_at_admin_level, which answers false.
    std::ofstream(home.path() / ".cursor/hooks.json") << "{not json";
    const auto refusal = caught<SessionHookError>(
        [&] { session_hook_present_at_user_level(home.path(), "cursor", "plumewise-managed-cursor"); });
    EXPECT_EQ(refusal.kind, SessionHookError::Kind::InvalidJson);
    EXPECT_EQ(caught<SessionHookError>([&] { session_hook_present_at_user_level(home.path(), "nope", "x"); }).kind,
              SessionHookError::Kind::UnsupportedAgent);
}

TEST(ManagedHooks, AdministratorEntriesFollowEachFilesForm) {
    const SessionHookCommand hook = session_hook_command("/opt/pw/plumewise", "codex", Platform::Linux);
    EXPECT_EQ(admin_hook_entry_text(session_hook_row_or_error("codex"), hook.hook()),
              "[[hooks.SessionStart]]\nmatcher = \"startup|resume\"\n\n[[hooks.SessionStart.hooks]]\n"
              "type = \"command\"\ncommand = \"/opt/pw/plumewise managed apply --hook plumewise-managed-codex\"\n"
              "timeout = 10\n");
    const std::string cursor =
        admin_hook_entry_text(session_hook_row_or_error("cursor"), session_hook_command("/p", "cursor").hook());
    // rfind from position 0 can match only at the start, so a result of 0 means that the text
    // begins with the version and hooks keys.
    EXPECT_EQ(cursor.rfind("{\n  \"version\": 1,\n  \"hooks\": {\n", 0), 0u) << cursor;
    const std::string claude =
        admin_hook_entry_text(session_hook_row_or_error("claude"), session_hook_command("/p", "claude").hook());
    EXPECT_NE(claude.find("\"matcher\""), std::string::npos) << claude;
    EXPECT_EQ(claude.find("version"), std::string::npos) << claude;
}

}  // namespace
}  // namespace plumewise::agents::sdk::hooks
