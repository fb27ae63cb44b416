// `marketplace create` run like a user: a folder of skills in a scratch home, the catalogue it
// writes, `--check`, writes cut short by a file-size limit, and the catalogue served from a git
// daemon and read back by `skill search`.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/testing/git_repos.hpp"
#include "plumewise/testing/tree_snapshot.hpp"
#include "plumewise_run.hpp"
#include "skill_md_text.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;
using Files = std::map<std::string, std::string>;

// Runs the command as a child program on real folders and compares its exit code, printed text and
// written bytes with literal expectations. The fixture lays a small skill tree in a scratch home
// before each test, and its helper adds the command words and runs in that tree unless given
// another folder. Several tests depend on order: a catalogue is written first, then a skill is
// added, then the bytes are read back to see whether they moved. The refusal test lays a separate
// folder for each case, and the last test feeds the written catalogue to a second command.
std::string metadata(const std::string& body) { return "[metadata]\n" + body; }

// Works on its own copy, so the shared set a case starts from stays as it was. A path already in
// the map keeps its old content, because insert does not overwrite.
Files with(Files files, const std::pair<std::string, std::string>& more) {
    files.insert(more);
    return files;
}

// Two skills at different depths, and one in a hidden folder that must never be scanned (it has
// no skill-project.toml, so reading it would fail the run).
const Files kCatalogue = {
    {"skills/pdf/SKILL.md", skill_md_with_fields("pdf")},
    {"skills/pdf/skill-project.toml", metadata("id = \"pdf\"\nversion = \"2.0.0\"\n")},
    {"skills/office/pptx/SKILL.md", skill_md_with_fields("pptx", "version: 1.4.0\n")},
    {"skills/office/pptx/skill-project.toml", metadata("id = \"acme/pptx\"\n")},
    {".drafts/ghost/SKILL.md", skill_md_with_fields("ghost")},
    {"README.md", "# skills\n"},
};

// GoogleTest builds a new fixture for each test, so a catalogue or skill added by one test is not
// there for the next. The scratch home is a member and therefore exists before the constructor
// body lays files in it.
class MarketplaceCreateTest : public ::testing::Test {
protected:
    MarketplaceCreateTest() { lay(tree(), kCatalogue); }

    fs::path tree() const { return home_.home() / "catalogue"; }
    // The command prints the resolved path of its default output, so the expectation resolves the
    // folder too. Only the folder is resolved: it must exist, while the catalogue itself may not
    // have been written yet.
    fs::path catalogue_file() const { return fs::canonical(tree()) / ".claude-plugin/marketplace.json"; }
    // Adds to a tree or overwrites files in it, and removes nothing, so a later call can grow a
    // tree already catalogued. Each stream is a temporary that closes at the end of its statement,
    // so the content is on disk before a command runs.
    static void lay(const fs::path& root, const Files& files) {
        for (const auto& [relative, content] : files) {
            fs::create_directories((root / relative).parent_path());
            std::ofstream(root / relative, std::ios::binary) << content;
        }
    }
    // Takes the arguments by value, so a test can keep its own vector, extend it and run again. An
    // empty `cwd` means the fixture's tree, which is also what "." and a relative `-o` then refer
    // to.
    ProgramResult create(std::vector<std::string> args, const fs::path& cwd = {}) const {
        args.insert(args.begin(), {"marketplace", "create"});
        return run_plumewise(home_, args, cwd.empty() ? tree() : cwd);
    }

    testing::ScratchHome home_;
};

// The document's one plugin, opened by `head` (its name and description lines), listing both skills.
std::string plugins(const std::string& head) {
    // Ends with the braces that close the whole document, so a caller supplies only the text from
    // the opening brace up to this key. The skills stand in path order, office/pptx before pdf,
    // and the byte comparison holds the command to that order.
    return "  \"plugins\": [\n    {\n" + head +
           "      \"source\": \"./\",\n      \"strict\": false,\n"
           "      \"skills\": [\n        \"./skills/office/pptx\",\n        \"./skills/pdf\"\n      ]\n    }\n  ]\n}\n";
}

