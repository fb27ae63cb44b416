#include "plumewise/agents/sdk/hooks/session_hooks.hpp"

#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "../caught_error.hpp"
#include "../folder_entries.hpp"
#include "plumewise/agents/sdk/hooks/session_hook_error.hpp"
#include "plumewise/agents/sdk/hooks/settings_json.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::sdk::hooks {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;
using Kind = SessionHookError::Kind;

constexpr std::string_view kId = "plumewise-managed-claude";

HookCommand hook_running(const std::string& program, std::string_view id = kId) {
    std::vector<std::string> argv{program, "managed", "apply", "--hook", std::string(id)};
    std::string command;
    for (const std::string& arg : argv) command += (command.empty() ? "" : " ") + arg;
    return HookCommand{std::string(id), command, argv};
}

const auto refusal_of = caught<SessionHookError>;

struct FileState {
    std::string bytes;
    ino_t inode;
    unsigned mode;
    bool operator==(const FileState&) const = default;
};

FileState state_of(const fs::path& file) {
    struct stat status{};
    EXPECT_EQ(::stat(file.c_str(), &status), 0) << file;
    return {read_file(file), status.st_ino, status.st_mode & 0777u};
}

// Another tool's group before the own one, members in an order no sort would give.
constexpr std::string_view kClaudeSettings = R"({
  "theme": "dark",
  "hooks": {
    "PreToolUse": [{"matcher": "Bash", "hooks": [{"type": "command", "command": "audit"}]}],
    "SessionStart": [
      {"matcher": "", "hooks": [{"type": "command", "command": "other-tool start"}]},
      {"matcher": "startup", "hooks": [{"timeout": 5, "type": "command",
        "command": "/old/pw managed apply --hook plumewise-managed-claude"}]}
    ]
  },
  "alpha": {"z": 1, "a": [1.5, null, true]}
})";

TEST(ClaudeSessionHook, UpdatesOnlyTheOwnCommandThenLeavesTheFileAlone) {
    ScratchDir home;
    const fs::path file = home.write(".claude/settings.json", std::string(kClaudeSettings));
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    const HookCommand hook = hook_running("/new/pw");

    EXPECT_EQ(install_session_hook(home.path(), "claude", hook), HookOutcome::Updated);
    PlainJson expected = PlainJson::parse(kClaudeSettings);
    expected["hooks"]["SessionStart"][1]["hooks"][0]["command"] = hook.command;
    const FileState updated = state_of(file);
    EXPECT_EQ(updated.bytes, serialize_settings_json(expected));
    EXPECT_TRUE(updated.bytes.starts_with("{\n  \"theme\": \"dark\",\n  \"hooks\": {\n    \"PreToolUse\""));
    EXPECT_EQ(updated.mode, 0600u);

    EXPECT_EQ(install_session_hook(home.path(), "claude", hook), HookOutcome::Unchanged);
    EXPECT_EQ(state_of(file), updated) << "not rewritten: same bytes, same inode";
    EXPECT_EQ(entries_in(file.parent_path()), 1u) << "no temporary file left";
}

TEST(ClaudeSessionHook, KeepsTheFirstOwnEntryAndDropsLaterOnes) {
    ScratchDir home;
    const fs::path file = home.write(".claude/settings.json", R"({"hooks": {"SessionStart": [
      {"matcher": "", "hooks": [{"command": "first-tool"}]},
      {"matcher": "", "hooks": [{"command": "pw --hook plumewise-managed-claude"},
                                {"command": "pw --hook plumewise-managed-claude"}]},
      {"matcher": "", "hooks": [{"command": "pw --hook plumewise-managed-claude"}]},
      {"matcher": "", "hooks": [{"command": "pw --hook plumewise-managed-claude --again"}, {"command": "second-tool"}]},
      {"matcher": "no hooks array"},
      {"matcher": "", "hooks": []}
    ]}})");
    EXPECT_EQ(install_session_hook(home.path(), "claude", hook_running("pw")), HookOutcome::Updated);
    EXPECT_EQ(PlainJson::parse(read_file(file)), PlainJson::parse(R"({"hooks": {"SessionStart": [
      {"matcher": "", "hooks": [{"command": "first-tool"}]},
      {"matcher": "", "hooks": [{"command": "pw managed apply --hook plumewise-managed-claude"}]},
      {"matcher": "", "hooks": [{"command": "second-tool"}]},
      {"matcher": "no hooks array"},
      {"matcher": "", "hooks": []}
    ]}})"));
}

