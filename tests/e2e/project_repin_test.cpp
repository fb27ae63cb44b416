// `project repin` run like a user: locks whose digests an older program wrote in the legacy form
// (made here with the program's own legacy digest over the installed folders), re-pinned in
// place, checked, refused and reported; a bundle artifact that only a rebuild can fix.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/core/model/content_digest.hpp"
#include "plumewise_run.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;

// Runs the real program in a scratch home and compares exit code, output and lock bytes exactly.
// The fixture lays out a project with two installed skills and a lock holding their legacy
// digests; each test then changes one thing, runs the command and reads the files back. Expected
// digests are computed from the skill folders on disk, so a test that deletes or changes a folder
// has to take its digest first. The expected lock is the original text with only the digest
// strings swapped, so any other changed byte fails.
const std::string kCheckPreview =
    "2 legacy content digest(s) match the installed content and can be re-pinned:\n"
    "  skill alpha (skills.lock)\n  skill beta (skills.lock)\nRun `plumewise project repin` to re-pin them.\n";

// GoogleTest builds a new fixture object for each test, so a re-pin done in one test is not seen
// by the next and both digests start out legacy.
class ProjectRepinTest : public ::testing::Test {
protected:
    // The skill files have to be written before the lock text is built, because legacy() reads the
    // folders on disk.
    ProjectRepinTest() {
        write("proj/skill-project.toml", "[tool.plumewise]\nskills_directory = \"skills\"\n");
        write("proj/skills/alpha/SKILL.md", "---\nname: alpha\ndescription: First\n---\n");
        write("proj/skills/beta/SKILL.md", "---\nname: beta\ndescription: Second\n---\n");
        write("proj/skills/beta/notes/a.txt", "notes");
        // The two entries are spelled differently on purpose: alpha has an inline table, a
        // double-quoted digest and a trailing comment, beta has odd spacing, sub-tables and a
        // single-quoted digest. A rewrite that reformatted the TOML would lose one of these and
        // fail the byte comparison.
        lock_text_ = "# Pinned by an older release; keep the comments.\n[metadata]\nversion = \"3.0\"\n\n"
                     "[[skills]]\nid = \"alpha\"\nname = \"alpha\"\norigin = { type = \"local\", path = \"src/alpha\" }\n"
                     "resolved = { version = \"1.0.0\", checksum = \"" + legacy("alpha") + "\" }  # alpha\n\n"
                     "[[skills]]\nid   =   \"beta\"\nname = \"beta\"\n\n[skills.origin]\ntype = \"local\"\npath = \"src/beta\"\n\n"
                     "[skills.resolved]\nversion = \"1.0.0\"\n# the digest\nchecksum = '" + legacy("beta") + "'\n";
        write("proj/skills.lock", lock_text_);
    }

    fs::path project() const { return home_.home() / "proj"; }
    // Binary mode keeps the bytes as given, and the temporary stream is closed at the end of its
    // statement, so the file is complete before the program is started.
    fs::path write(const fs::path& relative, const std::string& text) const {
        const fs::path path = home_.home() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string legacy(const std::string& id) const { return core::model::legacy_content_digest(project() / "skills" / id); }
    std::string current(const std::string& id) const { return core::model::content_digest_v2(project() / "skills" / id); }
    std::string lock() const { return testing::read_file(project() / "skills.lock"); }
    // The subcommand goes in front of the given flags and the run starts in the project folder;
    // options that precede the subcommand, such as --global, need run_plumewise directly.
    ProgramResult repin(std::vector<std::string> args = {}) const {
        args.insert(args.begin(), {"project", "repin"});
        return run_plumewise(home_, args, project());
    }
    // Replaces the first occurrence of each key only. Every key must occur in the text: otherwise
    // find gives npos and replace throws std::out_of_range, which fails the test.
    static std::string substituted(std::string text, const std::map<std::string, std::string>& changes) {
        for (const auto& [from, to] : changes) text.replace(text.find(from), from.size(), to);
        return text;
    }

    testing::ScratchHome home_;
    std::string lock_text_;
};

TEST_F(ProjectRepinTest, ChecksThenRewritesOnlyTheTwoDigestStringsThenFindsNothing) {
    const ProgramResult check = repin({"--check"});
    EXPECT_EQ(check.exit_code, 1);
    EXPECT_EQ(check.out, kCheckPreview);
    EXPECT_EQ(check.err, "Error: Validation error: 2 legacy content digest(s) remain; run `plumewise project repin`\n");
    // A check exits with 1 while legacy digests remain, yet must leave the lock untouched.
    EXPECT_EQ(lock(), lock_text_);

    const ProgramResult result = repin();
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "Re-pinned 2 legacy content digest(s):\n  skill alpha (skills.lock)\n  skill beta (skills.lock)\n");
    // legacy() still gives the old digests here, since re-pinning changes the lock and not the
    // skill folders.
    EXPECT_EQ(lock(), substituted(lock_text_, {{legacy("alpha"), current("alpha")}, {legacy("beta"), current("beta")}}));
    EXPECT_FALSE(fs::exists(project() / ".plumewise/recovery-required"));

