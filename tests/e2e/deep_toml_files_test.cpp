// TOML files whose tables nest tens of thousands of levels deep once crashed every command that
// read them; each is now refused as a parse error of its file, with the usual exit status.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plumewise_run.hpp"
#include "project_files.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;

// Both tests build their expected messages around this text, so a change to the parser's limit or
// wording has to be made here too.
constexpr const char* kTooDeep = "tables and arrays nested deeper than 128 levels";

// "a.a.a", 50,000 parts: about 100 KB.
std::string deep_key() {
    // The key starts with one part and the loop adds 49,999 more, which gives 50,000 parts in 1 +
    // 2 × 49,999 = 99,999 characters.
    std::string key = "a";
    for (int i = 1; i < 50'000; ++i) key += ".a";
    return key;
}

// Puts the program's path in front of `args`, which is taken by value for that reason, and runs it
// under a time and a memory limit. A parser that runs away on a deep key then shows up as a failed
// check instead of stalling the test run.
testing::ProgramResult capped_run(const testing::ScratchHome& home, std::vector<std::string> args,
                                  const fs::path& cwd) {
    args.insert(args.begin(), plumewise_binary());
    return testing::run_program({.argv = std::move(args),
                                 .env = home.environment(),
                                 .cwd = cwd,
                                 .time_limit = std::chrono::seconds(30),
                                 .memory_limit_mb = 2048});
}

TEST(DeepTomlFiles, CommandsRefuseADeepProjectFileAsAParseError) {
    using Commands = std::vector<std::vector<std::string>>;
    // An empty `lock` means that no skills.lock is written. `error` is searched for in the error
    // output rather than compared with all of it, so other output around it does not fail a case.
    struct Case {
        const char* name;
        std::string manifest;
        std::string lock;
        std::string error;
        Commands commands;
    };
    // `cli doctor` reads no lock.
    const Commands all = {{"skill", "list"}, {"cli", "doctor"}, {"project", "install"}};
    const Commands lock_readers = {{"skill", "list"}, {"project", "install"}};
    // Serves both manifest cases, because the deep key stands on the first line in each: once
    // inside a table header whose bracket is at column 1, once as a dotted key that starts there
    // itself.
    const std::string manifest_error = "Error: Configuration error: Failed to load skill-project.toml: Parse error: "
                                       "TOML syntax error at line 1: TOML parse error at line 1, column 1: " +
                                       std::string(kTooDeep) + "\n";
    const Case cases[] = {
        {"manifest header", "[tool.plumewise." + deep_key() + "]\n", "", manifest_error, all},
        {"manifest dotted key", deep_key() + " = 1\n", "", manifest_error, all},
        {"lock", kProjectManifest, "[metadata]\nversion = \"1\"\n[" + deep_key() + "]\n",
         "Error: Configuration error: Failed to load skills.lock: Parse error: TOML parse error at line 3, column 1: " +
             std::string(kTooDeep) + "\n",
         lock_readers},
    };
    for (const Case& c : cases) {
        // Each case gets a home of its own, while the commands of one case run one after another
        // in the same project.
        const testing::ScratchHome home;
        const fs::path project = home.home() / "proj";
        fs::create_directories(project);
        std::ofstream(project / "skill-project.toml") << c.manifest;
        if (!c.lock.empty()) std::ofstream(project / "skills.lock") << c.lock;
        for (const std::vector<std::string>& command : c.commands) {
            const testing::ProgramResult result = capped_run(home, command, project);
            const std::string run = std::string(c.name) + ": " + command[0] + " " + command[1];
            // Stops here on a timeout, since the exit status and output of a run that was cut off
            // would say nothing about the refusal.
            ASSERT_FALSE(result.timed_out) << run;
            EXPECT_EQ(result.exit_code, 2) << run;
            EXPECT_NE(result.err.find(c.error), std::string::npos) << run << "\n" << result.err;
        }
    }
}

// A skill whose folder holds such a manifest is refused; nothing of the project changes.
TEST(DeepTomlFiles, SkillAddRefusesASkillWithADeepManifest) {
    const testing::ScratchHome home;
    const fs::path project = home.home() / "proj";
    const fs::path skill = home.home() / "incoming/s";
    fs::create_directories(project / "skills");
    fs::create_directories(skill);
    std::ofstream(project / "skill-project.toml") << kProjectManifest;
    std::ofstream(skill / "SKILL.md") << "---\nname: s\ndescription: d\n---\n";
    // Only the incoming skill's manifest is deep; the project's own is the plain one. The expected
    // error is therefore a validation error about the skill, not the configuration error of the
    // test above.
    std::ofstream(skill / "skill-project.toml") << deep_key() << " = 1\n";

    const testing::ProgramResult result = capped_run(home, {"skill", "add", skill.string()}, project);

    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 2) << result.err;
    EXPECT_NE(result.err.find("Validation error: Failed to parse skill-project.toml: TOML parse error at line 1, "
                              "column 1: " + std::string(kTooDeep)),
              std::string::npos)
        << result.err;
    // The folder was created empty before the run, so a single entry in it means that part of the
    // refused skill was copied. It also has to exist for this check, because `is_empty` throws on
    // a missing path.
    EXPECT_TRUE(fs::is_empty(project / "skills"));
    EXPECT_FALSE(fs::exists(project / "skills.lock"));
}

}  // namespace
}  // namespace plumewise::e2e
