// A router skill whose documents are SKILL.md files of their own, kept below its references/
// folder, installed from a git daemon beside a skill that shares a document's name: every command
// sees the declared skills only, reads the installed files, and warns of nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_embeddings_process.hpp"
#include "plumewise/testing/git_repos.hpp"
#include "plumewise_run.hpp"
#include "project_files.hpp"
#include "skill_repository_fixture.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;

/// The project's dependencies: the router, the skill named like one of its documents, and three others.
const std::vector<std::string> kDeclaredSkills = {kRouterSkill, kSharedSubSkillName, "pdf", "release-notes", "table-tools"};

// Writes one dependency as a TOML inline table on a line of its own. The values are put between
// quotes unescaped, so neither may contain a quote or a backslash. All entries can share one url,
// since subdir picks the skill's folder inside the repository.
std::string git_entry(const std::string& url, const std::string& name) {
    return name + " = { origin = { type = \"git\", url = \"" + url + "\", ref = { branch = \"main\" }, subdir = \"" +
           fixture_skill_folder(name) + "\" } }\n";
}

// Serves a committed skill repository and an embeddings endpoint from local processes, so that the
// commands run against real git and HTTP. Members are built in declaration order, which matters
// here: env_ is made from home_, and daemon_ needs repos_ first and is stopped before repos_ goes.
class NestedSkillFilesTest : public ::testing::Test {
protected:
    // The commit has to exist before a test installs, because the manifest entries ask for the
    // main branch of this repository.
    NestedSkillFilesTest() {
        repos_.create("team-skills").commit(skill_repository_files());
        // The key is a placeholder; the manifest sends embedding requests to the fake endpoint. It
        // must be set before run, which passes env_ to every command.
        env_["OPENAI_API_KEY"] = "sk-e2e";
    }

    fs::path project() const { return home_.home() / "proj"; }
    // An empty `where` means the project folder, which has to exist by then, so tests write the
    // manifest before their first command.
    ProgramResult run(std::vector<std::string> args, const fs::path& where = {}) const {
        args.insert(args.begin(), plumewise_binary());
        return testing::run_program({.argv = std::move(args), .env = env_, .cwd = where.empty() ? project() : where});
    }

    /// A project that declares kDeclaredSkills, its index served by the fake endpoint, installed.
    void install_project() const {
        // [dependencies] comes last because TOML puts each key under the nearest header above it,
        // and the entries appended in the loop must land in that table.
        std::string manifest = kProjectManifest + "[tool.plumewise.embedding]\nopenai_base_url = \"" +
                               embeddings_.base_url() + "/\"\nembedding_model = \"test-model\"\n\n[dependencies]\n";
        for (const std::string& name : kDeclaredSkills) manifest += git_entry(daemon_.url("team-skills"), name);
        write_text(project() / "skill-project.toml", manifest);
        const ProgramResult installed = run({"project", "install"});
        // A fatal assertion leaves only this function, so the calling test carries on and its own
        // checks fail too.
        ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
        EXPECT_EQ(installed.err.find("[WARNING]"), std::string::npos) << installed.err;
    }

    testing::ScratchHome home_;
    testing::Environment env_ = home_.environment();
    testing::GitRepos repos_;
    testing::GitDaemon daemon_{repos_};
    FakeEmbeddingsProcess embeddings_;
};

// A set, so that comparisons ignore the order in which a command lists the skills.
std::set<std::string> declared_ids() { return {kDeclaredSkills.begin(), kDeclaredSkills.end()}; }

