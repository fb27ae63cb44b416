// `skill read` run like a user: skills added to a project in a scratch home, or laid into its
// skills folder by hand, read back as text, metadata and dependency trees.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise_run.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;

// Checks what the read command prints for one installed skill: its raw text, its metadata in
// several formats and its dependency tree, along with the refusals before them. add() goes through
// the program and so leaves a lock entry, whereas write() puts a folder straight into the skills
// directory, which is enough for a plain read but not for a locked one. The tests use that
// difference to tell data taken from the installed copy from data taken from the lock. read()
// prefixes the command words and runs in the project folder.
class SkillReadTest : public ::testing::Test {
protected:
    SkillReadTest() {
        write("proj/skill-project.toml", "[tool.plumewise]\nskills_directory = \"skills\"\n\n[dependencies]\n");
        fs::create_directories(project() / "skills");
    }

    fs::path project() const { return home_.home() / "proj"; }
    // Opened in binary mode so that the bytes on disk are exactly those given, which the
    // byte-for-byte and size checks need.
    fs::path write(const fs::path& relative, const std::string& content) const {
        const fs::path path = home_.home() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // A SKILL.md of exactly `size` bytes, without a final line end.
    static std::string skill_md(const std::string& name, const std::string& extra = "", std::size_t size = 0) {
        // The extra lines go inside the front matter, before the metadata block, so they must be
        // whole lines ending in a newline.
        std::string text = "---\nname: " + name + "\ndescription: Helps with " + name + "\n" + extra +
                           "metadata:\n  version: 1.2.0\n---\n# " + name;
        // Pads the heading up to the wanted size. For "full" the text is 81 bytes, so 511919 are
        // added to reach 512000. A size at or below the length of the text, such as the default 0,
        // changes nothing.
        if (size > text.size()) text += std::string(size - text.size(), 'x');
        return text;
    }
    void add(const std::string& id, const std::string& text) const {
        write("proj/local/" + id + "/SKILL.md", text);
        const ProgramResult added = run_plumewise(home_, {"skill", "add", "./local/" + id}, project());
        ASSERT_EQ(added.exit_code, 0) << added.err;
    }
    ProgramResult read(std::vector<std::string> args) const {
        args.insert(args.begin(), {"skill", "read"});
        return run_plumewise(home_, args, project());
    }

    testing::ScratchHome home_;
};

TEST_F(SkillReadTest, PrintsTheSkillMdByteForByteUpToItsCap) {
    add("demo", skill_md("demo"));
    const ProgramResult text = read({"demo"});
    // The source has no final line end, so this also shows that the program adds none.
    EXPECT_EQ(text.out, skill_md("demo"));
    EXPECT_EQ(text.exit_code, 0) << text.err;

    // Laid directly into the skills folder: a plain read needs no lock entry. The cap is
    // inclusive, so 512000 bytes are still printed whole.
    write("proj/skills/full/SKILL.md", skill_md("full", "", 512000));
    EXPECT_EQ(read({"full"}).out.size(), 512000u);

    // One byte over is refused outright, with nothing on standard output, rather than cut to the
    // cap.
    write("proj/skills/big/SKILL.md", skill_md("big", "", 512001));
    const ProgramResult big = read({"big"});
    EXPECT_EQ(big.out, "");
    EXPECT_EQ(big.err,
              "Error: Validation error: Skill 'big' documentation is 512001 bytes and exceeds maximum SKILL.md size of "
              "512000 bytes\n");
    EXPECT_EQ(big.exit_code, 1);
}

TEST_F(SkillReadTest, OptionChecksComeBeforeTheLookupInTheirOrder) {
    // No skill is installed here, so a lookup made first would answer "not found" instead. The
    // first three cases break two rules at once and the expected text shows which is tested first:
    // the version suffix before --locked, --locked before --json, --format before --json. The bad
    // id comes with --meta so that it passes the option checks and reaches its own.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"demo@1.0.0", "--locked"},
         "Error: Validation error: read accepts an installed canonical ID without @version; use 'plumewise repo "
         "versions ID' to discover repository versions\n"},
        {{"demo", "--locked", "--json"}, "Error: Validation error: --meta is required when using --locked with read\n"},
        {{"demo", "--format", "xml", "--json"}, "Error: Validation error: --meta is required when using --format with read\n"},
        {{"demo", "--json"}, "Error: Validation error: --meta is required when using --json with read\n"},
        {{"bad id", "--meta"},
         "Error: Validation error: Invalid skill ID 'bad id': Skill ID must be 'name' or 'scope/name' using only "
         "alphanumeric, dash, or underscore characters. Expected 'name' or 'scope/name'.\n"},
    };
    for (const auto& [args, error] : cases) {
        const ProgramResult refused = read(args);
        EXPECT_EQ(refused.err, error) << args[0];
        EXPECT_EQ(refused.exit_code, 1);
    }
    const ProgramResult conflict = run_plumewise(home_, {"--global", "--skills-dir", "x", "skill", "read", "demo"}, project());
    EXPECT_EQ(conflict.err, "Error: --global and --skills-dir cannot be combined\n");
    EXPECT_EQ(conflict.exit_code, 1);
}

TEST_F(SkillReadTest, AnUnknownSkillNamesWhereItWasSearchedAndWhatToTry) {
    const ProgramResult missing = read({"ghost"});
    EXPECT_EQ(missing.out, "");
    // The program prints the resolved path, so the expected one goes through canonical too;
    // otherwise the test would fail where the temporary folder is reached through a link.
    EXPECT_EQ(missing.err, "Error: Skill 'ghost' not found\n\nSearched locations:\n  - " +
                               (fs::canonical(project()) / "skills").string() +
                               " (project)\n\nTry:\n  plumewise skill add <skill-id> --repository <name>\n"
                               "  plumewise skill list                    # See available skills\n\n");
    EXPECT_EQ(missing.exit_code, 1);
}

