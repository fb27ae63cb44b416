// `bundle list` run like a user: a project in a scratch home whose skills.lock records bundles.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "plumewise_run.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;

// Checks what `bundle list` prints for lock files written by hand; no archive is built or
// installed behind the entries. The fixture supplies a manifest, bundle_entry() and write_lock()
// compose a lock, and list() runs the command from the skills folder below the project, so each
// run also has to find the project from a subfolder.
constexpr const char* kDigest = "sha256:9f2c";
constexpr const char* kNoDependencies = "[dependencies]\n\n[tool.plumewise]\nskills_directory = \"skills\"\n";

// Returns one [[bundles]] block that can be joined to others. The artifact path follows from id
// and version: "docs" and "1.0.0" give .plumewise/bundles/docs-1.0.0.zip. Without members the
// array is left empty.
std::string bundle_entry(const std::string& id, const std::string& version, const std::vector<std::string>& members) {
    std::string text = "\n[[bundles]]\nid = \"" + id + "\"\nversion = \"" + version + "\"\nartifact = \".plumewise/bundles/" +
                       id + "-" + version + ".zip\"\ndigest = \"" + kDigest + "\"\nmembers = [\n";
    for (const std::string& member : members) {
        // The comma after the last member is fine, since TOML allows one at the end of an array.
        text += "  { id = \"" + member + "\", digest = \"sha256-tree-v2:00\", overridable = false },\n";
    }
    return text + "]\n";
}

class BundleListTest : public ::testing::Test {
protected:
    BundleListTest() { write("skill-project.toml", kNoDependencies); }

    fs::path project() const { return home_.home() / "proj"; }
    void write(const fs::path& relative, const std::string& text) const {
        fs::create_directories((project() / relative).parent_path());
        std::ofstream(project() / relative, std::ios::binary) << text;
    }
    // An empty string gives a valid lock that has its metadata and no bundles.
    void write_lock(const std::string& bundles) const {
        write("skills.lock", "[metadata]\nversion = \"3.0\"\n" + bundles);
    }
    // The skills folder is the working folder and the constructor does not create it, so a test
    // has to do so before calling this.
    testing::ProgramResult list(std::vector<std::string> args = {}) const {
        args.insert(args.begin(), {"bundle", "list"});
        return run_plumewise(home_, args, project() / "skills");
    }

    testing::ScratchHome home_;
};

TEST_F(BundleListTest, RowsAreSortedByIdAndKeepTheirMembersInLockOrder) {
    // The ids are given out of order, and zeta stands before acme/alpha, so sorting the members as
    // well would break the expected lines.
    write_lock(bundle_entry("payments-team", "2.0.0", {"lint", "review"}) + bundle_entry("docs", "1.0.0", {}) +
               bundle_entry("acme/tools", "0.3.0", {"zeta", "acme/alpha"}));
    fs::create_directories(project() / "skills");
    const std::string lines = "acme/tools 0.3.0 [zeta, acme/alpha]\ndocs 1.0.0 []\npayments-team 2.0.0 [lint, review]\n";

    // No option, table, grid and even the unknown "xml" all give the same plain lines.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"--format", "table"}, {"--format", "grid"}, {"--format", "xml"}}) {
        const testing::ProgramResult result = list(args);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.out, lines) << (args.empty() ? "" : args[1]);
    }

    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--json"}, {"--format", "json"}}) {
        const testing::ProgramResult result = list(args);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        // Comparing the raw text also fixes key order and indentation. Artifact paths and the
        // overridable flag are in the lock but not in this output.
        EXPECT_EQ(result.out,
                  "[\n"
                  "  {\n    \"id\": \"acme/tools\",\n    \"version\": \"0.3.0\",\n    \"digest\": \"sha256:9f2c\",\n"
                  "    \"members\": [\n      \"zeta\",\n      \"acme/alpha\"\n    ]\n  },\n"
                  "  {\n    \"id\": \"docs\",\n    \"version\": \"1.0.0\",\n    \"digest\": \"sha256:9f2c\",\n"
                  "    \"members\": []\n  },\n"
                  "  {\n    \"id\": \"payments-team\",\n    \"version\": \"2.0.0\",\n    \"digest\": \"sha256:9f2c\",\n"
                  "    \"members\": [\n      \"lint\",\n      \"review\"\n    ]\n  }\n"
                  "]\n");
    }
}

TEST_F(BundleListTest, AProjectWithoutBundlesListsNothing) {
    fs::create_directories(project() / "skills");
    // The pass without a lock has to come first, because write_lock() leaves its file in place.
    for (const bool with_lock : {false, true}) {
        if (with_lock) write_lock("");
        const testing::ProgramResult text = list();
        EXPECT_EQ(text.exit_code, 0) << text.err;
        EXPECT_EQ(text.out, "No bundles installed\n");
        const testing::ProgramResult json = list({"--json"});
        EXPECT_EQ(json.exit_code, 0) << json.err;
        EXPECT_EQ(json.out, "[]\n");
    }
}

TEST_F(BundleListTest, RefusalsAndUnreadableProjects) {
    fs::create_directories(project() / "skills");
    // Refused even though both options ask for the same format.
    const testing::ProgramResult both = list({"--json", "--format", "json"});
    EXPECT_EQ(both.exit_code, 2);
    EXPECT_EQ(both.err,
              "Error: Configuration error: --json and --format cannot be used together; use one output selector\n");

    // --global is refused before the service is made, which would fail on the missing folder.
    const testing::ProgramResult global =
        run_plumewise(home_, {"--global", "--skills-dir", "missing", "bundle", "list"}, project() / "skills");
    EXPECT_EQ(global.exit_code, 1);
    EXPECT_EQ(global.err,
              "Error: Validation error: Bundle operations require a project Manifest and do not support --global\n");

    // The quoted key is valid TOML, so the file parses and the failure comes from the check of the
    // id, which contains a space.
    write("skill-project.toml",
          std::string(kNoDependencies) + "\n[bundles.\"Team Tools\"]\nversion = \"1.0.0\"\nartifact = \"t.zip\"\n");
    const testing::ProgramResult invalid = list();
    EXPECT_EQ(invalid.exit_code, 2);
    EXPECT_NE(invalid.err.find("Failed to load bundle declarations: "), std::string::npos) << invalid.err;
    EXPECT_NE(invalid.err.find("'Team Tools' is not a valid skill id: "), std::string::npos) << invalid.err;

    // Done last, since the cases above need a manifest. The skills folder stays, so the command
    // still has a place to start its search from.
    fs::remove(project() / "skill-project.toml");
    const testing::ProgramResult no_project = list();
    EXPECT_EQ(no_project.exit_code, 2);
    EXPECT_NE(no_project.err.find("skill-project.toml not found in this directory or any parent."), std::string::npos)
        << no_project.err;
}

}  // namespace
}  // namespace plumewise::e2e
