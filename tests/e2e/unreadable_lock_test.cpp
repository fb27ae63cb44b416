// A lock file that cannot be read stops every command that needs it with one line that says what
// the command was doing and what is wrong with the file, and the configuration exit status.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plumewise_run.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;

// The table header is never closed. Its nine characters put the line break at column 10, the
// position kParseError names.
constexpr const char* kBrokenToml = "[metadata\n";
// The line break is shown as a backslash and an "n", two characters, so the message stays on one
// line and last_line can return it whole.
const std::string kParseError =
    "Parse error: TOML parse error at line 1, column 10: Error while parsing table header: expected ']', saw '\\n'";
const std::string kLegacy = "skills lock format 2.0 predates the Origin model (3.0); delete the lock file and re-run "
                            "`plumewise project install`";
const std::string kNoConfigFolder =
    "Global config directory unavailable: the platform's configuration folder cannot be determined";

// One command and the last line it must print on standard error. The arguments need at least two
// words, because expect_refusals labels its failures with the first two. The text "<folder>" as
// lock stands for a folder in the lock's place.
struct Case {
    std::vector<std::string> args;
    std::string lock;  // the project's skills.lock, or the global lock for --global
    std::string error;
};

// Sets up a project with a readable manifest and no dependencies, the global skills folder, and a
// sound skill to add. The lock is thus the one thing that can fail, and each test puts its own
// broken one in place.
class UnreadableLock : public ::testing::Test {
protected:
    UnreadableLock() {
        fs::create_directories(project_ / "skills");
        // Creates the parent of the global lock too; an output stream does not make missing
        // folders, so writing that lock would otherwise fail silently.
        fs::create_directories(home_.config_home() / "plumewise" / "skills");
        std::ofstream(project_ / "skill-project.toml") << "[tool.plumewise]\nskills_directory = \"skills\"\n[dependencies]\n";
        fs::create_directories(source_);
        std::ofstream(source_ / "SKILL.md") << "---\nname: s\ndescription: d\n---\nbody\n";
    }

    // For each case puts the broken lock where the command will look, runs the command in the
    // project and compares the exit status and the last error line. Lines printed before the last
    // one are not compared.
    void expect_refusals(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            // The arguments decide which lock is broken, so a case need not say it: with --global
            // it is the one in the configuration home, otherwise the project's.
            const bool global = std::find(c.args.begin(), c.args.end(), "--global") != c.args.end();
            const fs::path lock = global ? home_.config_home() / "plumewise" / "global-skills.lock" : project_ / "skills.lock";
            // Removes a file or a folder alike, as either may be in the way of what this case
            // creates.
            fs::remove_all(lock);
            if (c.lock == "<folder>") {
                fs::create_directories(lock);
            } else {
                std::ofstream(lock) << c.lock;
            }
            const testing::ProgramResult result = run_plumewise(home_, c.args, project_);
            const std::string run = c.args[0] + " " + c.args[1] + (global ? " --global" : "");
            EXPECT_EQ(result.exit_code, 2) << run << "\n" << result.err;
            EXPECT_EQ(last_line(result.err), c.error) << run;
            // Also cleared afterwards, so that a list mixing project and global cases never leaves
            // the other lock broken for the next command.
            fs::remove_all(lock);
        }
    }

    // Must stay first: the two paths below are initialised from it, in order of declaration,
    // before the constructor body uses them.
    testing::ScratchHome home_;
    fs::path project_ = home_.home() / "proj";
    fs::path source_ = home_.home() / "src" / "s";
};

TEST_F(UnreadableLock, ProjectCommandsNameTheirStepAndTheFault) {
    const std::string add = source_.string();
    // The words before the fault depend on the command: list, install and remove say
    // "skills.lock", add says "lock file", and repin gives the full path. The fault text itself is
    // the same for all of them.
    expect_refusals({
        {{"skill", "list"}, kBrokenToml, "Error: Configuration error: Failed to load skills.lock: " + kParseError},
        {{"skill", "list"}, "[metadata]\nversion = \"2.0\"\n", "Error: Configuration error: Failed to load skills.lock: " + kLegacy},
        {{"skill", "list"}, "<folder>", "Error: Configuration error: Failed to load skills.lock: IO error: Is a directory"},
        {{"project", "install"}, kBrokenToml, "Error: Configuration error: Failed to load skills.lock: " + kParseError},
        {{"project", "install"}, "<folder>", "Error: Configuration error: Failed to load skills.lock: IO error: Is a directory"},
        {{"skill", "add", add}, kBrokenToml, "Error: Configuration error: Failed to load lock file: " + kParseError},
        {{"skill", "add", add}, "[metadata]\nversion = \"2.0\"\n", "Error: Configuration error: Failed to load lock file: " + kLegacy},
        {{"skill", "remove", "s", "--force"}, kBrokenToml,
         "Error: Configuration error: Failed to load skills.lock: " + kParseError},
        {{"project", "repin"}, kBrokenToml,
         "Error: Configuration error: Failed to read " + (project_ / "skills.lock").string() + ": " + kParseError},
    });
}

