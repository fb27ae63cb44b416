// `bundle override` run like a user: a personal override declared over an overridable member of
// a bundle built by `bundle build`, re-declared, reset, and refused where the project forbids it.

#include <nlohmann/json.hpp>

#include "bundle_release_fixture.hpp"
#include "plumewise/testing/tree_snapshot.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;

// Every test starts with payments-team 2.0.0 installed, holding one member that forbids an
// override (glossary) and one that permits it (style-guide). The folder proj/mine holds the user's
// own style-guide, whose text differs from the packaged one, so reading the installed file tells
// which of the two is in force.
class BundleOverrideTest : public BundleReleaseTest {
protected:
    BundleOverrideTest() {
        // add() asserts inside a void helper, which only returns from that helper. GoogleTest
        // still skips the test body when a fatal failure was recorded while the fixture was
        // constructed, so no test runs without the bundle.
        add(build("payments-team", "2.0.0",
                  {{"glossary", skill_md("glossary"), false}, {"style-guide", skill_md("style-guide"), true}}));
        write("proj/mine/SKILL.md", skill_md("style-guide", "1.1.0"));
    }
    // The argument list is taken by value, so the two command words can be put in front without
    // touching the caller's list. Callers start at the member id.
    ProgramResult override_member(std::vector<std::string> args) const {
        args.insert(args.begin(), {"bundle", "override"});
        return run(args);
    }
};

TEST_F(BundleOverrideTest, DeclaresOnceAndResetsToThePackagedMember) {
    // Taken after the constructor, so the snapshot already holds the bundle and proj/mine, and any
    // later difference comes from the command under test.
    const auto installed = testing::tree_snapshot(project());
    // The parser throws on anything that is not one JSON document, so this also requires that
    // --json prints nothing else to stdout.
    const nlohmann::json preview =
        nlohmann::json::parse(override_member({"style-guide", "--from", "./mine", "--dry-run", "--json"}).out);
    EXPECT_TRUE(preview["dry_run"].get<bool>());
    EXPECT_EQ(preview["outcome"], "changed");
    // This refers into `preview` and is read again after the real declaration, so `preview` has to
    // outlive that check.
    const nlohmann::json& target = preview["targets"][0];
    // JSON arrays compare element by element, so the order of the changes is fixed here as well.
    EXPECT_EQ(target["changes"], nlohmann::json({"content", "manifest", "lock"}));
    EXPECT_TRUE(target["current_revision"].get<std::string>().starts_with("sha256-tree-v2:"));
    EXPECT_TRUE(target["target_revision"].get<std::string>().starts_with("sha256-tree-v2:"));
    EXPECT_NE(target["current_revision"], target["target_revision"]);
    EXPECT_EQ(testing::tree_snapshot(project()), installed);

    const ProgramResult declared = override_member({"style-guide", "--from", "./mine"});
    ASSERT_EQ(declared.exit_code, 0) << declared.err;
    EXPECT_EQ(declared.out, "Declared personal override for style-guide\n");
    EXPECT_EQ(read("skills/style-guide/SKILL.md"), skill_md("style-guide", "1.1.0"));
    // The manifest records an absolute path although ./mine was given. Resolving links here keeps
    // the comparison valid when the scratch home lies behind a symbolic link.
    const std::string mine = fs::canonical(project() / "mine").string();
    EXPECT_NE(read("skill-project.toml").find("[overrides.style-guide]\norigin = \"" + mine + "\""), std::string::npos)
        << read("skill-project.toml");
    // The revision announced by the dry run must be the one the lock records, which ties the
    // preview to the real result.
    EXPECT_NE(read("skills.lock").find(target["target_revision"].get<std::string>()), std::string::npos);

    // The same content again, even from another folder, writes nothing.
    fs::copy(project() / "mine", project() / "copy", fs::copy_options::recursive);
    // Taken after the copy is made, or the new folder itself would count as a change. The equality
    // below also means the recorded origin stays at mine and does not move to copy.
    const auto declared_state = testing::tree_snapshot(project());
    const nlohmann::json again =
        nlohmann::json::parse(override_member({"style-guide", "--from", "copy", "--json"}).out);
    EXPECT_EQ(again["outcome"], "unchanged");
    EXPECT_EQ(again["targets"][0]["changes"], nlohmann::json::array());
    // The text output is the same as for a first declaration; only the JSON outcome tells that
    // nothing changed.
    EXPECT_EQ(override_member({"style-guide", "--from", "copy"}).out, "Declared personal override for style-guide\n");
    EXPECT_EQ(testing::tree_snapshot(project()), declared_state);

    EXPECT_EQ(override_member({"style-guide", "--reset", "--dry-run"}).out,
              "Would change personal override for style-guide; no changes were applied\n");
    const ProgramResult reset = override_member({"style-guide", "--reset"});
    ASSERT_EQ(reset.exit_code, 0) << reset.err;
    EXPECT_EQ(reset.out, "Reset personal override for style-guide\n");
    // The packaged text is back, so the reset restores the member's content and does not merely
    // drop the override entry.
    EXPECT_EQ(read("skills/style-guide/SKILL.md"), skill_md("style-guide"));
    EXPECT_EQ(read("skill-project.toml").find("overrides"), std::string::npos) << read("skill-project.toml");
    // Searching for the origin path, not for a table name, catches a leftover in whatever form the
    // lock might keep it.
    EXPECT_EQ(read("skills.lock").find(mine), std::string::npos) << read("skills.lock");

    // A second reset succeeds quietly, and its wording differs between the real run and the dry
    // run.
    EXPECT_EQ(override_member({"style-guide", "--reset"}).out, "Personal override for style-guide is already reset\n");
    EXPECT_EQ(override_member({"style-guide", "--reset", "--dry-run"}).out,
              "Personal override for style-guide is already unchanged\n");
}

