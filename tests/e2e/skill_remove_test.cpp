// `skill remove` run like a user: skills added to a project in a scratch home by `skill add`, a
// global lock beside the user's global skills, a terminal for the question, and an index filled
// through the fake embeddings endpoint.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_embeddings_process.hpp"
#include "plumewise/testing/pty_run.hpp"
#include "plumewise/testing/tree_snapshot.hpp"
#include "plumewise_run.hpp"
#include "skill_md_text.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;

// Drives the remove command from outside and checks both what it prints and what is left of the
// folder, the manifest, the lock and the index row. The project fixture prepares sources x and y,
// add() installs them, and remove() runs without a terminal, which makes --force or --dry-run
// necessary; remove_in_terminal() answers the question instead. The global fixture reuses all this
// and builds a global skill from a project install, since it needs a real digest for its lock.
// Several tests remove a skill again afterwards to show that an absent one is no error.
const std::string kRefusal = "Non-interactive removal requires --force; use --dry-run to preview changes";

class SkillRemoveTest : public ::testing::Test {
protected:
    // Writes the sources alone and installs nothing, so each test decides through add() which
    // skills are present. The sources lie outside the skills folder and survive a removal, which
    // lets a test add the same skill again.
    SkillRemoveTest() {
        write("proj/skill-project.toml", "[tool.plumewise]\nskills_directory = \"skills\"\n\n[dependencies]\n");
        for (const std::string id : {"x", "y"}) write("proj/local/" + id + "/SKILL.md", skill_md(id));
    }

    fs::path project() const { return home_.home() / "proj"; }
    fs::path global_dir() const { return home_.config_home() / "plumewise"; }
    fs::path write(const fs::path& relative, const std::string& content) const {
        const fs::path path = home_.home() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    ProgramResult run(std::vector<std::string> args) const { return run_plumewise(home_, std::move(args), project()); }
    ProgramResult remove(std::vector<std::string> args) const {
        args.insert(args.begin(), {"skill", "remove"});
        return run(std::move(args));
    }
    void add(const std::string& id) const {
        const ProgramResult result = run({"skill", "add", "./local/" + id});
        ASSERT_EQ(result.exit_code, 0) << result.err;
    }
    // Runs the program on a pseudo-terminal, with the answer typed into it, because the question
    // is asked only there; an ordinary run without --force gets the refusal. The result has one
    // screen text instead of separate output and error.
    testing::PtyResult remove_in_terminal(const std::string& typed) const {
        return testing::run_in_pty({.argv = {plumewise_binary(), "skill", "remove", "x"},
                                    .env = home_.environment(),
                                    .cwd = project(),
                                    .typed = typed});
    }
    // Read anew at each call, so a check after a removal sees the current file.
    std::string manifest() const { return testing::read_file(project() / "skill-project.toml"); }
    std::string lock() const { return testing::read_file(project() / "skills.lock"); }

    testing::ScratchHome home_;
};

TEST_F(SkillRemoveTest, OptionChecksComeInTheirOrder) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Where a case breaks several rules, the expected error is the one tested first: the
    // conflicting reindex options are reported although the id is bad as well, and one bad id
    // refuses the whole call even beside a good one. In the last case x is not installed, so the
    // need for --force is tested before the lookup.
    const std::vector<Case> cases = {
        {{"--global", "--skills-dir", "s", "skill", "remove", "x"}, "--global and --skills-dir cannot be combined"},
        {{"skill", "remove", "bad id!", "--reindex", "--no-reindex"}, "--reindex and --no-reindex cannot be used together"},
        {{"skill", "remove", "--force"}, "No skill IDs provided"},
        {{"skill", "remove", "x", "bad id!", "--force"}, "Invalid skill ID format: "},
        {{"skill", "remove", "x"}, kRefusal},
    };
    for (const Case& check : cases) {
        const ProgramResult result = run(check.args);
        EXPECT_EQ(result.exit_code, 1) << check.args.back();
        // Only the start is compared, because the message about a bad id goes on after the
        // expected text.
        EXPECT_TRUE(result.err.starts_with("Error: Validation error: " + check.error)) << result.err;
    }
}

TEST_F(SkillRemoveTest, JsonWithoutForceIsRefusedWithTheFailureDocument) {
    add("x");
    const ProgramResult result = remove({"x", "--json"});
    EXPECT_EQ(result.exit_code, 1);
    // With --json the failure is reported inside the document on standard output, so a script
    // reading it finds the reason there, and no plain error line appears.
    EXPECT_EQ(result.err.find("Error: "), std::string::npos) << result.err;
    EXPECT_NE(result.out.find("Validation error: " + kRefusal), std::string::npos) << result.out;
    EXPECT_TRUE(fs::exists(project() / "skills/x"));
}

