// `skill list` run like a user: projects made with `skill add` in a scratch home, then changed
// on disk the way users change them, and a global lock written beside global skill folders.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/testing/file_times.hpp"
#include "plumewise_run.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;

// Runs the list command against scratch projects and checks its text, error output and exit code.
// The constructor lays down a manifest without dependencies, and add() installs a skill through
// the program, so that manifest, lock and folder agree before a test disturbs them. A test then
// edits, deletes or adds files on disk and calls list() for exact output, or states() for the
// state of each id. Each call is a separate program run, so one run affects the next through the
// files it leaves, such as the lock and the signature record. The global test writes its lock by
// hand instead.
class SkillListTest : public ::testing::Test {
protected:
    SkillListTest() {
        write("proj/skill-project.toml", "[tool.plumewise]\nskills_directory = \"skills\"\n\n[dependencies]\n");
        fs::create_directories(project() / "skills");
    }

    fs::path project() const { return home_.home() / "proj"; }
    fs::path global_dir() const { return home_.config_home() / "plumewise"; }
    // Takes a path below the scratch home, makes its parent folders and replaces any content
    // already there. The stream is a temporary, so the file is flushed and closed before the next
    // program run reads it.
    fs::path write(const fs::path& relative, const std::string& content) const {
        const fs::path path = home_.home() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << content;
        return path;
    }
    static std::string skill_md(const std::string& name) {
        return "---\nname: " + name + "\ndescription: Helps with " + name + "\nmetadata:\n  version: 1.0.0\n---\n";
    }
    // Writes the source folder inside the project and adds it by a path relative to project(),
    // where the program runs. The ASSERT leaves only this helper: a failed add marks the test
    // failed, but the test body goes on.
    void add(const std::string& id, const std::vector<std::string>& extra = {}) const {
        write("proj/local/" + id + "/SKILL.md", skill_md(id));
        std::vector<std::string> args = {"skill", "add", "./local/" + id};
        args.insert(args.end(), extra.begin(), extra.end());
        const ProgramResult added = run_plumewise(home_, args, project());
        ASSERT_EQ(added.exit_code, 0) << added.err;
    }
    ProgramResult list(std::vector<std::string> args = {}) const {
        args.insert(args.begin(), {"skill", "list"});
        return run_plumewise(home_, args, project());
    }
    // Reduces the JSON rows to id and state. The map hides row order and would merge two rows with
    // one id, so order is checked by the table and global tests. Output that is not JSON makes
    // parse throw, which fails the test; the exit code is not looked at.
    std::map<std::string, std::string> states(std::vector<std::string> args = {}) const {
        args.push_back("--json");
        const ProgramResult listed = list(args);
        std::map<std::string, std::string> found;
        for (const nlohmann::json& row : nlohmann::json::parse(listed.out)) found[row["id"]] = row["reconciliation"];
        return found;
    }

    // Googletest builds a new fixture for each TEST_F, so no test sees the skills, lock or
    // signature record of another.
    testing::ScratchHome home_;
};

TEST_F(SkillListTest, AnEmptyProjectListsNothingInEveryFormat) {
    // Each format has its own form of nothing: a sentence for people, an empty array for JSON, and
    // a complete but empty document for XML. The last case also shows that --check succeeds when
    // there is nothing to compare.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "No skills found.\n"},
        {{"--format", "grid"}, "No skills found.\n"},
        {{"--json"}, "[]\n"},
        {{"--format", "xml", "--check"}, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<skills>\n</skills>\n\n"},
    };
    for (const auto& [args, output] : cases) {
        const ProgramResult listed = list(args);
        EXPECT_EQ(listed.out, output);
        EXPECT_EQ(listed.err, "");
        EXPECT_EQ(listed.exit_code, 0);
    }
}