    const ProgramResult again = repin();
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(again.out, "No legacy content digests found.\n");
    EXPECT_EQ(repin({"--json"}).out,
              "{\"scope\":\"project\",\"outcome\":\"unchanged\",\"dry_run\":false,\"targets\":[],"
              "\"legacy_artifacts\":[],\"diagnostics\":[]}\n");
}

TEST_F(ProjectRepinTest, ADeletedSkillIsLeftAsIsAndKeepsTheCommandFailing) {
    // Taken before the folder goes, because the digest cannot be computed from a deleted folder.
    const std::string beta = legacy("beta");
    fs::remove_all(project() / "skills/beta");

    // One blocked entry does not hold back the other: alpha is re-pinned in the same run that
    // fails over beta.
    const ProgramResult result = repin();
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "Re-pinned 1 legacy content digest(s):\n  skill alpha (skills.lock)\n"
                          "Left as is (1):\n  skill beta (skills.lock): content is not installed\n");
    EXPECT_EQ(result.err, "Error: Validation error: 1 legacy content digest(s) remain; see the report above\n");

    // Alpha was already re-pinned by the run above, so beta is the only target left to report.
    const ProgramResult json = repin({"--json", "--check"});
    EXPECT_EQ(json.exit_code, 1);
    const nlohmann::json document = nlohmann::json::parse(json.out);
    EXPECT_EQ(document["outcome"], "blocked");
    EXPECT_EQ(document["dry_run"], true);
    // Asserted rather than expected, since the next line indexes the array, and on a const JSON
    // value a missing index is undefined behaviour.
    ASSERT_EQ(document["targets"].size(), 1u);
    const nlohmann::json& target = document["targets"][0];
    EXPECT_EQ(target["id"], "beta");
    EXPECT_EQ(target["record"], "skill");
    EXPECT_TRUE(target["file"].get<std::string>().ends_with("/proj/skills.lock")) << target["file"];
    EXPECT_EQ(target["outcome"], "blocked");
    EXPECT_EQ(target["current_revision"], beta);
    // With no content to hash there is no new digest to offer, so the target revision is null and
    // the changes are empty.
    EXPECT_TRUE(target["target_revision"].is_null());
    EXPECT_EQ(target["changes"], nlohmann::json::array());
    EXPECT_EQ(target["retained"], nlohmann::json::array({"content is not installed"}));
}