TEST_F(MarketplaceCreateTest, WritesOnePluginListingEverySkillByItsPath) {
    // Without `--name` the folder's own name, "catalogue", serves for both the marketplace and its
    // plugin.
    const ProgramResult result = create({".", "--owner-name", "Team"});

    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "[OK] Created marketplace.json: " + catalogue_file().string() + "\n   Found 2 skills\n");
    EXPECT_EQ(testing::read_file(catalogue_file()),
              "{\n"
              "  \"name\": \"catalogue\",\n"
              "  \"owner\": {\n    \"name\": \"Team\"\n  },\n" +
                  plugins("      \"name\": \"catalogue\",\n"));

    // No folder is given here, so the working directory is scanned. The output path is printed
    // back as typed, not resolved, and the description is expected twice: in the metadata and in
    // the plugin.
    const ProgramResult described = create({"--name", "team-skills", "--owner-name", "Team", "--owner-email",
                                             "team@example.org", "--description", "Team skills", "--repo-version",
                                             "3.1.0", "-o", "catalogue.json"});
    ASSERT_EQ(described.exit_code, 0) << described.err;
    EXPECT_EQ(described.out, "[OK] Created marketplace.json: catalogue.json\n   Found 2 skills\n");
    EXPECT_EQ(testing::read_file(tree() / "catalogue.json"),
              "{\n"
              "  \"name\": \"team-skills\",\n"
              "  \"owner\": {\n    \"name\": \"Team\",\n    \"email\": \"team@example.org\"\n  },\n"
              "  \"metadata\": {\n    \"description\": \"Team skills\",\n    \"version\": \"3.1.0\"\n  },\n" +
                  plugins("      \"name\": \"team-skills\",\n      \"description\": \"Team skills\",\n"));

    ASSERT_EQ(create({"--owner-name", "Team", "--repo-version", "3.1.0", "-o", "versioned.json"}).exit_code, 0);
    // A version without a description gives a metadata object holding the version alone, and the
    // plugin goes straight from its name to its source with no empty description between them.
    EXPECT_NE(testing::read_file(tree() / "versioned.json")
                  .find("  },\n  \"metadata\": {\n    \"version\": \"3.1.0\"\n  },\n  \"plugins\": [\n    {\n"
                        "      \"name\": \"catalogue\",\n      \"source\""),
              std::string::npos);
}

TEST_F(MarketplaceCreateTest, CheckComparesTheBytesOnDisk) {
    const std::vector<std::string> options = {".", "--owner-name", "Team"};
    ASSERT_EQ(create(options).exit_code, 0);
    // The check gets the same options as the run that wrote the file, since the owner is part of
    // the bytes compared.
    std::vector<std::string> check = options;
    check.push_back("--check");

    const ProgramResult fresh = create(check);
    EXPECT_EQ(fresh.exit_code, 0) << fresh.err;
    EXPECT_EQ(fresh.out, "[OK] " + catalogue_file().string() + " is up to date\n   Found 2 skills\n");

    lay(tree(), {{"skills/lint/SKILL.md", skill_md_with_fields("lint")}, {"skills/lint/skill-project.toml", metadata("id = \"lint\"\n")}});
    // Read after the third skill is laid and before the check, so the later comparison shows that
    // a failing `--check` reports the difference without rewriting the file.
    const std::string written = testing::read_file(catalogue_file());
    const ProgramResult stale = create(check);
    EXPECT_EQ(stale.exit_code, 1);
    EXPECT_EQ(stale.err, "Error: Validation error: " + catalogue_file().string() +
                             " is out of date with the skills on disk. Run `plumewise marketplace create` and commit "
                             "the result.\n");
    EXPECT_EQ(testing::read_file(catalogue_file()), written);

    // `--check` is still in the vector, so this checks a file that was never written; it must fail
    // and must not create it.
    check.insert(check.end(), {"-o", "missing.json"});
    const ProgramResult missing = create(check);
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err, "Error: Validation error: Cannot check missing.json: No such file or directory. Run "
                           "`plumewise marketplace create` to generate it.\n");
    EXPECT_FALSE(fs::exists(tree() / "missing.json"));
}

