// `cache info` and `cache clean` run like a user: the scratch home's cache folder, filled by a real
// `skill add` and by hand, with stray files and links to folders outside it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/testing/tree_snapshot.hpp"
#include "plumewise_run.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;

// GoogleTest builds a new fixture for each test, so every test starts with its own scratch home
// and no cache folder until it writes one or runs a command that does.
class CacheCommandsTest : public ::testing::Test {
protected:
    // Expected output is built from this same path, so the program has to print the root exactly
    // as it is spelled here.
    fs::path cache() const { return home_.cache_home() / "plumewise"; }
    // Creates the missing parent folders first, because an ofstream does not. Binary mode keeps
    // the file exactly as long as the content, which the byte counts in the tests rely on, and the
    // temporary stream closes at the end of the statement, so the file is complete before a
    // command runs.
    void write(const fs::path& path, const std::string& content) const {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    // Gives no working directory. The one test that needs a project folder calls run_plumewise
    // directly instead.
    ProgramResult run(std::vector<std::string> args) const { return run_plumewise(home_, std::move(args)); }

    // Builds the whole text that `cache info` prints by default: the root, a blank line, one
    // bulleted line per kind, a blank line, the total and a closing blank line. Callers pass kind
    // lines with the padding already in them, so column alignment is compared too.
    static std::string table(const std::string& root, const std::vector<std::string>& kind_lines,
                             const std::string& total) {
        std::string text = "Cache location: " + root + "\n\n";
        for (const std::string& line : kind_lines) text += "  \u2022 " + line + "\n";
        return text + "\nTotal: " + total + "\n\n";
    }

    testing::ScratchHome home_;
};

// A cache that does not exist is an ordinary state for both commands: exit code 0 and zero counts,
// with no error.
TEST_F(CacheCommandsTest, AnEmptyCacheListsEveryKindWithNothingInIt) {
    const ProgramResult result = run({"cache", "info"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, table(cache().string(),
                                {"git      0 entries, 0 B", "registry 0 entries, 0 B", "local    0 entries, 0 B",
                                 "zip      0 entries, 0 B"},
                                "0 entries, 0 B"));

    const ProgramResult clean = run({"cache", "clean"});
    EXPECT_EQ(clean.exit_code, 0) << clean.err;
    EXPECT_EQ(clean.out, "[OK] Cleaned all sources: removed 0 entries, reclaimed 0 B\n");
    // Checked after both commands, so neither reporting on nor cleaning a missing cache may create
    // its folder.
    EXPECT_FALSE(fs::exists(cache()));
}

// Mixes one entry made by the program with entries written by hand, then expects the table and the
// JSON form to agree on the counts.
TEST_F(CacheCommandsTest, InfoCountsWhatAddFetchedAndEntriesLaidByHand) {
    write(home_.home() / "proj/skill-project.toml", "[tool.plumewise]\nskills_directory = \"skills\"\n\n[dependencies]\n");
    write(home_.home() / "proj/local/demo/SKILL.md", "---\nname: demo\ndescription: Helps\n---\n");
    fs::create_directories(home_.home() / "proj/skills");
    const ProgramResult add = run_plumewise(home_, {"skill", "add", "./local/demo"}, home_.home() / "proj");
    ASSERT_EQ(add.exit_code, 0) << add.err;
    // By line, newline included: 4 for the opening dashes, 11 for the name, 19 for the description
    // and 4 for the closing dashes, which makes 38. Changing the text of that file means changing
    // this number.
    const std::uint64_t local_bytes = 38;  // the SKILL.md above
    // A registry entry is a version folder, so two versions of the same tool count as two entries:
    // 1024 + 512 = 1536 bytes, shown as 1.5 KB.
    write(cache() / "registry/default/tool/1.0.0/SKILL.md", std::string(1024, 'r'));
    write(cache() / "registry/default/tool/1.1.0/SKILL.md", std::string(512, 'r'));
    // Shallower than a registry entry: not counted.
    write(cache() / "registry/default/loose.md", "x");

    const ProgramResult result = run({"cache", "info"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // The total is 1536 + 38 = 1574 bytes, which still rounds to 1.5 KB. Only the JSON form below
    // shows the exact figures per kind.
    EXPECT_EQ(result.out, table(cache().string(),
                                {"git      0 entries, 0 B", "registry 2 entries, 1.5 KB",
                                 "local    1 entry, " + std::to_string(local_bytes) + " B", "zip      0 entries, 0 B"},
                                "3 entries, 1.5 KB"));

    // Three spellings of the same request. The last shows that this command accepts the format
    // name in capitals.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--json"}, {"--format", "json"}, {"--format", "JSON"}}) {
        std::vector<std::string> command = {"cache", "info"};
        command.insert(command.end(), args.begin(), args.end());
        const ProgramResult json = run(command);
        EXPECT_EQ(json.exit_code, 0) << json.err;
        // Renders one kind's object as it looks nested one level deep: keys indented by four
        // spaces, closing brace by two.
        const auto entries = [](std::uint64_t count, std::uint64_t bytes) {
            return "{\n    \"entry_count\": " + std::to_string(count) + ",\n    \"total_bytes\": " +
                   std::to_string(bytes) + "\n  }";
        };
        // Compares raw text instead of parsed JSON, so key order and indentation are fixed as
        // well. The last argument labels a failure, since the three runs share this check.
        EXPECT_EQ(json.out, "{\n  \"root\": \"" + cache().string() + "\",\n  \"git\": " + entries(0, 0) +
                                ",\n  \"registry\": " + entries(2, 1536) + ",\n  \"local\": " +
                                entries(1, local_bytes) + ",\n  \"zip\": " + entries(0, 0) + "\n}\n")
            << args.back();
    }
}

// These refusals end with exit code 2 and a configuration error, and leave standard output empty,
// so a script reading it never gets a partial report. "Grid" shows that capitals do not get a
// format past the check.
TEST_F(CacheCommandsTest, InfoRefusesTheFormatsItDoesNotPrint) {
    for (const char* format : {"grid", "xml", "Grid"}) {
        const ProgramResult result = run({"cache", "info", "--format", format});
        EXPECT_EQ(result.exit_code, 2) << format;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err,
                  "Error: Configuration error: Error: cache info supports only --format table or json (grid/xml are "
                  "not implemented for cache output). Use --format json for machine-readable output.\n")
            << format;
    }
}

// Cleans in two steps, so the second run's figures cover only what the first one left behind.
TEST_F(CacheCommandsTest, CleanRemovesEntriesOfOneKindOrAllAndKeepsTheLayout) {
    write(cache() / "git" / std::string(40, 'a') / "SKILL.md", "12345");
    write(cache() / "zip" / std::string(64, 'b') / "SKILL.md", std::string(2048, 'z'));
    write(cache() / "registry/default/tool/1.0.0/SKILL.md", "1234");
    // The tag file, the index and the tmp folder belong to the cache but are not entries. They
    // must neither be counted or removed nor make the root look foreign.
    write(cache() / "CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc55\n");
    write(cache() / "index/default.json", "{}");
    fs::create_directories(cache() / "tmp");

    // Only the 5-byte git entry goes; the zip entry checked below must survive a clean limited to
    // another kind.
    const ProgramResult one = run({"cache", "clean", "--source", "git"});
    EXPECT_EQ(one.exit_code, 0) << one.err;
    EXPECT_EQ(one.out, "[OK] Cleaned git: removed 1 entry, reclaimed 5 B\n");
    EXPECT_TRUE(fs::exists(cache() / "zip" / std::string(64, 'b')));

    // Without --source the kind is reported as "all". The zip and registry entries remain, so 2048
    // + 4 = 2052 bytes in 2 entries.
    const ProgramResult all = run({"cache", "clean", "--json"});
    EXPECT_EQ(all.exit_code, 0) << all.err;
    EXPECT_EQ(all.out, "{\n  \"bytes_reclaimed\": 2052,\n  \"entries_removed\": 2,\n  \"root\": \"" +
                           cache().string() + "\",\n  \"source\": \"all\"\n}\n");
    // The snapshot maps each relative path to its content, or to a marker for a folder. The
    // version folder 1.0.0 is gone while its parents stay, because cleaning removes entries and
    // not the folders that hold them.
    EXPECT_EQ(testing::tree_snapshot(cache()),
              (std::map<std::string, std::string>{{"CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc55\n"},
                                                  {"git", "<dir>"},
                                                  {"index", "<dir>"},
                                                  {"index/default.json", "{}"},
                                                  {"registry", "<dir>"},
                                                  {"registry/default", "<dir>"},
                                                  {"registry/default/tool", "<dir>"},
                                                  {"tmp", "<dir>"},
                                                  {"zip", "<dir>"}}));
}

TEST_F(CacheCommandsTest, CleanRefusesARootHoldingSomethingElseBeforeDeletingAnything) {
    // A removable entry beside the stray file. Without it, an unchanged tree would not prove that
    // the refusal comes before the first deletion.
    write(cache() / "git" / std::string(40, 'a') / "SKILL.md", "12345");
    write(cache() / "thesis.docx", "years of work");
    const std::map<std::string, std::string> before = testing::tree_snapshot(cache());

    const ProgramResult result = run({"cache", "clean"});

    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, "Error: Validation error: refusing to clean '" + cache().string() +
                              "': it does not look like a plumewise cache root (found unexpected entry 'thesis.docx'). "
                              "If this is really your cache directory, remove any unrelated files from it first; "
                              "otherwise check PLUMEWISE_CACHE_DIR\n");
    // The whole tree is compared, so neither the stray file nor the git entry may have been
    // touched.
    EXPECT_EQ(testing::tree_snapshot(cache()), before);
}

TEST_F(CacheCommandsTest, CleanSkipsEntriesThatLeadOutsideTheCache) {
    // Inside the scratch home but outside the cache root, so a link followed by mistake destroys
    // only test data.
    const fs::path outside = home_.home() / "projects";
    write(outside / "mine/SKILL.md", "precious");
    write(outside / "other/SKILL.md", "also precious");
    write(cache() / "git" / std::string(40, 'a') / "SKILL.md", "12345");
    // Two ways out of the cache: a single entry that is a link, and below it a whole kind folder
    // that is a link, which makes "mine" and "other" appear as local entries.
    fs::create_directory_symlink(outside / "other", cache() / "git" / "linked-entry");
    fs::create_directory_symlink(outside, cache() / "local");

    const ProgramResult result = run({"cache", "clean"});

    EXPECT_EQ(result.exit_code, 0) << result.err;
    // Skipped entries do not fail the run and are not counted: only the real git entry makes up
    // the 1 entry and 5 bytes.
    EXPECT_EQ(result.out, "[OK] Cleaned all sources: removed 1 entry, reclaimed 5 B\n");
    // The warning names the path as seen through the cache, not the folder that the link leads to.
    for (const char* entry : {"mine", "other"}) {
        EXPECT_NE(result.err.find("refusing to delete cache entry outside the cache root: " +
                                  (cache() / "local" / entry).string()),
                  std::string::npos)
            << result.err;
    }
    EXPECT_EQ(testing::read_file(outside / "mine/SKILL.md"), "precious");
    EXPECT_EQ(testing::read_file(outside / "other/SKILL.md"), "also precious");
    // The link itself must stay too, not just the folder behind it.
    EXPECT_TRUE(fs::is_symlink(cache() / "git" / "linked-entry"));
}

}  // namespace
}  // namespace plumewise::e2e