TEST(ClaudeSessionHook, BlankFilesAreEmptyObjectsAndRemovalTidiesUp) {
    ScratchDir home;
    const HookCommand hook = hook_running("pw");
    for (const std::string blank : {"", " \n\t\n"}) {
        const fs::path file = home.write(".claude/settings.json", blank);
        EXPECT_EQ(install_session_hook(home.path(), "claude", hook), HookOutcome::Added);
        EXPECT_EQ(read_file(file),
                  "{\n  \"hooks\": {\n    \"SessionStart\": [\n      {\n        \"matcher\": \"\",\n        \"hooks\": [\n"
                  "          {\n            \"type\": \"command\",\n            \"command\": \"" +
                      hook.command + "\"\n          }\n        ]\n      }\n    ]\n  }\n}\n");
    }

    const fs::path file = home.write(".claude/settings.json", R"({"a": 1, "hooks": {"SessionStart": []}, "b": 2})");
    EXPECT_EQ(install_session_hook(home.path(), "claude", hook), HookOutcome::Added);
    EXPECT_EQ(remove_session_hook(home.path(), "claude", kId), HookOutcome::Removed);
    EXPECT_EQ(read_file(file), "{\n  \"a\": 1,\n  \"b\": 2\n}\n") << "event member, then hooks, removed";
    const FileState after = state_of(file);
    EXPECT_EQ(remove_session_hook(home.path(), "claude", kId), HookOutcome::Unchanged);
    EXPECT_EQ(state_of(file), after);

    home.write(".claude/settings.json",
               R"({"hooks": {"Stop": [], "SessionStart": [{"hooks": [{"command": "pw --hook plumewise-managed-claude"}]}]}})");
    EXPECT_EQ(remove_session_hook(home.path(), "claude", kId), HookOutcome::Removed);
    EXPECT_EQ(read_file(file), "{\n  \"hooks\": {\n    \"Stop\": []\n  }\n}\n");

    fs::remove(file);
    EXPECT_EQ(remove_session_hook(home.path(), "claude", kId), HookOutcome::Unchanged);
    EXPECT_FALSE(fs::exists(file));
}

TEST(ClaudeSessionHook, RefusesMalformedFilesAndLeavesThemAlone) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"{", ""},
        {"{} {}", ""},
        {"[]", "unexpected value at the top level in @ (expected an object), refusing to modify it"},
        {R"({"hooks": []})", "unexpected value at hooks in @ (expected an object), refusing to modify it"},
        {R"({"hooks": {"SessionStart": {}}})",
         "unexpected value at hooks.SessionStart in @ (expected an array), refusing to modify it"},
        {R"({"hooks": {"SessionStart": [{}, 1]}})",
         "unexpected value at hooks.SessionStart[1] in @ (expected an object), refusing to modify it"},
        {R"({"hooks": {"SessionStart": [{"hooks": {}}]}})",
         "unexpected value at hooks.SessionStart[0].hooks in @ (expected an array), refusing to modify it"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        ScratchDir home;
        const fs::path file = home.write(".claude/settings.json", text);
        for (const bool install : {true, false}) {
            const auto refusal = refusal_of([&] {
                if (install) install_session_hook(home.path(), "claude", hook_running("pw"));
                else remove_session_hook(home.path(), "claude", kId);
            });
            if (message.empty()) {
                EXPECT_EQ(refusal.kind, Kind::InvalidJson);
                EXPECT_TRUE(refusal.message.starts_with("settings file is not valid JSON, refusing to modify " +
                                                        file.string() + ": "))
                    << refusal.message;
            } else {
                std::string expected = message;
                expected.replace(expected.find('@'), 1, file.string());
                EXPECT_EQ(refusal.kind, Kind::UnexpectedValue);
                EXPECT_EQ(refusal.message, expected);
            }
            EXPECT_EQ(read_file(file), text);
        }
    }
}

