// `bundle remove` run like a user: two installed bundles built by `bundle build`, a declared
// root, a personal override, and the confirmation asked at a terminal.

#include <nlohmann/json.hpp>

#include "bundle_release_fixture.hpp"
#include "plumewise/testing/tree_snapshot.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;

// The full stdout of a successful removal. It stays the same when members are retained; the dry
// run is where those are listed.
const std::string kRemoved = "Removed bundle: payments-team\n[OK] Updated skill-project.toml and skills.lock\n";

// Only style-guide may be overridden, while code-review and lint are plain members. The tests give
// some of them a second reason to stay, such as another owner, a declared root or a personal
// override, and check what the removal does with each.
class BundleRemoveTest : public BundleReleaseTest {
protected:
    BundleRemoveTest() {
        add(build("payments-team", "2.0.0",
                  {{"code-review", skill_md("code-review"), false},
                   {"lint", skill_md("lint"), false},
                   {"style-guide", skill_md("style-guide"), true}}));
    }
    // The bundle id is put in front as well, so callers pass nothing but flags.
    ProgramResult remove(std::vector<std::string> args) const {
        args.insert(args.begin(), {"bundle", "remove", "payments-team"});
        return run(args);
    }
    /// The user's own version of style-guide at proj/mine, declared as its personal override.
    void override_style_guide(const std::string& manifest = "") const {
        // The files must exist before the declaration below reads them. An empty `manifest` writes
        // none, and the override then declares no dependencies of its own.
        write("proj/mine/SKILL.md", skill_md("style-guide", "1.1.0"));
        if (!manifest.empty()) write("proj/mine/skill-project.toml", manifest);
        const ProgramResult declared = run({"bundle", "override", "style-guide", "--from", "./mine"});
        ASSERT_EQ(declared.exit_code, 0) << declared.err;
    }
};

// Each member has a different fate: lint stays because other-team owns it too, code-review because
// the project declares it, and style-guide goes because nothing else needs it.
TEST_F(BundleRemoveTest, MembersOthersNeedStayAndTheReleaseStaysKnown) {
    add(build("other-team", "1.0.0", {{"lint", skill_md("lint"), false}}));
    // The root is added by hand after the bundle is installed, so the removal has to take it from
    // the manifest as it now stands.
    write("proj/skill-project.toml", read("skill-project.toml") + "\n[dependencies]\ncode-review = \"1.0.0\"\n");

    const auto before = testing::tree_snapshot(project());
    const ProgramResult preview = remove({"--dry-run"});
    EXPECT_EQ(preview.exit_code, 0) << preview.err;
    EXPECT_EQ(preview.out, "Would remove bundle payments-team@2.0.0; no changes were applied\n"
                           "Retained members: code-review, lint\n");
    const nlohmann::json document = nlohmann::json::parse(remove({"--dry-run", "--json"}).out);
    EXPECT_TRUE(document["dry_run"].get<bool>());
    // The preview of a removal has no indexing entry at all, unlike that of `bundle update`, which
    // reports indexing as skipped.
    EXPECT_FALSE(document.contains("indexing"));
    EXPECT_EQ(document["targets"][0]["changes"], nlohmann::json({"delete style-guide", "manifest", "lock"}));
    EXPECT_EQ(document["targets"][0]["retained"], nlohmann::json({"code-review", "lint"}));
    // No revision follows a removal, so the field is present but null.
    EXPECT_TRUE(document["targets"][0]["target_revision"].is_null());
    // One comparison covers both previews, the text one and the JSON one.
    EXPECT_EQ(testing::tree_snapshot(project()), before);

    // run() gives the command no terminal to ask at, so --force stands in for the answer.
    const ProgramResult removed = remove({"--force"});
    ASSERT_EQ(removed.exit_code, 0) << removed.err;
    EXPECT_EQ(removed.out, kRemoved);
    EXPECT_FALSE(fs::exists(project() / "skills/style-guide"));
    EXPECT_TRUE(fs::exists(project() / "skills/lint/SKILL.md"));
    EXPECT_TRUE(fs::exists(project() / "skills/code-review/SKILL.md"));
    // The bare name is searched for, so any leftover mention fails, not just a remaining table.
    EXPECT_EQ(read("skills.lock").find("payments-team"), std::string::npos) << read("skills.lock");
    EXPECT_EQ(read("skill-project.toml").find("payments-team"), std::string::npos) << read("skill-project.toml");
    EXPECT_NE(read("skill-project.toml").find("[bundles.other-team]"), std::string::npos);
    // The archive outlives the bundle's entries in the manifest and the lock.
    EXPECT_TRUE(fs::exists(project() / ".plumewise/bundles/payments-team-2.0.0.zip"));

    // The release is still known: rebuilt with other contents it is refused.
    build("payments-team", "2.0.0", {{"code-review", skill_md("code-review", "3.0.0"), false}});
    // This goes through run() because add() asserts success. The rebuild just above has
    // overwritten the archive of the same name in the project.
    const ProgramResult again = run({"bundle", "add", "payments-team-2.0.0.zip"});
    EXPECT_EQ(again.exit_code, 2);
    EXPECT_NE(again.err.find("Bundle release 'payments-team@2.0.0' is immutable: its contents differ from the "
                             "previously known digest"),
              std::string::npos)
        << again.err;
}