TEST_F(SkillListTest, TheTablePrintsEveryRowSortedWithItsFlags) {
    // Added in reverse order, so that sorted output cannot come from the order of adding. The
    // stray folder is written by hand and therefore has neither a lock entry nor a manifest entry.
    add("zeta");
    add("alpha");
    write("proj/skills/stray/SKILL.md", skill_md("stray"));
    const ProgramResult listed = list();
    // The rule is as wide as the padded columns: 5 for ID, 5 for Name, 16 for Description and 52
    // for the longest flags, with three gaps of 2, gives 84. The last column is padded too, hence
    // the trailing spaces after each dash.
    EXPECT_EQ(listed.out,
              "\nID     Name   Description       Flags\n" + std::string(84, '-') +
                  "\n"
                  "alpha  alpha  Helps with alpha  -                                                   \n"
                  "stray  stray  Helps with stray  missing from lock; missing from manifest; extraneous\n"
                  "zeta   zeta   Helps with zeta   -                                                   \n\n\n");
    // Differences alone do not fail a list; it takes --check to turn them into an exit code.
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
}

TEST_F(SkillListTest, StatesComeFromWhatLiesOnDiskAndCheckCountsTheSelectedOnes) {
    // One skill for each state to be produced, with "ok" left alone as the control.
    for (const std::string id : {"ok", "gone", "edited", "undigested"}) add(id);
    fs::remove_all(project() / "skills/gone");
    // A file that was not there at install changes the content of the folder, although SKILL.md
    // itself is untouched.
    write("proj/skills/edited/notes.md", "mine");
    write("proj/skills/stray/SKILL.md", skill_md("stray"));
    // Drop the checksum of the entry of "undigested", the next one after its id.
    std::string lock = testing::read_file(project() / "skills.lock");
    // The inner find locates the entry and the outer one takes the first checksum after it. If the
    // id is absent, the outer search starts at npos and yields npos too, so the assertion below
    // covers both misses.
    const std::size_t checksum = lock.find("checksum = ", lock.find("id = \"undigested\""));
    ASSERT_NE(checksum, std::string::npos) << lock;
    // The count includes the line end, so no blank line is left: with the checksum at 100 and the
    // newline at 180, 81 characters go.
    lock.erase(checksum, lock.find('\n', checksum) + 1 - checksum);
    write("proj/skills.lock", lock);

    EXPECT_EQ(states(), (std::map<std::string, std::string>{{"edited", "content-mismatch"},
                                                            {"gone", "missing-content"},
                                                            {"ok", "ok"},
                                                            {"stray", "extraneous"},
                                                            {"undigested", "insufficient-integrity"}}));

    // The list is still printed in full on standard output, while the verdict goes to the error
    // stream. The stray folder is listed but not named in the error, since a project check does
    // not count extraneous skills; the global check further down does.
    const ProgramResult checked = list({"--check", "--format", "grid"});
    EXPECT_EQ(checked.out,
              "  - edited (v1.0.0) [local]\n  - gone (v1.0.0) [local]\n  - ok (v1.0.0) [local]\n"
              "  - stray (v1.0.0) [local]\n  - undigested (v1.0.0) [local]\n\n");
    EXPECT_EQ(checked.err,
              "Error: Configuration error: Installed skills differ from skills.lock: edited: content-mismatch; gone: "
              "missing-content; undigested: insufficient-integrity; run `plumewise project install`\n");
    EXPECT_EQ(checked.exit_code, 2);

    // Without a lock there is nothing to compare with, so the skills of the manifest share one
    // state, even "gone", whose folder is missing. The stray one keeps its state because the
    // manifest does not name it.
    fs::remove(project() / "skills.lock");
    EXPECT_EQ(states(), (std::map<std::string, std::string>{{"edited", "missing-lock"},
                                                            {"gone", "missing-lock"},
                                                            {"ok", "missing-lock"},
                                                            {"stray", "extraneous"},
                                                            {"undigested", "missing-lock"}}));
}