TEST_F(SkillRemoveTest, TheTerminalAsksAndOnlyYesGoesAhead) {
    add("x");
    // An answer that merely begins with "y" does not count, and neither does just pressing Enter.
    for (const std::string answer : {"n", "yep", ""}) {
        // A snapshot of the whole project, so that a cancelled removal is shown to leave the
        // manifest and lock alone as well as the folder.
        const auto before = testing::tree_snapshot(project());
        const testing::PtyResult cancelled = remove_in_terminal(answer + "\n");
        EXPECT_EQ(cancelled.exit_code, 1) << answer;
        // The terminal turns each line end into a carriage return and newline, hence the "\r\n" in
        // the expected screen text.
        EXPECT_NE(cancelled.screen.find("[WARNING] This will permanently remove the following skills:\r\n  - x\r\n"
                                        "Are you sure you want to continue? (y/n): "),
                  std::string::npos)
            << cancelled.screen;
        EXPECT_NE(cancelled.screen.find("Removal cancelled; no changes were applied"), std::string::npos)
            << cancelled.screen;
        EXPECT_EQ(testing::tree_snapshot(project()), before) << answer;
    }
    // Spaces around the answer and its case are ignored, so " YES " is accepted like "y".
    for (const std::string answer : {" YES ", "y"}) {
        // In the first round x is still there from the cancelled attempts; the second has to add
        // it again because the first removed it.
        if (!fs::exists(project() / "skills/x")) add("x");
        const testing::PtyResult confirmed = remove_in_terminal(answer + "\n");
        EXPECT_EQ(confirmed.exit_code, 0) << confirmed.screen;
        EXPECT_NE(confirmed.screen.find("Removed skill: x"), std::string::npos) << confirmed.screen;
        EXPECT_FALSE(fs::exists(project() / "skills/x")) << answer;
    }
}

TEST_F(SkillRemoveTest, ForceRemovesFolderManifestKeyAndLockEntry) {
    add("x");
    add("y");
    // The repeated id is handled once and reported once, and the unknown one does not stop the
    // others or change the exit code.
    const ProgramResult result = remove({"x", "x", "ghost", "--force"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out,
              "Removed skill: x\nSkill 'ghost' was already absent; no changes made\n"
              "[OK] Updated skill-project.toml and skills.lock\n");
    EXPECT_FALSE(fs::exists(project() / "skills/x"));
    EXPECT_TRUE(fs::exists(project() / "skills/y"));
    EXPECT_EQ(manifest().find("[dependencies.x"), std::string::npos) << manifest();
    EXPECT_EQ(lock().find("id = \"x\""), std::string::npos) << lock();
    // The entry of y has to survive, which shows that the lock was edited and not simply emptied.
    EXPECT_NE(lock().find("id = \"y\""), std::string::npos) << lock();

    const ProgramResult again = remove({"x", "--force"});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    // Nothing changed this time, so the line about updated files is missing too.
    EXPECT_EQ(again.out, "Skill 'x' was already absent; no changes made\n");
}

TEST_F(SkillRemoveTest, JsonTargetsCarryTheChangeWordsAndAbsentOnesAreUnchanged) {
    add("x");
    const nlohmann::json preview = nlohmann::json::parse(remove({"x", "ghost", "--dry-run", "--json"}).out);
    EXPECT_EQ(preview["dry_run"], true);
    EXPECT_EQ(preview["outcome"], "changed");
    // The targets keep the order of the arguments, so index 0 is x and 1 is ghost. A preview uses
    // the same change words as the real removal below; the dry_run member tells them apart.
    EXPECT_EQ(preview["targets"][0]["changes"], (std::vector<std::string>{"manifest", "lock", "delete files"}));
    EXPECT_EQ(preview["targets"][1]["outcome"], "unchanged");
    EXPECT_TRUE(fs::exists(project() / "skills/x"));

    const ProgramResult text_preview = remove({"x", "ghost", "--dry-run"});
    // The text preview names the absent skill along with the present one; only the JSON form marks
    // it as unchanged.
    EXPECT_EQ(text_preview.out, "Would remove x, ghost; no changes were applied\n");

    const nlohmann::json removed = nlohmann::json::parse(remove({"x", "--force", "--json"}).out);
    EXPECT_EQ(removed["dry_run"], false);
    EXPECT_EQ(removed["targets"][0]["changes"], (std::vector<std::string>{"manifest", "lock", "delete files"}));
    EXPECT_FALSE(fs::exists(project() / "skills/x"));

    const nlohmann::json absent = nlohmann::json::parse(remove({"x", "--force", "--json"}).out);
    EXPECT_EQ(absent["outcome"], "unchanged");
    EXPECT_EQ(absent["targets"][0]["changes"], nlohmann::json::array());
}

// The folder is kept, and the refusal says what would remove the skill or bring its content back.
TEST_F(SkillRemoveTest, AnEditedFolderIsKeptAndNamed) {
    add("x");
    const fs::path folder = project() / "skills/x";
    // Starts with the full stop that ends the reason, because both messages below are a reason
    // followed by this same advice.
    const std::string advice = ". Delete " + folder.string() +
                               " yourself (what is in it goes with it) and run `plumewise skill remove x` again; or "
                               "delete it and run `plumewise project install` to get the locked content back\n";
    struct Row {
        std::string edit;
        int exit_code;
        std::string err;
    };
    // An edit that was found exits with 2, a folder that could not be checked with 1. In both
    // cases the folder stays, so failing to compare counts as a reason to keep it.
    const std::vector<Row> rows = {
        {"notes.md", 2, "Error: Invalid operation: Skill 'x' is locally modified; Plumewise will not delete it" + advice},
        {"pipe", 2,
         "Error: Validation error: Skill 'x' cannot be checked for local edits: refusing to hash FIFO: " +
             (folder / "pipe").string() + advice},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.edit);
        if (row.edit == "pipe") {
            // Opening a FIFO for reading waits until something writes to it, so a digest that
            // tried to read this one could hang. The message shows that it is refused by its type
            // instead.
            ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
        } else {
            write("proj/skills/x/" + row.edit, "mine\n");
        }
        const ProgramResult result = remove({"x", "--force"});
        EXPECT_EQ(result.exit_code, row.exit_code);
        EXPECT_EQ(result.err, row.err);
        EXPECT_TRUE(fs::exists(folder / row.edit));
        // The manifest entry has to stay together with the folder, or the skill would be left half
        // removed.
        EXPECT_NE(manifest().find("[dependencies.x"), std::string::npos);
        // Takes the edit away again, so that the next row starts from a folder that matches the
        // lock.
        fs::remove(folder / row.edit);
    }
    // What the refusal advises works.
    fs::remove_all(folder);
    // The first refusal left the lock entry in place, which is what allows the install to restore
    // the deleted folder.
    EXPECT_EQ(run({"project", "install"}).exit_code, 0);
    EXPECT_TRUE(fs::exists(folder / "SKILL.md"));
    // The other half of the advice: with the folder already gone, the removal still has the
    // manifest entry to take out and succeeds.
    fs::remove_all(folder);
    const ProgramResult removed = remove({"x", "--force"});
    EXPECT_EQ(removed.exit_code, 0) << removed.err;
    EXPECT_EQ(manifest().find("[dependencies.x"), std::string::npos);
}