// A file-size limit of zero makes the first byte written fail: as a write error when the signal
// is ignored, as a crash when it is not. Either way the earlier catalogue stays whole.
TEST_F(MarketplaceCreateTest, AWriteCutShortLeavesTheEarlierCatalogueWhole) {
    ASSERT_EQ(create({".", "--owner-name", "Team"}).exit_code, 0);
    const std::string earlier = testing::read_file(catalogue_file());
    // A third skill makes the new document differ from the earlier one. Otherwise a completed
    // write would leave the same bytes and the comparison below would prove nothing.
    lay(tree(), {{"skills/lint/SKILL.md", skill_md_with_fields("lint")}, {"skills/lint/skill-project.toml", metadata("id = \"lint\"\n")}});

    struct Case {
        const char* shell;
        int exit_code;
        std::string err;
    };
    // The argument after the script becomes `$0`, so the binary's path needs no quoting into the
    // text. `exec` keeps the limit and the ignored signal while replacing the shell, so the result
    // is the program's own: exit code 1 for a reported write error, -1 when the signal ends it.
    const Case cases[] = {
        {"trap '' XFSZ; ulimit -f 0; exec \"$0\" marketplace create . --owner-name Team", 1,
         "Error: Validation error: Failed to write marketplace.json: File too large\n"},
        {"ulimit -f 0; exec \"$0\" marketplace create . --owner-name Team", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shell);
        const ProgramResult result = testing::run_program(
            {.argv = {"bash", "-c", c.shell, plumewise_binary()}, .env = home_.environment(), .cwd = tree()});
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
        if (c.exit_code != -1) EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(testing::read_file(catalogue_file()), earlier);
    }
    // The check still finds the file stale, which confirms that the unchanged bytes really are the
    // two-skill catalogue and that a new one was due.
    EXPECT_EQ(create({".", "--owner-name", "Team", "--check"}).exit_code, 1);
}

TEST_F(MarketplaceCreateTest, RefusesTreesItCannotCatalogue) {
    struct Case {
        const char* what;
        Files files;
        std::vector<std::string> args;
        std::string error;  ///< "{root}" stands for the canonical scanned folder
    };
    const std::string cannot = "Cannot catalog the skill at {root}/s: Validation error: ";
    // One skill with nothing wrong in it, so a case built on it is refused only for its arguments.
    const Files plain = {{"s/SKILL.md", skill_md_with_fields("s")}, {"s/skill-project.toml", metadata("id = \"s\"\n")}};
    const std::vector<Case> cases = {
        {"no owner", plain, {"."}, "Owner name is required. Use --owner-name: Claude Code rejects a marketplace without an owner."},
        {"no manifest", {{"s/SKILL.md", skill_md_with_fields("s")}}, {"."},
         cannot + "skill-project.toml is required but not found in: {root}/s"},
        {"no metadata", {{"s/SKILL.md", skill_md_with_fields("s")}, {"s/skill-project.toml", "[dependencies]\n"}}, {"."},
         cannot + "{root}/s/skill-project.toml has no [metadata] section, so the skill declares no id"},
        {"empty id", {{"s/SKILL.md", skill_md_with_fields("s")}, {"s/skill-project.toml", metadata("id = \"\"\n")}}, {"."},
         cannot + "{root}/s/skill-project.toml [metadata] section must have a non-empty 'id' field"},
        {"bad toml", {{"s/SKILL.md", skill_md_with_fields("s")}, {"s/skill-project.toml", "[metadata\n"}}, {"."},
         cannot + "Failed to parse {root}/s/skill-project.toml: TOML parse error at line 1"},
        {"same id, no versions",
         {{"a/SKILL.md", skill_md_with_fields("a")}, {"a/skill-project.toml", metadata("id = \"x\"\n")},
          {"b/SKILL.md", skill_md_with_fields("b")}, {"b/skill-project.toml", metadata("id = \"x\"\n")}},
         {"."},
         "Skills at {root}/a and {root}/b both declare id 'x' version '1.0.0'. Give them distinct ids or versions in "
         "skill-project.toml."},
        {"the root is the skill", {{"SKILL.md", skill_md_with_fields("s")}, {"skill-project.toml", metadata("id = \"s\"\n")}}, {"."},
         "Skill at {root} is the catalog root itself, so it has no path within the catalog"},
        {"output elsewhere", with(plain, {"../elsewhere/notes.md", "notes"}), {".", "-o", "../elsewhere/marketplace.json"},
         "Skill at {root}/s is outside the catalog root {home}/elsewhere. A catalog can only list skills beneath the "
         "directory its paths resolve against; move the skill under that root, or write the catalog somewhere that "
         "contains it."},
        {"only hidden skills", {{".hidden/s/SKILL.md", skill_md_with_fields("s")}}, {"."}, "No skills found in directory: {root}"},
        {"no such folder", {}, {"absent"}, "Failed to resolve path: No such file or directory"},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path root = home_.home() / ("case-" + std::to_string(++number));
        // The last case has no files, so its folder must be made here to serve as working
        // directory and to be resolved; only its argument, "absent", names something missing.
        fs::create_directories(root);
        lay(root, c.files);
        std::vector<std::string> args = c.args;
        // Building a string makes this compare text, not pointers. The other cases get an owner,
        // so the missing owner cannot be the reason they are refused.
        if (c.what != std::string("no owner")) args.insert(args.end(), {"--owner-name", "Team"});
        const std::map<std::string, std::string> before = testing::tree_snapshot(root);

        const ProgramResult result = create(args, root);

        std::string expected = c.error;
        // Messages carry resolved paths, so the marks are filled with canonical ones. For "output
        // elsewhere", the eighth case, {root}/s becomes case-8/s under the scratch home, and
        // {home}/elsewhere is the sibling folder that its extra notes file brought into being.
        for (const auto& [mark, value] : {std::pair{std::string("{root}"), fs::canonical(root).string()},
                                          std::pair{std::string("{home}"), fs::canonical(home_.home()).string()}}) {
            for (std::size_t at; (at = expected.find(mark)) != std::string::npos;) expected.replace(at, mark.size(), value);
        }
        EXPECT_EQ(result.exit_code, 1);
        // `rfind` from position 0 returns 0 only when the text starts with the expectation. The
        // "bad toml" case relies on this, as it leaves the rest of the parser's message open.
        EXPECT_EQ(result.err.rfind("Error: Validation error: " + expected, 0), 0u) << result.err;
        // A refused run must leave the scanned folder as it was, with no catalogue or partial file
        // in it.
        EXPECT_EQ(testing::tree_snapshot(root), before);
    }
}

