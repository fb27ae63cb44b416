// A project manifest that cannot be read stops every command that needs it with one line that says
// what the command was doing and what is wrong with the file, and the configuration exit status.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plumewise_run.hpp"
#include "project_files.hpp"
#include "skill_md_text.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUnclosedHeader = "[metadata\n";
// Column 10 is the line break after the nine characters of the header. Unlike the lock's message,
// this one names the line a second time in front of the parser's own text.
const std::string kManifestParseError =
    "TOML syntax error at line 1: TOML parse error at line 1, column 10: Error while parsing table header: expected "
    "']', saw '\\n'";

// The arguments need at least two words, which expect_refusals uses to label a failure; the error
// is the last line of standard error.
struct ManifestCase {
    std::vector<std::string> args;
    std::string manifest;  // the project's skill-project.toml, or "<folder>" for a folder in its place
    std::string error;
};

// Creates the project folder and a sound skill to add, but no manifest: each test writes the
// unreadable one itself.
class UnreadableManifest : public ::testing::Test {
protected:
    UnreadableManifest() {
        fs::create_directories(project_ / "skills");
        write_text(source_ / "SKILL.md", skill_md("s"));
    }

    // Replaces the manifest for each case, runs the command in the project, and compares the exit
    // status and the last error line.
    void expect_refusals(const std::vector<ManifestCase>& cases) {
        const fs::path manifest = project_ / "skill-project.toml";
        for (const ManifestCase& c : cases) {
            // Needed between cases: a stream cannot open a folder for writing, and a folder cannot
            // be created where a file is.
            fs::remove_all(manifest);
            if (c.manifest == "<folder>") {
                fs::create_directories(manifest);
            } else {
                write_text(manifest, c.manifest);
            }
            const testing::ProgramResult result = run_plumewise(home_, c.args, project_);
            const std::string run = c.args[0] + " " + c.args[1];
            EXPECT_EQ(result.exit_code, 2) << run << "\n" << result.err;
            EXPECT_EQ(last_line(result.err), c.error) << run;
        }
    }

    testing::ScratchHome home_;
    fs::path project_ = home_.home() / "proj";
    fs::path source_ = home_.home() / "src" / "s";
};

TEST_F(UnreadableManifest, ProjectCommandsNameTheirStepAndTheFault) {
    const std::string load = "Error: Configuration error: Failed to load skill-project.toml: ";
    const std::string parse = "Parse error: " + kManifestParseError;
    // Commands from every group share one wording, except that repo list adds the manifest's path.
    // The byte 0xff occurs in no valid UTF-8, so that case fails while the text is read and is
    // reported as an IO error, not a parse error.
    expect_refusals({
        {{"skill", "list"}, kUnclosedHeader, load + parse},
        {{"skill", "list"}, "<folder>", load + "IO error: Is a directory"},
        {{"skill", "list"}, "a = \"\xff\"\n", load + "IO error: stream did not contain valid UTF-8"},
        {{"skill", "read", "s"}, kUnclosedHeader, load + parse},
        {{"skill", "add", source_.string()}, kUnclosedHeader, load + parse},
        {{"skill", "update"}, kUnclosedHeader, load + parse},
        {{"skill", "remove", "s", "--force"}, kUnclosedHeader, load + parse},
        {{"project", "install"}, "<folder>", load + "IO error: Is a directory"},
        {{"project", "repin"}, kUnclosedHeader, load + parse},
        {{"bundle", "build"}, kUnclosedHeader, load + parse},
        {{"cli", "doctor"}, kUnclosedHeader, load + parse},
        {{"repo", "list"}, kUnclosedHeader,
         "Error: Configuration error: Failed to load skill-project.toml from " + (project_ / "skill-project.toml").string() +
             ": " + parse},
    });
}

TEST_F(UnreadableManifest, TheJsonFailureDocumentCarriesTheSameText) {
    write_text(project_ / "skill-project.toml", kUnclosedHeader);
    const testing::ProgramResult result = run_plumewise(home_, {"skill", "list", "--json"}, project_);
    EXPECT_EQ(result.exit_code, 2);
    // The same text as on standard error but without "Error: ". The backslash of the shown line
    // break is escaped again by JSON, so the output holds two of them.
    EXPECT_EQ(result.out,
              "{\"error\":{\"message\":\"Configuration error: Failed to load skill-project.toml: Parse error: TOML syntax "
              "error at line 1: TOML parse error at line 1, column 10: Error while parsing table header: expected ']', "
              "saw '\\\\n'\"},\"success\":false}\n");
}

}  // namespace
}  // namespace plumewise::e2e
