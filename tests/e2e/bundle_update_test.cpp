// `bundle update` run like a user: releases made by `bundle build`, installed with `bundle add`
// and replaced by later ones.

#include <nlohmann/json.hpp>

#include "bundle_release_fixture.hpp"
#include "plumewise/testing/tree_snapshot.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;

// This line ends the output of real runs, including those that find nothing to do, but is absent
// from the text previews.
const std::string kIndexingSkipped = "   Indexing skipped: no embedding provider configured\n";

// Release 1.0.0 is installed and 2.0.0 only lies in the project as an archive. Between them
// code-review changes its text, lint is new and style-guide stays the same, so an update has one
// member to replace, one to add and one to retain.
class BundleUpdateTest : public BundleReleaseTest {
protected:
    BundleUpdateTest() {
        add(build("payments-team", "1.0.0",
                  {{"code-review", skill_md("code-review"), false}, {"style-guide", skill_md("style-guide"), true}}));
        // The returned file name is not needed, as the tests refer to the archive by its fixed
        // name, payments-team-2.0.0.zip.
        build("payments-team", "2.0.0",
              {{"code-review", skill_md("code-review", "2.0.0"), false},
               {"lint", skill_md("lint"), false},
               {"style-guide", skill_md("style-guide"), true}});
    }
    ProgramResult update(std::vector<std::string> args) const {
        args.insert(args.begin(), {"bundle", "update"});
        return run(args);
    }
};

// The list is sorted by its whole text, action first: "add lint" precedes "replace code-review"
// although code-review comes before lint in the bundle.
TEST_F(BundleUpdateTest, PreviewsListTheSortedChangesAndTheRunAppliesThem) {
    const auto before = testing::tree_snapshot(project());
    // The two flags are synonyms when used alone, so both must give the same text; together they
    // are refused.
    for (const std::string flag : {"--check", "--dry-run"}) {
        const ProgramResult preview = update({"payments-team", "--from", "./payments-team-2.0.0.zip", flag});
        EXPECT_EQ(preview.exit_code, 0) << preview.err;
        EXPECT_EQ(preview.out, "  add lint\n  replace code-review\n") << flag;
    }
    const nlohmann::json document =
        nlohmann::json::parse(update({"payments-team", "--from", "payments-team-2.0.0.zip", "--check", "--json"}).out);
    EXPECT_TRUE(document["dry_run"].get<bool>());
    EXPECT_EQ(document["outcome"], "changed");
    // Each element here is a pair that begins with a string, so the JSON library builds an object.
    // The plain lists of strings compared below become arrays.
    EXPECT_EQ(document["indexing"], nlohmann::json({{"outcome", "skipped"},
                                                    {"count", 0},
                                                    {"diagnostic", "preview does not run derived indexing"}}));
    EXPECT_EQ(document["targets"][0]["changes"], nlohmann::json({"add lint", "replace code-review"}));
    EXPECT_EQ(document["targets"][0]["retained"], nlohmann::json({"style-guide"}));
    // Revisions of a bundle are its version numbers, not the content hashes reported for an
    // overridden member.
    EXPECT_EQ(document["targets"][0]["current_revision"], "1.0.0");
    EXPECT_EQ(document["targets"][0]["target_revision"], "2.0.0");
    // Covers all three previews above, so none of them may leave anything behind, not even a
    // stored copy of the archive.
    EXPECT_EQ(testing::tree_snapshot(project()), before);

    const ProgramResult applied = update({"payments-team", "--from", "./payments-team-2.0.0.zip"});
    ASSERT_EQ(applied.exit_code, 0) << applied.err;
    // The real run prints the same two change lines as the preview and then what it wrote.
    EXPECT_EQ(applied.out, "  add lint\n  replace code-review\nUpdated bundle payments-team@2.0.0\n"
                           "[OK] Updated skill-project.toml and skills.lock\n" + kIndexingSkipped);
    EXPECT_EQ(read("skills/code-review/SKILL.md"), skill_md("code-review", "2.0.0"));
    EXPECT_EQ(read("skills/lint/SKILL.md"), skill_md("lint"));
    EXPECT_NE(read("skill-project.toml").find("[bundles.payments-team]\nversion = \"2.0.0\""), std::string::npos)
        << read("skill-project.toml");
    EXPECT_TRUE(fs::exists(project() / ".plumewise/bundles/payments-team-2.0.0.zip"));

    // Installing the same release again is no error. The preview names only the bundle, while the
    // real run adds the version and the indexing line.
    EXPECT_EQ(update({"payments-team", "--from", "payments-team-2.0.0.zip", "--check"}).out,
              "Bundle payments-team is already unchanged\n");
    EXPECT_EQ(update({"payments-team", "--from", "payments-team-2.0.0.zip"}).out,
              "Bundle payments-team@2.0.0 is already unchanged\n" + kIndexingSkipped);

    // Compared with 2.0.0 every text is the same and only the overridable flag of style-guide is
    // turned off, so the one change reported is that of its policy.
    build("payments-team", "3.0.0",
          {{"code-review", skill_md("code-review", "2.0.0"), false},
           {"lint", skill_md("lint"), false},
           {"style-guide", skill_md("style-guide"), false}});
    EXPECT_EQ(update({"payments-team", "--from", "payments-team-3.0.0.zip", "--dry-run"}).out,
              "  change policy style-guide\n");
}