TEST(SessionHookFiles, LinksAndFailedWritesLeaveNothingHalfDone) {
    ScratchDir home;
    const fs::path link = home.path() / ".claude/settings.json";
    fs::create_directories(link.parent_path());
    fs::create_symlink(home.path() / "dotfiles/claude.json", link);
    const auto dangling = refusal_of([&] { install_session_hook(home.path(), "claude", hook_running("pw")); });
    EXPECT_EQ(dangling.kind, Kind::DanglingSymlink);
    EXPECT_EQ(dangling.message, "settings file is a symbolic link to a missing target: " + link.string());
    EXPECT_FALSE(fs::exists(home.path() / "dotfiles"));
    EXPECT_EQ(remove_session_hook(home.path(), "claude", kId), HookOutcome::Unchanged);

    const fs::path target = home.write("dotfiles/claude.json", R"({"keep": true})");
    EXPECT_EQ(install_session_hook(home.path(), "claude", hook_running("pw")), HookOutcome::Added);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(PlainJson::parse(read_file(target)).contains("hooks")) << "written through the link";

    const std::string before = read_file(target);
    const auto fail = [](const fs::path& temp) {
        throw fs::filesystem_error("cannot replace file", temp, std::make_error_code(std::errc::no_space_on_device));
    };
    const auto failed = refusal_of([&] { install_session_hook(home.path(), "claude", hook_running("pw2"), fail); });
    EXPECT_EQ(failed.kind, Kind::Filesystem);
    EXPECT_TRUE(failed.message.starts_with("filesystem error: No space left on device: ")) << failed.message;
    EXPECT_EQ(read_file(target), before);
    EXPECT_EQ(entries_in(target.parent_path()), 1u) << "no temporary file left";
}

TEST(CursorSessionHook, FlatFilesCarryVersionOne) {
    for (const std::string version : {"2", "\"1\"", "1.0"}) {
        ScratchDir home;
        const fs::path file = home.write(".cursor/hooks.json", R"({"version": )" + version + "}");
        const auto refusal = refusal_of([&] { install_session_hook(home.path(), "cursor", hook_running("pw")); });
        EXPECT_EQ(refusal.message,
                  "unexpected value at version in " + file.string() + " (expected 1), refusing to modify it");
        EXPECT_EQ(read_file(file), R"({"version": )" + version + "}");
    }

    ScratchDir home;
    const fs::path file = home.write(".cursor/hooks.json", R"({"other": true, "hooks": {"stop": [{"command": "x"}]}})");
    const HookCommand hook = hook_running("pw");
    EXPECT_EQ(install_session_hook(home.path(), "cursor", hook), HookOutcome::Added);
    const PlainJson written = PlainJson::parse(read_file(file));
    EXPECT_EQ(written.dump(), R"({"version":1,"other":true,"hooks":{"stop":[{"command":"x"}],"sessionStart":[)"
                              R"({"command":")" + hook.command + R"(","timeout":10}]}})");
    EXPECT_EQ(install_session_hook(home.path(), "cursor", hook), HookOutcome::Unchanged);
    EXPECT_EQ(remove_session_hook(home.path(), "cursor", kId), HookOutcome::Removed);
    EXPECT_EQ(PlainJson::parse(read_file(file)).dump(), R"({"version":1,"other":true,"hooks":{"stop":[{"command":"x"}]}})");
}

TEST(CodexSessionHook, RefusesHooksDefinedInConfigToml) {
    const std::vector<std::pair<std::string, std::string>> refused{
        {"[hooks]\nSessionStart = []\n", "hooks are already configured in @, refusing to add a hook in a second file"},
        {"hooks = 3\n", "hooks are already configured in @, refusing to add a hook in a second file"},
        {"[hooks.state]\nx = 1\n[hooks.other]\n", "hooks are already configured in @, refusing to add a hook in a second file"},
        {"[hooks\n", "@ is not valid TOML, refusing to add a hook: "},
    };
    for (const auto& [config, message] : refused) {
        SCOPED_TRACE(config);
        ScratchDir home;
        const fs::path file = home.write(".codex/config.toml", config);
        std::string expected = message;
        expected.replace(expected.find('@'), 1, file.string());
        EXPECT_TRUE(refusal_of([&] { install_session_hook(home.path(), "codex", hook_running("pw")); })
                        .message.starts_with(expected));
        EXPECT_FALSE(fs::exists(home.path() / ".codex/hooks.json"));
    }

    ScratchDir home;
    home.write(".codex/config.toml", "model = \"x\"\n[hooks.state]\ntrusted = true\n");
    const HookCommand hook = hook_running("pw");
    EXPECT_EQ(install_session_hook(home.path(), "codex", hook), HookOutcome::Added);
    EXPECT_EQ(PlainJson::parse(read_file(home.path() / ".codex/hooks.json")).dump(),
              R"({"hooks":{"SessionStart":[{"matcher":"startup|resume","hooks":[{"type":"command","command":")" +
                  hook.command + R"(","timeout":10}]}]}})");
}