// The catalogue committed beside its skills and served by git is what a git-marketplace
// repository lists: each skill with the name, version and description of its own folder.
TEST_F(MarketplaceCreateTest, ACommittedCatalogueIsListedByTheRepositoryReader) {
    ASSERT_EQ(create({".", "--owner-name", "Team"}).exit_code, 0);
    Files committed;
    for (const auto& [relative, content] : testing::tree_snapshot(tree())) {
        // The snapshot marks folders with "<dir>", and a commit takes only files. The hidden draft
        // is committed as well, so the count of two below also shows that the reader does not list
        // it.
        if (content != "<dir>") committed[relative] = content;
    }
    testing::GitRepos repos;
    repos.create("market").commit(committed);
    // Declared after the repositories it serves, so it is destroyed before them.
    const testing::GitDaemon daemon(repos);
    const fs::path project = home_.home() / "project";
    lay(project, {{"skill-project.toml", "[tool.plumewise]\nskills_directory = \"skills\"\n\n"
                                         "[[tool.plumewise.repositories]]\nname = \"m\"\ntype = \"git-marketplace\"\n"
                                         "url = \"" + daemon.url("market") + "\"\npriority = 1\n"}});

    // "Helps" occurs in both skills' descriptions, so one query can return both.
    const ProgramResult result = run_plumewise(home_, {"skill", "search", "Helps", "--json"}, project);

    ASSERT_EQ(result.exit_code, 0) << result.err;
    const nlohmann::json document = nlohmann::json::parse(result.out);
    std::map<std::string, nlohmann::json> by_id;
    // Keyed by id, so the order of the results does not matter. The size is asserted before the
    // lookups because indexing a missing id would insert an empty entry.
    for (const nlohmann::json& item : document) by_id[item["id"]] = item;
    ASSERT_EQ(by_id.size(), 2u) << result.out;
    EXPECT_EQ(by_id["pdf"]["name"], "pdf");
    EXPECT_EQ(by_id["pdf"]["version"], "2.0.0");
    EXPECT_EQ(by_id["pdf"]["description"], "Helps with pdf");
    EXPECT_EQ(by_id["acme/pptx"]["name"], "pptx");
    // This skill's manifest declares only an id, so the version comes from its SKILL.md, while
    // pdf's 2.0.0 comes from its manifest. The id acme/pptx and the name pptx likewise come from
    // different files.
    EXPECT_EQ(by_id["acme/pptx"]["version"], "1.4.0");
    EXPECT_EQ(by_id["acme/pptx"]["description"], "Helps with pptx");
}

}  // namespace
}  // namespace plumewise::e2e