TEST_F(SkillReadTest, MetadataComesInFourFormatsWithXmlEscaped) {
    // The description holds the characters that XML must escape. The text format shows them as
    // they are, and the XML one escapes each once, so "&" becomes "&amp;" and is not escaped
    // again.
    write("proj/skills/demo/SKILL.md", "---\nname: demo\ndescription: Tom & \"Jerry\" <x>\nmetadata:\n  version: 1.2.0\n---\n");
    const std::string source = (fs::canonical(project()) / "skills/demo").string();
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"demo", "--meta"},
         "Skill: demo\n  ID: demo\n  Version: 1.2.0\n  Description: Tom & \"Jerry\" <x>\n  Source Type: local\n"
         "  Source: " + source + " (the installed folder; `--meta --locked` shows the locked origin)\n\n\n"},
        {{"demo", "--meta", "--format", "grid"}, "Installed Skills (1):\n  \u2022 demo (v1.2.0)\n\n"},
        {{"demo", "--meta", "--format", "xml"},
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<skills>\n  <skill id=\"demo\">\n    <name>demo</name>\n"
         "    <version>1.2.0</version>\n    <description>Tom &amp; &quot;Jerry&quot; &lt;x&gt;</description>\n"
         "    <source_type>local</source_type>\n    <source_url>" + source + "</source_url>\n  </skill>\n</skills>\n\n"},
    };
    for (const auto& [args, output] : cases) {
        const ProgramResult shown = read(args);
        EXPECT_EQ(shown.out, output);
        EXPECT_EQ(shown.exit_code, 0) << shown.err;
    }

    const ProgramResult json = read({"demo", "--meta", "--json"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    // An ordered document keeps the members as they were printed; the plain json type sorts its
    // keys and would hide a change of order.
    const nlohmann::ordered_json record = nlohmann::ordered_json::parse(json.out);
    std::vector<std::string> members;
    for (const auto& [key, value] : record.items()) members.push_back(key);
    EXPECT_EQ(members, (std::vector<std::string>{"id", "name", "description", "version", "author", "created_at",
                                                 "updated_at", "skill_file", "reference_files", "script_files",
                                                 "asset_files", "execution_environment", "dependencies", "timeout",
                                                 "origin", "commit_hash", "fetched_at"}));
    EXPECT_EQ(record["description"], "Tom & \"Jerry\" <x>");
    // Looks at the raw output because parsing loses the layout: one member to a line, indented by
    // two spaces.
    EXPECT_NE(json.out.find("\n  \"id\": \"demo\",\n"), std::string::npos) << json.out;
}

TEST_F(SkillReadTest, LockedMetadataAndTreesComeFromTheLockAndTheRegistry) {
    // Added without dependencies, so the lock entry records none. The installed copy is then
    // overwritten, which makes the two sources disagree on purpose.
    add("app", skill_md("app"));
    // The installed copy names dependencies that the lock does not record.
    write("proj/skills/app/SKILL.md", skill_md("app", "dependencies:\n  - base\n  - util\n"));
    // Never added, so it has a folder but no lock entry.
    write("proj/skills/loose/SKILL.md", skill_md("loose"));

    // The tree follows the installed SKILL.md. Neither base nor util is installed, and they are
    // still listed by name.
    const ProgramResult tree = read({"app", "--tree"});
    EXPECT_EQ(tree.out, "app\n  - base\n  - util\n");
    EXPECT_EQ(read({"loose", "--tree"}).out, "loose\n  (no dependencies)\n");

    // The locked source is the path recorded at the add, relative to the project, where the
    // unlocked form gives the full path of the installed folder.
    const ProgramResult locked = read({"app", "--meta", "--locked"});
    EXPECT_NE(locked.out.find("  Version: 1.2.0\n  Description: Helps with app\n  Source Type: local\n  Source: local/app\n"),
              std::string::npos)
        << locked.out;

    const ProgramResult unlocked = read({"loose", "--meta", "--locked"});
    EXPECT_EQ(unlocked.err, "Error: Validation error: Skill 'loose' not found in skills.lock\n");
    EXPECT_EQ(unlocked.exit_code, 1);

    // With --format json the tree follows as plain text after the JSON object, so the output as a
    // whole is not one JSON document. With --json, as below, both go into a single object.
    const ProgramResult text_tree = read({"app", "--meta", "--format", "json", "--tree"});
    EXPECT_NE(text_tree.out.find("}\napp\n  - base\n  - util\n"), std::string::npos) << text_tree.out;

    // The locked record is shown, the registry's dependencies form the tree; names in order.
    const ProgramResult combined = read({"app", "--meta", "--locked", "--json", "--tree"});
    ASSERT_EQ(combined.exit_code, 0) << combined.err;
    const nlohmann::ordered_json document = nlohmann::ordered_json::parse(combined.out);
    // In the combined document the names are sorted, so actual_tree precedes metadata and
    // asset_files opens the record, whereas the metadata printed alone begins with id.
    EXPECT_EQ(document.begin().key(), "actual_tree");
    EXPECT_EQ(document["actual_tree"], nlohmann::ordered_json::parse(R"({"dependencies": ["base", "util"], "id": "app"})"));
    EXPECT_EQ(document["metadata"]["origin"], nlohmann::ordered_json::parse(R"({"path": "local/app", "type": "local"})"));
    // Empty although the tree beside it has two names: the record comes from the lock, the tree
    // from the installed copy.
    EXPECT_EQ(document["metadata"]["dependencies"], nlohmann::ordered_json::array());
    EXPECT_EQ(document["metadata"].begin().key(), "asset_files");
}

}  // namespace
}  // namespace plumewise::e2e