// A declare and a reset must cancel out to the byte, blank lines and table order included, even
// with several tables around the override. Repeating the pair also shows that a reset leaves
// nothing behind that upsets the next declaration.
TEST_F(BundleOverrideTest, RepeatedDeclareAndResetWithTwoBundlesLeaveTheManifestAsItWas) {
    // Both bundles now own style-guide. The override is accepted only because each of them marks
    // it overridable; one owner that forbids it is enough for a refusal.
    add(build("team-b", "1.1.0", {{"style-guide", skill_md("style-guide"), true}}));
    write("proj/skill-project.toml", read("skill-project.toml") + "\n[dependencies]\n");
    const std::string manifest = read("skill-project.toml");
    ASSERT_NE(manifest.find("[bundles.team-b]"), std::string::npos) << manifest;
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(override_member({"style-guide", "--from", "./mine"}).exit_code, 0) << round;
        ASSERT_EQ(override_member({"style-guide", "--reset"}).exit_code, 0) << round;
    }
    EXPECT_EQ(read("skill-project.toml"), manifest);
}

TEST_F(BundleOverrideTest, RefusalsLeaveTheProjectAsItWas) {
    // `error` leaves out the leading "Error: " and the final newline, which the loop adds before
    // comparing the whole of stderr.
    struct Case {
        std::vector<std::string> args;
        std::string error;
        int status;
    };
    // The status is listed per case because the message kind does not determine it: a missing
    // SKILL.md and --global are both validation errors, yet they exit with 2 and 1.
    const std::vector<Case> cases = {
        {{"glossary", "--from", "./mine"},
         "Invalid operation: Every bundle owning 'glossary' must permit a personal override; its maker permits one "
         "with `overridable = true` under `[bundle.members.\"glossary\"]` in the bundle's skill-project.toml and "
         "builds a new release", 2},
        {{"x", "--from", "./mine"}, "Invalid operation: Skill 'x' is not owned by an installed bundle", 2},
        {{"style-guide", "--from", "./nothing-here"},
         "Validation error: Personal override 'style-guide' must contain SKILL.md", 2},
        {{"style-guide", "--from", "./mine", "--global"},
         "Validation error: Bundle operations require a project Manifest and do not support --global", 1},
    };
    const auto before = testing::tree_snapshot(project());
    for (const Case& c : cases) {
        const ProgramResult result = override_member(c.args);
        EXPECT_EQ(result.err, "Error: " + c.error + "\n") << c.args[0];
        EXPECT_EQ(result.exit_code, c.status) << c.args[0];
    }
    // Both or neither of --from and --reset: refused before the project is looked for.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"style-guide"},
                                                 std::vector<std::string>{"style-guide", "--reset", "--from", "mine"}}) {
        // run() would start in the project, so these calls go through run_plumewise from the
        // scratch home itself, where the fixture writes no manifest.
        std::vector<std::string> line = {"bundle", "override"};
        line.insert(line.end(), args.begin(), args.end());
        const ProgramResult result = run_plumewise(home_, line, home_.home());
        EXPECT_EQ(result.err, "Error: Validation error: Choose either --from DIRECTORY or --reset\n");
    }
    EXPECT_EQ(testing::tree_snapshot(project()), before);

    // This edit matches neither the packaged text nor the one in mine. It comes after the snapshot
    // comparison because it changes the project on purpose.
    write("proj/skills/style-guide/SKILL.md", skill_md("style-guide", "0.9.0"));
    EXPECT_EQ(override_member({"style-guide", "--from", "./mine"}).err,
              "Error: Invalid operation: Skill 'style-guide' is locally modified; Plumewise will not discard those "
              "edits while setting an override\n");

    // Only the manifest gets an override, so the lock knows nothing of it. The hand edit from the
    // step above is still in place, so the mismatch has to be reported ahead of the local
    // modification.
    write("proj/skill-project.toml", read("skill-project.toml") + "\n[overrides.style-guide]\norigin = \"/elsewhere\"\n");
    for (const std::string flag : {"--reset", "--from"}) {
        std::vector<std::string> args = {"style-guide", flag};
        // Only --from takes a value, so the folder is added for that flag alone.
        if (flag == "--from") args.push_back("./mine");
        const ProgramResult result = override_member(args);
        EXPECT_EQ(result.exit_code, 2) << flag;
        EXPECT_NE(result.err.find("Personal override 'style-guide' is inconsistent between the Manifest and Lock"),
                  std::string::npos)
            << result.err;
    }
}

}  // namespace
}  // namespace plumewise::e2e