TEST(GeminiSessionHook, RecognisesItsEntryByName) {
    ScratchDir home;
    const fs::path file = home.write(".gemini/settings.json", R"({"hooks": {"SessionStart": [
      {"matcher": "*", "hooks": [{"type": "command", "command": "old", "name": "plumewise-managed-claude"}]}]}})");
    const HookCommand hook = hook_running("pw");
    EXPECT_EQ(install_session_hook(home.path(), "gemini", hook), HookOutcome::Updated);
    EXPECT_EQ(PlainJson::parse(read_file(file))["hooks"]["SessionStart"][0]["hooks"][0],
              PlainJson({{"type", "command"}, {"command", hook.command}, {"name", kId}}));
}

TEST(PiSessionHook, GeneratedFileIsReplacedOrRemovedOnlyWhenItIsOurs) {
    ScratchDir home;
    const HookCommand hook = hook_running("/opt/pw \"x\"", "team-a");
    const fs::path file = home.path() / ".pi/agent/extensions/team-a.ts";
    EXPECT_EQ(install_session_hook(home.path(), "pi", hook), HookOutcome::Added);
    const std::string content = read_file(file);
    EXPECT_TRUE(content.starts_with("// tarnex session hook team-a; generated, do not edit\n//\n"));
    EXPECT_NE(content.find("\nconst PROGRAM = \"/opt/pw \\\"x\\\"\";\n"
                           "const ARGS = [\"managed\", \"apply\", \"--hook\", \"team-a\"];\n"
                           "const REASONS = [\"startup\", \"new\", \"resume\"];\n"),
              std::string::npos)
        << content;
    EXPECT_TRUE(content.ends_with("    }\n  });\n}\n"));
    EXPECT_EQ(install_session_hook(home.path(), "pi", hook), HookOutcome::Unchanged);

    home.write(".pi/agent/extensions/team-a.ts", "// tarnex session hook team-a; generated, do not edit\r\nold\r\n");
    EXPECT_EQ(install_session_hook(home.path(), "pi", hook), HookOutcome::Updated) << "a CR ending still matches";
    EXPECT_EQ(read_file(file), content);

    const std::string foreign = "// tarnex session hook team-b; generated, do not edit\n";
    home.write(".pi/agent/extensions/team-a.ts", foreign);
    const auto refusal = refusal_of([&] { install_session_hook(home.path(), "pi", hook); });
    EXPECT_EQ(refusal.kind, Kind::ForeignFile);
    EXPECT_EQ(refusal.message, file.string() + " was not written by tarnex, refusing to replace it");
    EXPECT_EQ(remove_session_hook(home.path(), "pi", "team-a"), HookOutcome::Unchanged);
    EXPECT_EQ(read_file(file), foreign);

    home.write(".pi/agent/extensions/team-a.ts", "// tarnex session hook team-a; generated, do not edit\r\n");
    EXPECT_EQ(remove_session_hook(home.path(), "pi", "team-a"), HookOutcome::Removed);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(remove_session_hook(home.path(), "pi", "team-a"), HookOutcome::Unchanged);

    const auto no_argv = refusal_of(
        [&] { install_session_hook(home.path(), "pi", HookCommand{"team-a", "pw --hook team-a", std::nullopt}); });
    EXPECT_EQ(no_argv.message, "hook team-a needs a program and arguments for this agent, not only a command");
}

TEST(SessionHooks, RefusesUnknownAgentsAndBadIdsBeforeTouchingAnything) {
    ScratchDir home;
    EXPECT_EQ(refusal_of([&] { install_session_hook(home.path(), "qwen", hook_running("pw")); }).kind,
              Kind::UnsupportedAgent);
    EXPECT_EQ(refusal_of([&] { remove_session_hook(home.path(), "claude", "team.a"); }).message,
              "invalid hook id team.a: use ASCII letters, digits, '-' and '_' only");
    EXPECT_EQ(refusal_of([&] { install_session_hook(home.path(), "claude", hook_running("pw", "")); }).kind,
              Kind::InvalidHookId);
    EXPECT_TRUE(fs::is_empty(home.path()));
}

}  // namespace
}  // namespace plumewise::agents::sdk::hooks
