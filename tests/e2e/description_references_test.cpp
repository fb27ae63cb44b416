// The paths a skill's description names, written as people write them in Markdown: in a code
// span, in quotes, at the end of a sentence. Added like a user would, from a folder, and the same
// skill through git, a ZIP URL and the global scope.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "plumewise/testing/git_repos.hpp"
#include "plumewise/testing/http_server.hpp"
#include "plumewise/testing/python_zip.hpp"
#include "plumewise_run.hpp"
#include "project_files.hpp"
#include "skill_md_text.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;

// The skill folder's files: its SKILL.md with `description` and the standard folders' files.
std::map<std::string, std::string> publisher_files(const std::string& description) {
    // The three files beside SKILL.md are the same for each description, so whether a named path
    // exists depends on the description alone. The text is passed on as given, so a caller whose
    // description needs YAML quotes must include them.
    return {{"SKILL.md", described_skill_md("publisher", description, "# Publisher\n")},
            {"references/publish-process.md", "# Publishing\n"},
            {"scripts/release.sh", "echo release\n"},
            {"assets/logo.svg", "<svg/>\n"}};
}

// Shared by the first row of the table and the test of the other roads, so both judge the same
// description.
constexpr const char* kCodeSpanDescription =
    "Publishes a package to the registry; follow `references/publish-process.md` before each release.";

// Each test gets a new home whose project holds just a manifest. Tests write source folders beside
// the project with `write_folder` and bring them in with `add`.
class DescriptionReferences : public ::testing::Test {
protected:
    DescriptionReferences() { write_text(project() / "skill-project.toml", kProjectManifest); }

    fs::path project() const { return home_.home() / "proj"; }
    // The keys of `files` are paths relative to the new folder and may name subfolders, as in
    // references/publish-process.md. The returned path is what the tests hand to `add`.
    fs::path write_folder(const std::string& name, const std::map<std::string, std::string>& files) const {
        const fs::path folder = home_.home() / name;
        for (const auto& [path, text] : files) write_text(folder / path, text);
        return folder;
    }
    // Callers pass the source first and then its options; the command words go in front, and the
    // run starts in the project folder.
    ProgramResult add(std::vector<std::string> args) const {
        args.insert(args.begin(), {"skill", "add"});
        return run_plumewise(home_, args, project());
    }

    testing::ScratchHome home_;
};

TEST_F(DescriptionReferences, APathEndsWhereItsCodeSpanQuoteOrSentenceDoes) {
    // `err` is compared only for a row that expects a refusal, so its empty value in the other
    // rows is not a claim that nothing is printed.
    struct Row {
        std::string description;
        int exit_code;
        std::string err;
    };
    // In the fourth row the path must end before the full stop: taken with it,
    // "publish-process.md." would name a file that is not in the folder and the skill would be
    // refused. The two refused rows show the same from the other side, since their messages must
    // quote the bare path without its backtick, quote or comma.
    const std::vector<Row> rows = {
        {kCodeSpanDescription, 0, ""},
        {"Run \"scripts/release.sh\" to cut a release.", 0, ""},
        {"Run 'scripts/release.sh' to cut a release.", 0, ""},
        {"Read references/publish-process.md.", 0, ""},
        // Quoted for YAML, which reads ": " as a key.
        {"\"Read references/publish-process.md, run scripts/release.sh; use assets/logo.svg: the mark.\"", 0, ""},
        {"发布软件包前请阅读 `references/publish-process.md`。", 0, ""},
        {"See `references/missing.md` for the steps.", 1,
         "Error: Validation error: ✗ Invalid file reference: File reference 'references/missing.md' in description "
         "does not exist\n"},
        {"Run \"scripts/absent.sh\", then publish.", 1,
         "Error: Validation error: ✗ Invalid file reference: File reference 'scripts/absent.sh' in description does "
         "not exist\n"},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.description);
        // The folders are numbered to keep the rows' sources apart, but the skill inside is called
        // publisher in each. From the second row on it is already in the project, hence `--force`.
        const fs::path folder = write_folder("row-" + std::to_string(n++), publisher_files(row.description));
        const ProgramResult added = add({folder.string(), "--force"});
        EXPECT_EQ(added.exit_code, row.exit_code) << added.err;
        if (row.exit_code != 0) EXPECT_EQ(added.err, row.err);
    }
}

// The one rule holds on every road that brings the same folder in.
TEST_F(DescriptionReferences, TheCodeSpanSkillInstallsThroughGitZipAndTheGlobalScope) {
    const std::map<std::string, std::string> files = publisher_files(kCodeSpanDescription);
    testing::GitRepos repos;
    repos.create("publisher").commit(files);
    testing::GitDaemon daemon(repos);
    std::map<std::string, std::string> zipped;
    // The archive holds the skill one level down, so SKILL.md is stored as publisher/SKILL.md.
    for (const auto& [path, text] : files) zipped["publisher/" + path] = text;
    testing::write_zip_of_files(home_.home() / "publisher.zip", zipped);
    testing::TestHttpServer server;
    const std::string archive = testing::read_file(home_.home() / "publisher.zip");
    server.routes().Get("/publisher.zip", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(archive, "application/zip");
    });
    server.start();
    const fs::path folder = write_folder("publisher", files);

    // The order matters: the git road puts publisher into the project first, so the ZIP road,
    // which brings the same skill again, needs `--force`. The global road installs outside the
    // project and goes without it.
    const std::vector<std::vector<std::string>> roads = {
        {daemon.url("publisher")}, {server.url("/publisher.zip"), "--force"}, {folder.string(), "--global"}};
    for (const std::vector<std::string>& road : roads) {
        SCOPED_TRACE(road.front());
        const ProgramResult added = add(road);
        EXPECT_EQ(added.exit_code, 0) << added.err;
    }
    // Checks that the file the description names arrived with the skill. The roads carry identical
    // files, so this does not tell which of them wrote the copy.
    EXPECT_EQ(testing::read_file(project() / "skills/publisher/references/publish-process.md"), "# Publishing\n");
}

}  // namespace
}  // namespace plumewise::e2e