TEST_F(NestedSkillFilesTest, EveryCommandSeesTheDeclaredSkillsOnlyAndReadsTheInstalledFiles) {
    install_project();
    // Must follow the install, since canonical fails on a path that does not exist. Links are
    // resolved because the paths the program prints are compared with this one as text.
    const fs::path installed_call_api = fs::canonical(project()) / "skills" / kSharedSubSkillName;
    struct Row {
        std::vector<std::string> args;
        std::function<void(const ProgramResult&)> check;
    };
    // The rows run from top to bottom on one installed project, so the search comes after the
    // forced rebuild and reads a fresh index.
    const std::vector<Row> rows = {
        {{"skill", "list", "--json"},
         [](const ProgramResult& result) {
             std::set<std::string> ids;
             for (const nlohmann::json& skill : nlohmann::json::parse(result.out)) {
                 ids.insert(skill["id"]);
                 EXPECT_EQ(skill["reconciliation"], "ok") << skill.dump();
             }
             // Equality works both ways: a missing skill fails, and so does a document from the
             // router's references/ folder listed as a skill.
             EXPECT_EQ(ids, declared_ids());
         }},
        {{"skill", "list", "--check"}, [](const ProgramResult& result) { EXPECT_EQ(result.exit_code, 0) << result.out; }},
        {{"skill", "read", kSharedSubSkillName},
         [&](const ProgramResult& result) {
             EXPECT_EQ(result.out, testing::read_file(installed_call_api / "SKILL.md"));
             // The equality above would also hold if both sides had the wrong text; this sentence
             // pins down which call-api was read.
             EXPECT_NE(result.out.find("The installed call-api."), std::string::npos);
         }},
        {{"skill", "read", kSharedSubSkillName, "--meta"},
         [&](const ProgramResult& result) {
             EXPECT_NE(result.out.find("  Source: " + installed_call_api.string() + " (the installed folder"),
                       std::string::npos)
                 << result.out;
         }},
        {{"index", "rebuild", "--force"},
         [](const ProgramResult& result) {
             // Five is the number of declared skills. A nested SKILL.md taken for a skill would
             // raise the count, and one skipped as invalid could show as failed.
             EXPECT_NE(result.out.find("Index rebuilt: 5 indexed, 0 unchanged, 0 removed, 0 failed"), std::string::npos)
                 << result.out;
         }},
        {{"skill", "search", "--local", "--paths", "call-api list-tables routed document"},
         [&](const ProgramResult& result) {
             // The capture group takes the path between the quotes, so the loop can visit each
             // root in the output without parsing the rest.
             const std::regex root("\"skill_root_path\": \"([^\"]*)\"");
             std::set<std::string> roots;
             for (std::sregex_iterator it(result.out.begin(), result.out.end(), root), end; it != end; ++it) {
                 roots.insert(fs::path((*it)[1].str()).filename().string());
                 // Each root must sit directly in the installed skills folder. One inside the
                 // router, such as a folder under references/, would have a different parent.
                 EXPECT_EQ(fs::path((*it)[1].str()).parent_path(), installed_call_api.parent_path());
             }
             // With no hits the loop would check nothing, so an empty search result has to be a
             // failure of its own.
             EXPECT_FALSE(roots.empty()) << result.out;
             EXPECT_TRUE(std::includes(declared_ids().begin(), declared_ids().end(), roots.begin(), roots.end()));
         }},
        {{"cli", "doctor"}, [](const ProgramResult&) {}},
        {{"skill", "update", "--check"},
         [](const ProgramResult& result) { EXPECT_EQ(result.exit_code, 0) << result.out << result.err; }},
    };
    for (const Row& row : rows) {
        // The trace uses the first two arguments, so each row needs at least two.
        SCOPED_TRACE(row.args[0] + " " + row.args[1]);
        const ProgramResult result = run(row.args);
        row.check(result);
        // Applied to every row, and for the doctor, whose own check is empty, this is the whole
        // test.
        EXPECT_EQ(result.err.find("Skipping invalid skill"), std::string::npos) << result.err;
    }
}

// A recursive add takes the router alone; its refusals name the folder they are about.
TEST_F(NestedSkillFilesTest, ARecursiveAddTakesTheRouterAloneAndNamesTheFolderOfEachRefusal) {
    const fs::path tree = project() / "vendor";  // inside the project: no warning about a path outside it
    // The same files as in the git repository, written as a plain folder, so this test adds from a
    // local path and installs nothing from the daemon.
    write_repository_files(tree, skill_repository_files());
    // The description points to a file that is never written, which is the one reason this skill
    // is refused below.
    write_text(tree / "broken/solo/SKILL.md", fixture_skill_md("solo", "Solo; see references/missing.md for the steps.", "Solo."));
    write_text(project() / "skill-project.toml", kProjectManifest);
    // The messages are compared with resolved paths, so the expected ones are built from the
    // canonical folder.
    const fs::path canonical_tree = fs::canonical(tree);
    const fs::path router = canonical_tree / fixture_skill_folder(kRouterSkill);

    const ProgramResult added = run({"skill", "add", router.string(), "--recursive", "--no-reindex"});
    ASSERT_EQ(added.exit_code, 0) << added.out << added.err;
    // The router's folder holds further SKILL.md files below references/, and a recursive scan
    // that went into them would find more than one.
    EXPECT_NE(added.out.find("Found 1 skill(s) in directory " + router.string()), std::string::npos) << added.out;
    EXPECT_EQ(added.err, "");
    std::set<std::string> ids;
    for (const nlohmann::json& skill : nlohmann::json::parse(run({"skill", "list", "--json"}).out)) {
        ids.insert(skill["id"]);
    }
    EXPECT_EQ(ids, std::set<std::string>{kRouterSkill});

    const fs::path plugins = canonical_tree / "plugins";
    // The two refusals differ in exit code: 2 when the same skill name is selected from two
    // folders, 1 when a skill fails validation. Both messages give full folder paths.
    const struct {
        fs::path tree;
        std::string error;
        int exit_code;
    } refusals[] = {
        {plugins, "Error: Validation error: skill '" + kPluginSkillName + "' was selected more than once, from " +
                      (plugins / "alpha-plugin/skills" / kPluginSkillName).string() + " and from " +
                      (plugins / "beta-plugin/skills" / kPluginSkillName).string() + "\n",
         2},
        {canonical_tree / "broken",
         "Error: Validation error: Validation failed for " + (canonical_tree / "broken/solo").string() +
             ": \u2717 Invalid file reference: File reference 'references/missing.md' in description does not exist\n",
         1},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.tree);
        const ProgramResult result = run({"skill", "add", refusal.tree.string(), "--recursive", "--no-reindex"});
        EXPECT_EQ(result.exit_code, refusal.exit_code);
        // Only the last line is compared, so progress text may come before it. last_line gives the
        // line without its newline, which is added back to match the expected text.
        EXPECT_EQ(last_line(result.err) + "\n", refusal.error) << result.err;
    }
}

}  // namespace
}  // namespace plumewise::e2e