TEST_F(BundleUpdateTest, RefusalsComeBeforeTheWorkTheyGuard) {
    // These two bundles are built but never added. One serves as an archive that does not match
    // the requested id, the other as a matching archive of a bundle that is not installed.
    build("team-b", "1.0.0", {{"other", skill_md("other"), false}});
    build("x", "1.0.0", {{"solo", skill_md("solo"), false}});
    struct Case {
        std::vector<std::string> args;
        std::string error;
        int status;
    };
    // Status 1 goes with the cases that the command line alone rules out, and 2 with those that
    // need the archive or the installed state. The http address is refused for its scheme, so
    // nothing has to listen there. The wrong-archive case must stay first, because the last check
    // reuses its message.
    const std::vector<Case> cases = {
        {{"payments-team", "--from", "team-b-1.0.0.zip"},
         "Invalid operation: Bundle artifact identifies 'team-b', not requested bundle 'payments-team'", 2},
        {{"x", "--from", "x-1.0.0.zip"}, "Skill not found: Bundle 'x' is not installed", 2},
        {{"payments-team", "--from", "payments-team-2.0.0.zip", "--check", "--dry-run"},
         "Validation error: --check and --dry-run are mutually exclusive", 1},
        {{"payments-team", "--from", "payments-team-2.0.0.zip", "--reindex", "--offline"},
         "Validation error: --offline and --reindex cannot be used together", 1},
        {{"payments-team", "--from", "http://127.0.0.1:1/b.zip"},
         "Validation error: Bundle URLs must use HTTPS. Download private artifacts with your authenticated tool, then "
         "pass the local ZIP.",
         1},
        {{"payments-team", "--from", "payments-team-2.0.0.zip", "--global"},
         "Validation error: Bundle operations require a project Manifest and do not support --global", 1},
    };
    for (const Case& c : cases) {
        const ProgramResult result = update(c.args);
        EXPECT_EQ(result.err, "Error: " + c.error + "\n") << c.args[0];
        EXPECT_EQ(result.exit_code, c.status) << c.args[0];
    }

    // The artifact's identity is checked before the lock is read.
    write("proj/skills.lock", "not a lock");
    // With an unreadable lock the same message as before must appear, which shows the order of the
    // two checks. This step comes last because it ruins the lock for anything that would follow.
    EXPECT_EQ(update({"payments-team", "--from", "team-b-1.0.0.zip"}).err,
              "Error: " + cases[0].error + "\n");
}

// The version number is the same as the installed one but the archive now holds other contents,
// which a preview shows and a real run refuses.
TEST_F(BundleUpdateTest, OnlyTheApplyRefusesOtherContentsUnderAnInstalledVersion) {
    build("payments-team", "1.0.0", {{"code-review", skill_md("code-review", "9.9.9"), false}});
    const ProgramResult preview = update({"payments-team", "--from", "payments-team-1.0.0.zip", "--check"});
    EXPECT_EQ(preview.exit_code, 0) << preview.err;
    // Sorting is again by action text, and "remove" comes before "replace" because m precedes p.
    EXPECT_EQ(preview.out, "  remove style-guide\n  replace code-review\n");
    const ProgramResult applied = update({"payments-team", "--from", "payments-team-1.0.0.zip"});
    EXPECT_EQ(applied.exit_code, 2);
    EXPECT_NE(applied.err.find("Bundle release 'payments-team@1.0.0' is immutable"), std::string::npos) << applied.err;
    // The original text is still installed, so the refusal came before code-review was replaced.
    EXPECT_EQ(read("skills/code-review/SKILL.md"), skill_md("code-review"));
}

}  // namespace
}  // namespace plumewise::e2e
