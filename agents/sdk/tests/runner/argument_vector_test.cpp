/*
 * Compares the command line and extra environment built for each agent kind with exact expected
 * values, and checks which settings are refused. The rows are plain data: an options object goes
 * into build_argv, and the returned command is compared element by element, so the order of the
 * flags counts as much as their presence. No process is started. Settings that an agent cannot
 * honour must come out as a RunnerError with a fixed text, not as a command that ignores them,
 * with one exception that is tested as well.
 */
#include "plumewise/agents/sdk/runner/argument_vector.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "plumewise/agents/sdk/runner/runner_error.hpp"

namespace plumewise::agents::sdk::runner {
namespace {

using kinds::AgentKind;
using Argv = std::vector<std::string>;
using Env = foundation::process::Environment;

// Starts from default options and lets the caller change some, so a row shows just the settings it
// is about. The function is called before the return, which is why the lambdas may capture locals
// by reference.
AgentRunOptions with(const std::function<void(AgentRunOptions&)>& set) {
    AgentRunOptions options;
    set(options);
    return options;
}

struct ArgvCase {
    const char* what;
    AgentKind kind;
    AgentRunOptions options;
    Argv argv;
    // Left empty, it still gets compared: such a row demands that no extra variable is set.
    Env environment = {};
};

// Two rows differ by what overrides what: Codex with both yolo and a sandbox gets the sandbox flag
// alone, and Claude without yolo gets no permission flag.
TEST(BuildArgv, EachAgentGetsItsExactVectorAndEnvironment) {
    const std::vector<std::filesystem::path> two_roots = {"/w/a", "/w/b"};
    const std::vector<ArgvCase> cases = {
        {"claude with yolo, stream and a model", AgentKind::Claude,
         with([](auto& o) { o.yolo = true, o.stream = true, o.model = "m1"; }),
         {"claude", "-p", "-", "--dangerously-skip-permissions", "--model", "m1", "--output-format", "stream-json",
          "--verbose"}},
        {"claude asks for permissions without yolo", AgentKind::Claude, {},
         {"claude", "-p", "-", "--output-format", "json"}},
        {"claude policy arguments", AgentKind::Claude,
         with([](auto& o) {
             // The read-only policy becomes "--allowedTools Read" here, as Claude gets no sandbox
             // flag. The isolation shows up as the setting sources, and the skill path itself does
             // not appear in the vector.
             o.sandbox = SandboxPolicy::ReadOnly, o.bare = true, o.isolation = SkillIsolation{.skill_path = "/s"};
             o.session_id = "s1";
         }),
         {"claude", "-p", "-", "--allowedTools", "Read", "--bare", "--setting-sources", "project", "--output-format",
          "json", "--resume", "s1"}},
        {"codex with only yolo", AgentKind::Codex, with([](auto& o) { o.yolo = true; }),
         {"codex", "exec", "--yolo", "--json", "--", "-"}},
        {"codex sandbox wins over yolo", AgentKind::Codex,
         with([](auto& o) { o.yolo = true, o.sandbox = SandboxPolicy::BoundedWrite; }),
         {"codex", "exec", "--sandbox", "workspace-write", "--json", "--", "-"}},
        {"codex resumes without exec", AgentKind::Codex, with([](auto& o) { o.session_id = "abc", o.model = "gpt"; }),
         {"codex", "resume", "abc", "-m", "gpt", "--json", "--", "-"}},
        {"codex policy arguments in order", AgentKind::Codex,
         with([&](auto& o) {
             // Each writable root gets its own "--add-dir", in the order given. Gemini takes the
             // same two roots through one environment variable instead, joined by a comma.
             o.yolo = true, o.cwd = "/w", o.extra_writable_roots = two_roots, o.no_session = true, o.bare = true;
             // The Codex home travels in the environment as CODEX_HOME and not in the vector, so
             // this row needs an expected environment.
             o.isolation = SkillIsolation{.skill_path = "/s", .codex_home = "/scratch/codex"};
         }),
         {"codex", "exec", "--yolo", "--cd", "/w", "--add-dir", "/w/a", "--add-dir", "/w/b", "--skip-git-repo-check",
          "--ephemeral", "--ignore-user-config", "--json", "--", "-"},
         {{"CODEX_HOME", "/scratch/codex"}}},
        {"gemini mounts and a read-only profile", AgentKind::Gemini,
         with([&](auto& o) { o.yolo = true, o.extra_writable_roots = two_roots, o.sandbox = SandboxPolicy::ReadOnly; }),
         {"gemini", "--prompt", "-", "--output-format", "stream-json", "--yolo", "-s"},
         {{"SANDBOX_MOUNTS", "/w/a:/w/a:rw,/w/b:/w/b:rw"}, {"SEATBELT_PROFILE", "strict-open"}}},
        {"gemini without yolo nor sandbox flag for unrestricted", AgentKind::Gemini,
         with([](auto& o) { o.sandbox = SandboxPolicy::Unrestricted, o.session_id = "g"; }),
         {"gemini", "--prompt", "-", "--output-format", "stream-json", "--resume", "g"}},
        {"opencode puts its model before run", AgentKind::OpenCode,
         with([](auto& o) { o.model = "m", o.cwd = "/w", o.yolo = true, o.session_id = "s"; }),
         {"opencode", "-m", "m", "run", "--dir", "/w", "--dangerously-skip-permissions", "--format", "json", "--session",
          "s", "-"}},
        {"cursor", AgentKind::Cursor, with([](auto& o) { o.stream = true, o.yolo = true, o.session_id = "c"; }),
         {"agent", "--print", "--output-format", "stream-json", "--force", "--resume", "c"}},
        {"pi policy arguments", AgentKind::Pi,
         with([](auto& o) {
             // The expected vector has "--no-skills" twice, before "--no-session" and again right
             // before "--skill". Since the comparison is exact, removing the repeated flag would
             // fail this row.
             o.model = "p", o.bare = true, o.no_session = true, o.isolation = SkillIsolation{.skill_path = "/s/skill"};
         }),
         {"pi", "--mode", "rpc", "--model", "p", "--no-context-files", "--no-extensions", "--no-skills",
          "--no-prompt-templates", "--no-session", "--no-skills", "--skill", "/s/skill"}},
        {"policy arguments need a policy setting", AgentKind::Pi, with([](auto& o) { o.model = "p"; }),
         {"pi", "--mode", "rpc", "--model", "p"}},
        {"a model keeps its blanks when it is not blank", AgentKind::Cursor, with([](auto& o) { o.model = " m "; }),
         {"agent", "--print", "--output-format", "json", "--model", " m "}},
    };
    for (const ArgvCase& c : cases) {
        AgentCommand command = build_argv(c.kind, c.options);
        EXPECT_EQ(command.argv, c.argv) << c.what;
        EXPECT_EQ(command.extra_environment, c.environment) << c.what;
    }
}

TEST(BuildArgv, ABlankModelAddsNoModelFlagForAnyKind) {
    // A space, a tab and U+3000, the ideographic space: a check for ASCII blanks alone would take
    // the last one for a model name. A name such as " m " is not blank and is passed on untrimmed,
    // as the last row above shows.
    const AgentRunOptions blank = with([](auto& o) { o.model = " \t\u3000"; });
    for (AgentKind kind : {AgentKind::Claude, AgentKind::Codex, AgentKind::Gemini, AgentKind::OpenCode, AgentKind::Cursor,
                           AgentKind::Pi}) {
        Argv argv = build_argv(kind, blank).argv;
        // Both spellings are searched for because Codex and OpenCode use the short flag and the
        // others the long one.
        for (std::string_view flag : {"--model", "-m"}) {
            EXPECT_EQ(std::find(argv.begin(), argv.end(), flag), argv.end()) << kind.key();
        }
    }
}

// The Cursor row breaks both rules at once and expects the sandbox text, which fixes that the
// sandbox is checked before the writable roots. The Pi row shows that even the unrestricted policy
// is refused, so setting a policy is enough.
TEST(BuildArgv, RefusesWhatAnAgentCannotHonorInOrder) {
    const std::vector<std::pair<AgentKind, AgentRunOptions>> refused = {
        {AgentKind::Cursor, with([](auto& o) { o.sandbox = SandboxPolicy::ReadOnly, o.extra_writable_roots = {"/r"}; })},
        {AgentKind::Claude, with([](auto& o) { o.extra_writable_roots = {"/r"}; })},
        {AgentKind::Pi, with([](auto& o) { o.sandbox = SandboxPolicy::Unrestricted; })},
        {AgentKind::OpenCode, with([](auto& o) { o.extra_writable_roots = {"/r"}; })},
    };
    // Matched to the rows above by position, so the two lists must be changed together.
    const std::vector<std::string_view> texts = {
        "agent 'cursor' cannot honor --sandbox: policy 'read-only' is unsupported (no native sandbox mechanism)",
        "agent 'claude' cannot honor --add-dir: extra writable roots are unsupported (no native mechanism)",
        "agent 'pi' cannot honor --sandbox: policy 'unrestricted' is unsupported (no native sandbox mechanism)",
        "agent 'opencode' cannot honor --add-dir: extra writable roots are unsupported (no native mechanism)",
    };
    for (std::size_t i = 0; i < refused.size(); ++i) {
        try {
            build_argv(refused[i].first, refused[i].second);
            // Records the failure and goes on, so that the remaining rows are still tried.
            ADD_FAILURE() << texts[i];
        } catch (const RunnerError& error) {
            EXPECT_EQ(error.kind(), RunnerError::Kind::CannotHonor);
            EXPECT_EQ(error.what(), texts[i]);
        }
    }
    // A sandbox is accepted, without effect, where the agent has no policy flag for it.
    EXPECT_NO_THROW(build_argv(AgentKind::OpenCode, with([](auto& o) { o.sandbox = SandboxPolicy::ReadOnly; })));
}

// This kind runs inside the calling process, so asking for its command line is an error of its own
// kind, separate from a setting that cannot be honoured.
TEST(BuildArgv, TheBuiltInAgentHasNoCommandLine) {
    try {
        build_argv(AgentKind::Tarnex, {});
        FAIL() << "tarnex runs in process";
    } catch (const RunnerError& error) {
        EXPECT_EQ(error.kind(), RunnerError::Kind::NotRunnable);
    }
}

}  // namespace
}  // namespace plumewise::agents::sdk::runner