// The installed folders' signatures spare a list reading them, never finding an edit: an edit
// whose modification time is put back is found by its change time, and a missing, corrupt or
// foreign record gives what a list without one gives.
TEST_F(SkillListTest, AnEditIsFoundWhateverTheSignatureRecordHolds) {
    for (const std::string id : {"kept", "edited"}) {
        // Written into the source before the add, so the file is part of the locked content. Its
        // replacement below has the same four bytes of length, so the size cannot give the edit
        // away.
        write("proj/local/" + id + "/notes.md", "aaaa");
        add(id);
    }
    // Old files, so that the records a list writes are trusted by the next one.
    testing::set_modification_times(project() / "skills", testing::long_ago());
    const std::map<std::string, std::string> unchanged = {{"edited", "ok"}, {"kept", "ok"}};
    EXPECT_EQ(states(), unchanged);
    const fs::path record = project() / ".plumewise/skill-signatures";
    ASSERT_TRUE(fs::exists(record));
    // The first list wrote the record and this one starts with it, so both ways to the answer are
    // compared.
    EXPECT_EQ(states(), unchanged);

    testing::rewrite_keeping_modification_time(project() / "skills/edited/notes.md", "bbbb");
    const std::map<std::string, std::string> edited = {{"edited", "content-mismatch"}, {"kept", "ok"}};
    EXPECT_EQ(states(), edited);
    // Taken after the edit was found, so the damaged variants below derive from a record that a
    // list had just dealt with.
    const std::string written = testing::read_file(record);
    std::string foreign = written;
    for (std::size_t at = foreign.find("/skills/"); at != std::string::npos; at = foreign.find("/skills/", at + 1)) {
        foreign.replace(at, 8, "/skillz/");  // the same length, so that the record still parses
    }
    // In turn: no record at all, text that is no record, one cut short by 9 characters, and one
    // whose paths point to other folders. The empty string stands for deleting the file, not for
    // an empty file.
    for (const std::string& text : {std::string(), std::string("garbage"), written.substr(0, written.size() - 9), foreign}) {
        if (text.empty()) {
            fs::remove(record);
        } else {
            write("proj/.plumewise/skill-signatures", text);
        }
        // Checked twice because the first list meets the damaged record and the second meets
        // whatever the first left in its place.
        EXPECT_EQ(states(), edited) << text;
        EXPECT_EQ(states(), edited) << text;
    }
}

// A list looks at an installed folder by its recorded signatures, its folders' among them, and
// lists only a folder whose own signature moved: a file added, removed or renamed is found by its
// folder's. A record written before folders were signed still serves, and gains them.
TEST_F(SkillListTest, AFileAddedRemovedOrRenamedIsFoundByItsFolder) {
    struct Case {
        std::string id;
        std::function<void(const fs::path&)> change;  // of the installed folder
        std::string state;
    };
    // The changes cover the skill's top folder, a folder below it and a new folder. No case
    // rewrites an existing file, so the signatures of the files that remain cannot reveal them.
    const std::vector<Case> cases = {
        {"untouched", [](const fs::path&) {}, "ok"},
        {"added-top", [](const fs::path& skill) { std::ofstream(skill / "extra.md") << "x"; }, "content-mismatch"},
        {"added-below", [](const fs::path& skill) { std::ofstream(skill / "references/extra.md") << "x"; }, "content-mismatch"},
        {"removed-below", [](const fs::path& skill) { fs::remove(skill / "references/notes.md"); }, "content-mismatch"},
        {"renamed-below",
         [](const fs::path& skill) { fs::rename(skill / "references/notes.md", skill / "references/moved.md"); },
         "content-mismatch"},
        {"folder-added",
         [](const fs::path& skill) {
             // The new folder is in no earlier record, so what leads to it is the changed
             // signature of the skill's own folder.
             fs::create_directories(skill / "scripts");
             std::ofstream(skill / "scripts/run.sh") << "x";
         },
         "content-mismatch"},
    };
    std::map<std::string, std::string> unchanged;
    std::map<std::string, std::string> expected;
    for (const Case& c : cases) {
        // Two files, so that the references folder still exists after one of them is removed or
        // renamed.
        write("proj/local/" + c.id + "/references/notes.md", "aaaa");
        write("proj/local/" + c.id + "/references/guide.md", "bbbb");
        add(c.id);
        unchanged[c.id] = "ok";
        expected[c.id] = c.state;
    }
    testing::set_modification_times(project() / "skills", testing::long_ago());
    EXPECT_EQ(states(), unchanged);
    const fs::path record = project() / ".plumewise/skill-signatures";
    const std::string signed_folders = testing::read_file(record);
    // Each skill here has two folders, its own and references. The number also tells how many
    // lines follow it, which the stripping loop below relies on.
    EXPECT_NE(signed_folders.find("\nfolders 2\n"), std::string::npos);
    EXPECT_EQ(states(), unchanged);

    for (const Case& c : cases) c.change(project() / "skills" / c.id);
    // The second list starts from the record the first one left, so a change must not be taken as
    // the new normal once it has been seen.
    EXPECT_EQ(states(), expected);
    EXPECT_EQ(states(), expected);

    // The same record without its folders' signatures, as an older program wrote it.
    std::istringstream lines(signed_folders);
    std::string older;
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("folders ")) {
            older += line + '\n';
            continue;
        }
        // For "folders 2", substr(8) gives "2" and the next two lines are dropped. The counter is
        // tested before getline, so the line after the block is not consumed and the outer loop
        // reads it next.
        for (int skipped = std::stoi(line.substr(8)); skipped > 0 && std::getline(lines, line); --skipped) {
        }
    }
    ASSERT_EQ(older.find("folders "), std::string::npos);
    // This record dates from before the changes and lacks the folder signatures, so added and
    // removed files have to be found without them.
    write("proj/.plumewise/skill-signatures", older);
    EXPECT_EQ(states(), expected);
    EXPECT_NE(testing::read_file(record).find("\nfolders "), std::string::npos);
    EXPECT_EQ(states(), expected);
}