TEST_F(UnreadableLock, GlobalCommandsNameTheirStepAndTheFault) {
    const std::string add = source_.string();
    // Must be the same path that expect_refusals breaks for --global, since repin prints it in
    // full.
    const std::string lock = (home_.config_home() / "plumewise" / "global-skills.lock").string();
    expect_refusals({
        {{"skill", "list", "--global"}, kBrokenToml, "Error: Configuration error: Failed to load global lock: " + kParseError},
        {{"project", "install", "--global"}, kBrokenToml,
         "Error: Configuration error: Failed to load global lock: " + kParseError},
        {{"skill", "add", "--global", add}, kBrokenToml,
         "Error: Configuration error: Failed to load global lock: " + kParseError},
        {{"skill", "update", "--global"}, kBrokenToml,
         "Error: Configuration error: Failed to load global lock file: " + kParseError},
        {{"skill", "remove", "--global", "s", "--force"}, kBrokenToml,
         "Error: Configuration error: Failed to load global lock: " + kParseError},
        {{"project", "repin", "--global"}, kBrokenToml,
         "Error: Configuration error: Failed to read " + lock + ": " + kParseError},
    });
}

TEST_F(UnreadableLock, GlobalCommandsWithoutAConfigurationFolderSaySo) {
    testing::Environment environment = home_.environment();
    // The XDG rules have a relative XDG_CONFIG_HOME ignored, and without HOME there is no default
    // to fall back on. Both changes are needed to leave the program with no configuration folder.
    environment.erase("HOME");
    environment["XDG_CONFIG_HOME"] = "relative";
    // No lock is written here, as the commands stop before they could look for one. Repin reports
    // the bare fault, the others put their step before it.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"skill", "list", "--global"}, "Failed to determine global config directory: " + kNoConfigFolder},
        {{"skill", "read", "--global", "s"}, "Failed to determine global config directory: " + kNoConfigFolder},
        {{"skill", "remove", "--global", "s", "--force"}, "Failed to determine global config directory: " + kNoConfigFolder},
        {{"project", "repin", "--global"}, kNoConfigFolder},
    };
    for (const auto& [args, error] : cases) {
        std::vector<std::string> argv = {plumewise_binary()};
        argv.insert(argv.end(), args.begin(), args.end());
        // Started directly, because the altered environment has to replace the one the scratch
        // home supplies.
        const testing::ProgramResult result =
            testing::run_program({.argv = std::move(argv), .env = environment, .cwd = project_});
        EXPECT_EQ(result.exit_code, 2) << args[0] << " " << args[1];
        EXPECT_EQ(last_line(result.err), "Error: Configuration error: " + error) << args[0] << " " << args[1];
    }
}

TEST_F(UnreadableLock, TheJsonFailureDocumentCarriesTheSameText) {
    std::ofstream(project_ / "skills.lock") << kBrokenToml;
    const testing::ProgramResult result = run_plumewise(home_, {"skill", "list", "--json"}, project_);
    EXPECT_EQ(result.exit_code, 2);
    // JSON escapes the backslash of the shown line break once more: four in this literal are two
    // in the output and one after parsing. The message has no "Error: " before it, unlike the line
    // on standard error.
    EXPECT_EQ(result.out,
              "{\"error\":{\"message\":\"Configuration error: Failed to load skills.lock: Parse error: TOML parse error at "
              "line 1, column 10: Error while parsing table header: expected ']', saw '\\\\n'\"},\"success\":false}\n");
}

}  // namespace
}  // namespace plumewise::e2e