TEST_F(ProjectRepinTest, ACachedArtifactWithLegacyDigestsMustBeRebuilt) {
    write("src/skills/lint/SKILL.md", "---\nname: lint\ndescription: Lints\n---\n");
    write("src/skill-project.toml",
          "[metadata]\nid = \"team\"\nversion = \"1.0.0\"\n\n"
          "[dependencies]\nlint = { origin = { type = \"local\", path = \"skills/lint\" } }\n\n"
          "[tool.plumewise]\nskills_directory = \"skills\"\n");
    ASSERT_EQ(run_plumewise(home_, {"bundle", "build"}, home_.home() / "src").exit_code, 0);
    fs::copy_file(home_.home() / "src/team-1.0.0.zip", project() / "team-1.0.0.zip");
    const ProgramResult added = run_plumewise(home_, {"bundle", "add", "team-1.0.0.zip"}, project());
    ASSERT_EQ(added.exit_code, 0) << added.err;
    // Clears alpha and beta out of the way, so the single remaining digest counted below can only
    // come from the archive.
    ASSERT_EQ(repin().exit_code, 0);  // the lock digests, re-pinned by now
    // What an older build wrote into the archive's own lock: the member's legacy digest.
    const fs::path artifact = project() / ".plumewise/bundles/team-1.0.0.zip";
    // All members are read into memory before the archive is reopened, because mode 'w' truncates
    // it. Each current-form digest in its lock becomes lint's legacy one, computed from the
    // project's skills/lint, so the bundle has to be added first. If the pattern matched nothing
    // the script would still exit with 0, and the failure would show only in the report checks
    // below.
    const ProgramResult rewritten = testing::run_program(
        {.argv = {"python3", "-c",
                  "import re,sys,zipfile\nz=zipfile.ZipFile(sys.argv[1])\nfiles={n:z.read(n) for n in z.namelist()}\n"
                  "z.close()\nfiles['skills.lock']=re.sub(rb'sha256-tree-v2:[0-9a-f]{64}',sys.argv[2].encode(),"
                  "files['skills.lock'])\nz=zipfile.ZipFile(sys.argv[1],'w')\n[z.writestr(n,c) for n,c in files.items()]\n"
                  "z.close()",
                  artifact.string(), legacy("lint")}});
    ASSERT_EQ(rewritten.exit_code, 0) << rewritten.err;
    // Same bytes under an upper-case extension: the expected report still counts one artifact, so
    // this copy must not be listed.
    fs::copy_file(artifact, project() / ".plumewise/bundles/copy.ZIP");

    const ProgramResult result = repin();
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "Bundle artifacts with legacy digests (1); artifacts are immutable, so rebuild each with "
                          "`plumewise bundle build`:\n  .plumewise/bundles/team-1.0.0.zip\n");
    EXPECT_EQ(result.err, "Error: Validation error: 1 legacy content digest(s) remain; see the report above\n");
    const nlohmann::json document = nlohmann::json::parse(repin({"--json"}).out);
    EXPECT_EQ(document["outcome"], "blocked");
    EXPECT_EQ(document["legacy_artifacts"], nlohmann::json::array({".plumewise/bundles/team-1.0.0.zip"}));
    EXPECT_EQ(document["diagnostics"],
              nlohmann::json::array({".plumewise/bundles/team-1.0.0.zip declares legacy digests; rebuild it with "
                                     "`plumewise bundle build`"}));
}

TEST_F(ProjectRepinTest, TheGlobalLockIsRepinnedInItsOwnScope) {
    const fs::path global = home_.config_home() / "plumewise";
    fs::create_directories(global / "skills");
    // The copy has the same content as the project's alpha, which is why legacy("alpha") and
    // current("alpha"), both computed from the project folder, also serve for the global lock.
    fs::copy(project() / "skills/alpha", global / "skills/alpha", fs::copy_options::recursive);
    const std::string global_lock =
        "[metadata]\nversion = \"3.0\"\n\n[[skills]]\nid = \"alpha\"\nname = \"alpha\"\n"
        "installed_at = \"2025-01-01T10:00:00Z\"\n[skills.origin]\ntype = \"local\"\npath = \"/src/alpha\"\n"
        "[skills.resolved]\nversion = \"1.0.0\"\nchecksum = \"" + legacy("alpha") + "\"\n";
    // Written relative to the home but read back through config_home(), so both must lead to the
    // same folder.
    write(".config/plumewise/global-skills.lock", global_lock);

    const ProgramResult check = run_plumewise(home_, {"--global", "project", "repin", "--check"});
    EXPECT_EQ(check.exit_code, 1);
    // The hint has to repeat --global, or following it would re-pin the project's lock instead.
    EXPECT_EQ(check.out, "1 legacy content digest(s) match the installed content and can be re-pinned:\n"
                         "  skill alpha (global-skills.lock)\nRun `plumewise --global project repin` to re-pin them.\n");
    EXPECT_EQ(check.err,
              "Error: Validation error: 1 legacy content digest(s) remain; run `plumewise --global project repin`\n");

    const ProgramResult result = run_plumewise(home_, {"--global", "project", "repin"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(testing::read_file(global / "global-skills.lock"),
              substituted(global_lock, {{legacy("alpha"), current("alpha")}}));
    // The project's lock still holds two legacy digests, so a run that strayed out of the global
    // scope would change it here.
    EXPECT_EQ(lock(), lock_text_);  // the project's lock is another scope

    const ProgramResult both = run_plumewise(home_, {"--global", "--skills-dir", project().string(), "project", "repin"});
    EXPECT_EQ(both.exit_code, 1);
    EXPECT_EQ(both.err, "Error: Validation error: --global and --skills-dir cannot be used together\n");
}

}  // namespace
}  // namespace plumewise::e2e