// The scan enters no hidden or tool folder of a skill, but the digest still reads them.
TEST_F(SkillListTest, ChangesInFoldersTheScanSkipsAreFound) {
    struct Case {
        std::string id;
        std::string changed;  // below the skill's folder
        bool link;            // a link there, else a file written
        std::string state;
    };
    const std::vector<Case> cases = {
        {"untouched", "", false, "ok"},
        {"hidden-file", ".env", false, "content-mismatch"},
        {"hidden-folder", ".cache/notes.md", false, "content-mismatch"},
        {"tool-folder", "node_modules/dep/index.js", false, "content-mismatch"},
        {"linked-in-tool-folder", "node_modules/dep/link", true, "integrity-error"},
    };
    for (const Case& c : cases) {
        // The package file makes node_modules/dep exist in each installed copy, which
        // create_symlink needs because it makes no parent folders. It also shows, through
        // "untouched", that a tool folder by itself is no mismatch.
        write("proj/local/" + c.id + "/node_modules/dep/package.json", "{}");
        add(c.id);
    }
    for (const Case& c : cases) {
        if (c.changed.empty()) continue;
        const fs::path changed = project() / "skills" / c.id / c.changed;
        if (c.link) {
            // The target lies inside the same skill, so it is the link itself that gives the
            // integrity error, not where it leads.
            fs::create_symlink(project() / "skills" / c.id / "SKILL.md", changed);
        } else {
            // write() joins its path to the scratch home, so the full path is first made relative
            // to it. It also makes the .cache folder, which does not exist yet.
            write(fs::relative(changed, home_.home()), "changed");
        }
    }
    std::map<std::string, std::string> expected;
    for (const Case& c : cases) expected[c.id] = c.state;
    EXPECT_EQ(states(), expected);
}

TEST_F(SkillListTest, GroupsSelectRootsAndUnknownOnesAreRefused) {
    add("app");
    add("lint", {"--group", "dev"});
    // With its folder gone, lint would fail a check, so the results below tell an excluded skill
    // from one that is merely fine.
    fs::remove_all(project() / "skills/lint");
    EXPECT_EQ(states({"--without", "dev"}),
              (std::map<std::string, std::string>{{"app", "ok"}, {"lint", "excluded"}}));
    // The missing folder belongs to the group left out, so the check passes.
    EXPECT_EQ(list({"--without", "dev", "--check"}).exit_code, 0);
    EXPECT_EQ(states({"--only", "dev"}), (std::map<std::string, std::string>{{"app", "excluded"}, {"lint", "missing-content"}}));

    // The second case names groups that both exist, so its refusal can only be about combining the
    // options.
    const std::vector<std::pair<std::vector<std::string>, std::string>> refusals = {
        {{"--only", "ops"}, "Error: Validation error: Unknown group 'ops'\n"},
        {{"--only", "dev", "--without", "default"}, "Error: Validation error: --only and --without cannot be used together\n"},
    };
    for (const auto& [args, error] : refusals) {
        const ProgramResult refused = list(args);
        EXPECT_EQ(refused.err, error);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.exit_code, 1);
    }
}

