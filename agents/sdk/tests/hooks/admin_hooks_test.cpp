/*
 * Tests where an agent's administrator settings file lies and whether a hook is found in it.
 * session_hook_admin_settings_path picks the file from agent, platform and root; an empty root
 * gives the real system path, while a scratch folder as root lets the same files be written and
 * searched there. hook_present_at_admin_level then reads that file, and the tests expect a plain
 * false, not an exception, for a missing, unparsable or refused file. The last test fixes the TOML
 * text that an administrator adds.
 */
#include "plumewise/agents/sdk/hooks/admin_hooks.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::sdk::hooks {
namespace {

namespace fs = std::filesystem;
using foundation::platform::Platform;
using testing::ScratchDir;

constexpr std::string_view kAdminHookId = "plumewise-managed-x";
// The id must stand as a whole word in the command, because the searches below recognise the entry
// by it.
const HookCommand kHook{std::string(kAdminHookId), "pw managed apply --hook plumewise-managed-x", std::nullopt};

TEST(AdminHooks, EachPlatformHasItsColumn) {
    const std::vector<std::tuple<std::string, Platform, std::string>> cases{
        {"claude", Platform::Linux, "/etc/claude-code/managed-settings.json"},
        {"claude", Platform::MacOs, "/Library/Application Support/ClaudeCode/managed-settings.json"},
        {"claude", Platform::Windows, "C:\\Program Files\\ClaudeCode\\managed-settings.json"},
        {"gemini", Platform::Windows, "C:\\ProgramData\\gemini-cli\\settings.json"},
        {"codex", Platform::MacOs, "/etc/codex/requirements.toml"},
        {"cursor", Platform::MacOs, "/Library/Application Support/Cursor/hooks.json"},
    };
    for (const auto& [agent, platform, path] : cases)
        EXPECT_EQ(session_hook_admin_settings_path(agent, {.platform = platform, .root = {}}), fs::path(path)) << agent;
    // Neither agent has an administrator file, so no path comes back.
    for (const std::string agent : {"pi", "qwen"})
        EXPECT_EQ(session_hook_admin_settings_path(agent, {.platform = Platform::Linux, .root = {}}), std::nullopt);
}

TEST(AdminHooks, FindsOwnEntriesInJsonAndTomlUnderEveryColumn) {
    // The own entry is the second in its group, so a search that looked at the first entry alone
    // would miss it.
    const std::string claude = R"({"hooks": {"SessionStart": [{"matcher": "", "hooks": [
        {"type": "command", "command": "other"}, {"type": "command", "command": "pw --hook plumewise-managed-x"}]}]}})";
    const std::string cursor = R"({"version": 1, "hooks": {"sessionStart": [{"command": "pw --hook plumewise-managed-x"}]}})";
    for (const Platform platform : {Platform::Linux, Platform::MacOs, Platform::Windows}) {
        SCOPED_TRACE(static_cast<int>(platform));
        // A new root for each platform, so the "no file" checks don't meet files from the round
        // before.
        ScratchDir root;
        const AdminFiles admin{.platform = platform, .root = root.path()};
        const auto place = [&](std::string_view agent, const std::string& content) {
            // The dereference needs an agent that has an administrator file, as the four placed
            // below do.
            const fs::path file = *session_hook_admin_settings_path(agent, admin);
            EXPECT_TRUE(file.string().starts_with(root.path().string() + "/")) << file;
            fs::create_directories(file.parent_path());
            root.write(fs::relative(file, root.path()), content);
        };
        for (const std::string agent : {"claude", "gemini", "codex", "cursor"})
            EXPECT_FALSE(hook_present_at_admin_level(agent, kAdminHookId, admin)) << "no file: " << agent;

        place("claude", claude);
        place("cursor", cursor);
        // Written with admin_toml_entry itself, which shows that the text offered to
        // administrators is found again by the search.
        place("codex", admin_toml_entry(session_hook_row_or_error("codex"), kHook));
        place("gemini", "{ not json");
        EXPECT_TRUE(hook_present_at_admin_level("claude", kAdminHookId, admin));
        EXPECT_TRUE(hook_present_at_admin_level("cursor", kAdminHookId, admin));
        EXPECT_TRUE(hook_present_at_admin_level("codex", kAdminHookId, admin));
        EXPECT_FALSE(hook_present_at_admin_level("gemini", kAdminHookId, admin)) << "unparsable";
        // "plumewise-managed" is followed by "-x" in the file, and the hyphen counts as part of
        // the word.
        EXPECT_FALSE(hook_present_at_admin_level("claude", "plumewise-managed", admin)) << "not a whole word";
        EXPECT_FALSE(hook_present_at_admin_level("claude", "bad.id", admin));
        EXPECT_FALSE(hook_present_at_admin_level("pi", kAdminHookId, admin));

        place("codex", "[hooks\n");
        EXPECT_FALSE(hook_present_at_admin_level("codex", kAdminHookId, admin)) << "unparsable TOML";
        // The hook entry is the same as the one found before; only version changed from 1 to 2, so
        // that alone makes the answer false.
        place("cursor", R"({"version": 2, "hooks": {"sessionStart": [{"command": "pw --hook plumewise-managed-x"}]}})");
        EXPECT_FALSE(hook_present_at_admin_level("cursor", kAdminHookId, admin)) << "a shape the agent would refuse";
    }
}

TEST(AdminHooks, TheTomlEntryAnAdministratorAdds) {
    EXPECT_EQ(admin_toml_entry(session_hook_row_or_error("codex"), kHook),
              "[[hooks.SessionStart]]\n"
              "matcher = \"startup|resume\"\n"
              "\n"
              "[[hooks.SessionStart.hooks]]\n"
              "type = \"command\"\n"
              "command = \"pw managed apply --hook plumewise-managed-x\"\n"
              "timeout = 10\n");
}

}  // namespace
}  // namespace plumewise::agents::sdk::hooks
