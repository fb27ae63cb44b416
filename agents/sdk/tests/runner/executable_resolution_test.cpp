/*
 * Resolves agent names against a made-up environment and file list, so the Windows and the POSIX
 * rules can both be checked on one machine. Each row is turned into an ExecutableSearch whose
 * exists function looks in the row's set instead of on disk. The result is either a file found by
 * the search or, when nothing fits, the name exactly as it was given.
 */
#include "plumewise/agents/sdk/runner/executable_resolution.hpp"

#include <set>

#include <gtest/gtest.h>

namespace plumewise::agents::sdk::runner {
namespace {

// One search with everything it may look at. An expected value equal to the name means that the
// search found nothing or did not apply.
struct ResolveCase {
    const char* what;
    std::string name;
    foundation::process::Environment environment;
    // Names are compared exactly, including case and slashes, so a row has to spell a file just as
    // the search builds it.
    std::set<std::string> files;
    Platform platform;
    std::string expected;
};

TEST(ResolveAgentExecutable, FollowsEachPlatformsSearchRules) {
    // The second folder is in quotes, which must be removed before a file name is added: the first
    // row expects C:\tools\claude.CMD without them. Folders are tried in this order, and all
    // extensions in one folder before the next.
    const std::string path = R"(C:\bin;"C:\tools")";
    const std::vector<ResolveCase> cases = {
        {"default extensions in a PATH folder", "claude", {{"PATH", path}}, {R"(C:\tools\claude.CMD)"},
         Platform::Windows, R"(C:\tools\claude.CMD)"},
        {"extensions in their order", "claude", {{"PATH", path}}, {R"(C:\bin\claude.CMD)", R"(C:\bin\claude.EXE)"},
         Platform::Windows, R"(C:\bin\claude.EXE)"},
        {"folders before extensions", "claude", {{"PATH", path}}, {R"(C:\bin\claude.CMD)", R"(C:\tools\claude.EXE)"},
         Platform::Windows, R"(C:\bin\claude.CMD)"},
        {"PATHEXT replaces the defaults", "claude", {{"PATH", path}, {"PATHEXT", ".PS1"}},
         {R"(C:\bin\claude.EXE)", R"(C:\bin\claude.PS1)"}, Platform::Windows, R"(C:\bin\claude.PS1)"},
        {"the bare name is not tried in PATH", "claude", {{"PATH", path}}, {R"(C:\bin\claude)"}, Platform::Windows,
         "claude"},
        {"a bare name in the current folder is not launched", "codex", {{"PATH", path}}, {"codex", "codex.EXE"},
         Platform::Windows, "codex"},
        {"no PATH", "claude", {}, {R"(C:\bin\claude.EXE)"}, Platform::Windows, "claude"},
        {"a relative path as it stands", "x/claude", {{"PATH", path}}, {R"(C:\bin\x/claude.EXE)"}, Platform::Windows,
         "x/claude"},
        {"a Windows path as it stands", R"(tools\claude)", {{"PATH", path}}, {}, Platform::Windows, R"(tools\claude)"},
        {"the Cursor agent variable", "agent", {{"PATH", path}, {"TARNEX_CURSOR_AGENT", "/opt/cursor/agent"}},
         {"/opt/cursor/agent"}, Platform::Posix, "/opt/cursor/agent"},
        {"a Cursor agent variable naming nothing", "agent", {{"TARNEX_CURSOR_AGENT", "/missing"}}, {}, Platform::Posix,
         "agent"},
        {"the variable is only for agent", "cursor-agent", {{"TARNEX_CURSOR_AGENT", "/opt/cursor/agent"}},
         {"/opt/cursor/agent"}, Platform::Posix, "cursor-agent"},
        {"posix leaves bare names to the spawn", "claude", {{"PATH", "/usr/bin"}}, {"/usr/bin/claude", "claude"},
         Platform::Posix, "claude"},
    };
    for (const ResolveCase& c : cases) {
        ExecutableSearch search{.environment = c.environment,
                                .exists = [&](const std::string& file) { return c.files.contains(file); },
                                .platform = c.platform};
        EXPECT_EQ(resolve_agent_executable(c.name, search), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace plumewise::agents::sdk::runner