TEST_F(SkillListTest, OutsideAProjectAndWithConflictingScopesNothingIsListed) {
    const ProgramResult conflict =
        run_plumewise(home_, {"--global", "--skills-dir", "x", "skill", "list"}, project());
    EXPECT_EQ(conflict.err, "Error: --global and --skills-dir cannot be combined\n");
    EXPECT_EQ(conflict.exit_code, 1);

    // A lock that cannot be parsed stops the list instead of counting as a missing lock. Only the
    // start of the message is compared, as the parser's own detail follows it.
    write("proj/skills.lock", "not a lock");
    const ProgramResult broken = list();
    EXPECT_EQ(broken.err.rfind("Error: Configuration error: Failed to load skills.lock: ", 0), 0u) << broken.err;
    EXPECT_EQ(broken.exit_code, 2);
}

TEST_F(SkillListTest, GlobalSkillsAreListedFromTheGlobalLock) {
    const fs::path skills = global_dir() / "skills";
    write(".config/plumewise/skills/tool/SKILL.md", skill_md("tool"));
    write(".config/plumewise/skills/stray/SKILL.md", skill_md("stray"));
    // Computed from the folder as it stands, so that the lock written by hand matches it. SKILL.md
    // has to be written before this and notes.md after it, or "tool" would start out as a
    // mismatch.
    const std::string digest = core::model::content_digest_v2(skills / "tool");
    write(".config/plumewise/global-skills.lock",
          "covered_roots = [\"tool\"]\n\n[metadata]\nversion = \"3.0\"\n\n"
          "[[skills]]\nid = \"tool\"\nname = \"tool\"\ninstalled_at = \"2025-01-01T10:00:00Z\"\n"
          "[skills.origin]\ntype = \"git\"\nurl = \"https://example.com/tool.git\"\n"
          "[skills.resolved]\nversion = \"1.0.0\"\nchecksum = \"" + digest + "\"\n");
    // Runs from the home folder, which holds no project manifest, so the rows can come only from
    // the global lock and folders.
    const auto global_list = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--global", "skill", "list"});
        return run_plumewise(home_, args, home_.home());
    };

    const ProgramResult listed = global_list({"--json"});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    const nlohmann::json rows = nlohmann::json::parse(listed.out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["id"], "stray");
    EXPECT_EQ(rows[0]["reconciliation"], "extraneous");
    EXPECT_EQ(rows[1]["reconciliation"], "ok");
    // A root listed in covered_roots is owned by the global scope itself, and its constraint is
    // the URL of its origin.
    EXPECT_EQ(rows[1]["owners"], nlohmann::json::array({"direct:global"}));
    EXPECT_EQ(rows[1]["desired_constraint"], "https://example.com/tool.git");

    write(".config/plumewise/skills/tool/notes.md", "mine");
    const ProgramResult checked = global_list({"--check"});
    // Unlike the project check, the global one counts the extraneous folder as well, so both
    // skills are named, in the order of their ids.
    EXPECT_EQ(checked.err,
              "Error: Configuration error: Global state needs reconciliation: stray: extraneous; tool: content-mismatch\n");
    EXPECT_EQ(checked.exit_code, 2);
    EXPECT_NE(checked.out.find("tool   tool   Helps with tool   content-mismatch"), std::string::npos) << checked.out;

    EXPECT_EQ(global_list({"--only", "dev"}).err, "Error: Validation error: Unknown group 'dev'\n");
}

}  // namespace
}  // namespace plumewise::e2e
