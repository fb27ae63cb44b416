// Sources `skill add` cannot take as typed, refused with the form that works: ssh addresses,
// which are read as local paths, URL parts a global add has no entry for, and a folder whose
// name ends in .zip.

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
using testing::ProgramResult;

std::string read_as_path(const std::string& source, const std::string& ssh_url) {
    return "Error: Invalid skill source: '" + source +
           "' is read as a local path, and no such path exists; to add a git repository over ssh, give its ssh:// "
           "URL with --source-type git: `plumewise skill add " + ssh_url + " --source-type git`\n";
}

std::string global_checkout(const std::string& refused, const std::string& url) {
    return "Error: Invalid skill source: " + refused +
           ". The global skills keep no manifest in which to name one's folder; check the repository out and add "
           "that folder instead, for example:\n  git clone " + url +
           " <folder> && plumewise skill add <folder>/<skill folder> --global\n";
}

class AddSourceAdvice : public ::testing::Test {
protected:
    AddSourceAdvice() { write_text(project() / "skill-project.toml", kProjectManifest); }

    fs::path project() const { return home_.home() / "proj"; }
    ProgramResult add(std::vector<std::string> args) const {
        args.insert(args.begin(), {"skill", "add"});
        return run_plumewise(home_, args, project());
    }

    testing::ScratchHome home_;
};

TEST_F(AddSourceAdvice, RefusalsShowTheFormThatWorks) {
    const std::string scp = "git@github.com:org/repo.git";
    const std::string ssh = "ssh://git@github.com/org/repo.git";
    const std::string url = "https://git.example.com/team/skills.git";
    struct Row {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Row> rows = {
        {{scp}, read_as_path(scp, ssh)},
        {{scp, "--branch", "main"}, read_as_path(scp, ssh)},
        {{scp, "--recursive"}, read_as_path(scp, ssh)},
        {{"deploy@10.0.0.5:/srv/git/skills.git", "--tag", "v1"},
         read_as_path("deploy@10.0.0.5:/srv/git/skills.git", "ssh://deploy@10.0.0.5/srv/git/skills.git")},
        {{ssh}, read_as_path(ssh, ssh)},
        {{scp, "--source-type", "git"},
         "Error: Invalid skill source: '" + scp +
             "' is an scp-like ssh address, which is not read as a git URL; give its ssh:// form, as in `plumewise "
             "skill add " + ssh + " --source-type git`\n"},
        {{url + "?path=skills/pdf", "--global"},
         global_checkout("The query parameter 'path' of git URL '" + url + "?path=skills/pdf' is not read (only "
                         "`branch` is)",
                         url)},
        {{url + "#skills/pdf", "--global"},
         global_checkout("The fragment '#skills/pdf' of git URL '" + url + "#skills/pdf' is not read", url)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.front() + " " + row.args.back());
        const ProgramResult refused = add(row.args);
        EXPECT_EQ(refused.exit_code, 1);
        EXPECT_EQ(refused.err, row.err);
        EXPECT_EQ(refused.out, "");
    }
    EXPECT_FALSE(fs::exists(project() / "skills.lock"));
}

TEST_F(AddSourceAdvice, AFolderNamedLikeAnArchiveOrAnAddressIsTakenAsWritten) {
    write_text(project() / "vendor/forms.zip/SKILL.md", skill_md("forms"));
    const ProgramResult refused = add({"vendor/forms.zip"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "Error: Invalid skill source: 'vendor/forms.zip' is a folder, not a ZIP archive; to add "
                           "the folder, give it with a trailing slash: `plumewise skill add vendor/forms.zip/`\n");
    const ProgramResult folder = add({"vendor/forms.zip/"});
    EXPECT_EQ(folder.exit_code, 0) << folder.err;

    // An existing path is read as a path, whatever it looks like.
    write_text(project() / "me@host:notes/SKILL.md", skill_md("notes"));
    const ProgramResult address_like = add({"me@host:notes"});
    EXPECT_EQ(address_like.exit_code, 0) << address_like.err;
    EXPECT_TRUE(fs::exists(project() / "skills/notes/SKILL.md"));
}

}  // namespace
}  // namespace plumewise::e2e