// The steps depend on their order: the refused and cancelled attempts must leave the bundle
// installed for the confirmed one, and the last attempt needs it gone.
TEST_F(BundleRemoveTest, NothingGoesWithoutAYesOrForce) {
    // JSON mode cannot ask: refused before the project is even looked for.
    const ProgramResult unattended =
        run_plumewise(home_, {"bundle", "remove", "payments-team", "--json"}, home_.home());
    EXPECT_EQ(unattended.exit_code, 1);
    // The two streams are joined because the test fixes the message but not where it is printed.
    EXPECT_NE((unattended.out + unattended.err)
                  .find("Non-interactive removal requires --force; use --dry-run to preview changes"),
              std::string::npos)
        << unattended.out << unattended.err;

    const auto before = testing::tree_snapshot(project());
    const testing::PtyResult cancelled = run_in_terminal({"bundle", "remove", "payments-team"}, "n\n");
    EXPECT_EQ(cancelled.exit_code, 1);
    // A terminal turns each newline into a carriage return and a newline on output, hence the \r\n
    // in the expected screen text.
    EXPECT_NE(cancelled.screen.find("  - bundle payments-team\r\nAre you sure you want to continue? (y/n): "),
              std::string::npos)
        << cancelled.screen;
    EXPECT_NE(cancelled.screen.find("Removal cancelled; no changes were applied"), std::string::npos) << cancelled.screen;
    EXPECT_EQ(testing::tree_snapshot(project()), before);

    // Even --force does not discard this edit: it answers the question but does not lift the
    // protection of changed files.
    write("proj/skills/lint/SKILL.md", skill_md("lint", "0.9.0"));
    const ProgramResult edited = remove({"--force"});
    EXPECT_EQ(edited.exit_code, 2);
    EXPECT_EQ(edited.err,
              "Error: Invalid operation: Skill 'lint' is locally modified; Plumewise will not replace or delete it\n");
    fs::remove_all(project() / "skills/lint");  // a member deleted by hand is no edit

    // The whole word in capitals is accepted although the prompt shows y/n.
    const testing::PtyResult confirmed = run_in_terminal({"bundle", "remove", "payments-team"}, "YES\n");
    EXPECT_EQ(confirmed.exit_code, 0) << confirmed.screen;
    EXPECT_NE(confirmed.screen.find("Removed bundle: payments-team"), std::string::npos) << confirmed.screen;
    EXPECT_FALSE(fs::exists(project() / "skills/code-review"));

    // Removing a bundle that is no longer there is an error with status 2, unlike resetting an
    // override twice.
    const ProgramResult missing = remove({"--force"});
    EXPECT_EQ(missing.err, "Error: Skill not found: Bundle 'payments-team' is not installed\n");
    EXPECT_EQ(missing.exit_code, 2);
}

// With its only owner gone, the overridden style-guide would belong to nothing. The removal turns
// it into a dependency of the project itself, so the user's version survives.
TEST_F(BundleRemoveTest, AnOrphanedOverrideBecomesADirectDependency) {
    override_style_guide();
    const ProgramResult removed = remove({"--force", "--json"});
    ASSERT_EQ(removed.exit_code, 0) << removed.err;
    const nlohmann::json document = nlohmann::json::parse(removed.out);
    // The order is part of the check: deletions first, then the promotion, then the two files that
    // record the result.
    EXPECT_EQ(document["targets"][0]["changes"],
              nlohmann::json({"delete code-review", "delete lint", "promote override style-guide", "manifest", "lock"}));
    EXPECT_EQ(document["targets"][0]["retained"], nlohmann::json({"style-guide"}));

    const std::string manifest = read("skill-project.toml");
    // The promoted origin is written relative to the project, whereas the override table held the
    // absolute path of the same folder.
    EXPECT_NE(manifest.find("[dependencies.style-guide.origin]\npath = \"mine\"\ntype = \"local\"\n"), std::string::npos)
        << manifest;
    EXPECT_EQ(manifest.find("overrides"), std::string::npos) << manifest;
    const std::string lock = read("skills.lock");
    // The skill is now its own root at depth 0, as befits a direct dependency, and its override
    // entry has to disappear from the lock.
    EXPECT_NE(lock.find("covered_roots = [\"style-guide\"]"), std::string::npos) << lock;
    EXPECT_NE(lock.find("depth = 0"), std::string::npos) << lock;
    EXPECT_EQ(lock.find("[[overrides]]"), std::string::npos) << lock;
    EXPECT_EQ(read("skills/style-guide/SKILL.md"), skill_md("style-guide", "1.1.0"));
    // The second run is there only for the failure message; the streamed part is evaluated only
    // when the check fails.
    EXPECT_EQ(run({"skill", "list", "--check"}).exit_code, 0) << run({"skill", "list"}).out;
}

// Declaring such an override is allowed; only the removal, which would make it a direct
// dependency, needs its dependencies in the lock.
TEST_F(BundleRemoveTest, AnOverrideWhoseDependenciesAreNotLockedBlocksTheRemoval) {
    // The manifest names zeta before alpha and the error lists alpha first, so the order in the
    // message is sorted and not taken from the file.
    override_style_guide("[dependencies]\nzeta = \"1.0.0\"\nalpha = { origin = { type = \"local\", path = \"../alpha\" } }\n");
    // Taken after the declaration, so the comparison at the end judges the refused removal alone.
    const auto before = testing::tree_snapshot(project());
    const ProgramResult refused = remove({"--force"});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.err, "Error: Invalid operation: Cannot remove bundle 'payments-team': personal override "
                           "'style-guide' requires dependencies missing from skills.lock: alpha, zeta\n");
    EXPECT_EQ(testing::tree_snapshot(project()), before);
}

}  // namespace
}  // namespace plumewise::e2e