// Reads the ids of the index rows straight from the database file.
std::vector<std::string> index_row_ids(const fs::path& database) {
    std::vector<std::string> ids;
    sqlite3* connection = nullptr;
    // Opened read-only so that a missing database is an error and not created empty. EXPECT is
    // used because ASSERT returns without a value and cannot stand in a function that returns one.
    EXPECT_EQ(sqlite3_open_v2(database.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    // Sorted in the query, so that the result can be compared with a plain list whatever order the
    // rows were stored in.
    EXPECT_EQ(sqlite3_prepare_v2(connection, "SELECT id FROM skills ORDER BY id", -1, &statement, nullptr), SQLITE_OK);
    while (sqlite3_step(statement) == SQLITE_ROW) ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    // The statement has to be finalized first, since sqlite3_close refuses to close a connection
    // that still has one open.
    sqlite3_finalize(statement);
    sqlite3_close(connection);
    return ids;
}

TEST_F(SkillRemoveTest, TheIndexRowOfARemovedSkillGoesEvenWithoutAReindex) {
    const FakeEmbeddingsProcess fake;
    // Replaces the manifest of the fixture and has to come before the adds, which write their
    // dependencies into it. The base URL points to the local fake, so the embeddings come from
    // there.
    write("proj/skill-project.toml", "[tool.plumewise]\nskills_directory = \"skills\"\n"
                                     "[tool.plumewise.embedding]\nopenai_base_url = \"" + fake.base_url() + "/\"\n"
                                     "embedding_model = \"test-model\"\n\n[dependencies]\n");
    testing::Environment env = home_.environment();
    env["OPENAI_API_KEY"] = "sk-e2e";
    // Starts the binary directly instead of through run(), because these calls need the
    // environment with the key in it.
    const auto plumewise = [&](std::vector<std::string> args) {
        args.insert(args.begin(), plumewise_binary());
        return testing::run_program({.argv = std::move(args), .env = env, .cwd = project()});
    };
    // Added without indexing, so the rebuild below is what fills both rows.
    for (const std::string id : {"x", "y"}) ASSERT_EQ(plumewise({"skill", "add", "./local/" + id, "--no-reindex"}).exit_code, 0);
    ASSERT_EQ(plumewise({"index", "rebuild"}).exit_code, 0);
    const fs::path database = project() / "skills/.plumewise/index.db";
    // Without both rows at this point, the final check could pass for the wrong reason.
    ASSERT_EQ(index_row_ids(database), (std::vector<std::string>{"x", "y"}));

    // With --no-reindex no new index is built, so the row of x has to be deleted by the removal
    // itself, and that of y left as it was.
    const ProgramResult result = plumewise({"skill", "remove", "x", "--force", "--no-reindex"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(index_row_ids(database), std::vector<std::string>{"y"});
}

// Adds a global skill to the project fixture. The tests need a lock whose checksum really matches
// the folder, since a removal refuses a folder that differs from it.
class GlobalSkillRemoveTest : public SkillRemoveTest {
protected:
    /// Adds x to the project for its locked digest, then installs the same folder as a global skill.
    void install_global_x() const {
        add("x");
        std::smatch digest;
        // Kept in a variable because the match holds iterators into the searched string; searching
        // the temporary returned by lock() would leave them dangling, and the library rejects it.
        const std::string project_lock = lock();
        // Takes the first checksum in the lock, which is that of x because no other skill has been
        // added. Group 1 is the digest with its prefix but without the quotes.
        ASSERT_TRUE(std::regex_search(project_lock, digest, std::regex("checksum = \"(sha256-tree-v2:[0-9a-f]{64})\"")));
        // The recursive copy makes the folder x itself but not the folders above it.
        fs::create_directories(global_dir() / "skills");
        fs::copy(project() / "skills/x", global_dir() / "skills/x", fs::copy_options::recursive);
        // Written by hand, with the digest taken from the project: the copied folder has the same
        // content, so it counts as unedited. The origin path is not created here, and the removals
        // do not need it.
        write(".config/plumewise/global-skills.lock",
              "covered_roots = [\"x\"]\n[metadata]\nversion = \"3.0\"\n\n[[skills]]\nid = \"x\"\nname = \"x\"\n"
              "installed_at = \"2025-01-01T10:00:00Z\"\n[skills.origin]\ntype = \"local\"\npath = \"/src/x\"\n"
              "[skills.resolved]\nversion = \"1.0.0\"\nchecksum = \"" + digest[1].str() + "\"\n");
    }
    // The scope option belongs to the program and stands before the command words, not among the
    // arguments of remove.
    ProgramResult remove_global(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--global", "skill", "remove"});
        return run(std::move(args));
    }
};

TEST_F(GlobalSkillRemoveTest, ForceTakesTheEntryAndTheFolder) {
    install_global_x();
    const ProgramResult preview = remove_global({"x", "ghost", "--dry-run"});
    EXPECT_EQ(preview.out, "Would remove x, ghost; no changes were applied\n");

    const ProgramResult result = remove_global({"x", "ghost", "--force"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // The global scope has no manifest, so only the lock is named as updated.
    EXPECT_EQ(result.out,
              "Removed global skill: x\nGlobal skill 'ghost' was already absent; no changes made\n"
              "[OK] Updated global-skills.lock\n");
    EXPECT_FALSE(fs::exists(global_dir() / "skills/x"));
    EXPECT_EQ(testing::read_file(global_dir() / "global-skills.lock").find("id = \"x\""), std::string::npos);

    // A repeated removal succeeds in the global scope as well, and the document names the scope it
    // acted on.
    const nlohmann::json absent = nlohmann::json::parse(remove_global({"x", "--force", "--json"}).out);
    EXPECT_EQ(absent["scope"], "global");
    EXPECT_EQ(absent["outcome"], "unchanged");
}

TEST_F(GlobalSkillRemoveTest, AnEditedGlobalSkillIsKept) {
    install_global_x();
    // Added after the lock was written, so the folder no longer matches its digest and has to be
    // kept.
    write(".config/plumewise/skills/x/notes.md", "mine\n");
    const ProgramResult result = remove_global({"x", "--force"});
    EXPECT_EQ(result.exit_code, 2);
    // The same rule as in a project, but reported as a configuration error, and the advised
    // commands carry --global so that they act on this scope.
    EXPECT_EQ(result.err,
              "Error: Configuration error: global skill 'x' is locally modified; Plumewise will not delete it. Delete " +
                  (global_dir() / "skills/x").string() +
                  " yourself (what is in it goes with it) and run `plumewise skill remove x --global` again; or delete "
                  "it and run `plumewise project install --global` to get the locked content back\n");
    EXPECT_TRUE(fs::exists(global_dir() / "skills/x/notes.md"));
}

}  // namespace
}  // namespace plumewise::e2e
