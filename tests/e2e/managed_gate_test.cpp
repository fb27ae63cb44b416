// The managed gates run like a user meets them: `managed.toml`, an enrolment and a signed state in
// a scratch home, local skill folders added and listed by the built program.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "managed_user.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise_run.hpp"
#include "skill_md_text.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ProgramResult;

// A URL source, under which refusals are kept; AFileSourcesRefusalsAreNeverWritten uses a path to
// show the opposite.
const std::string kSource = "https://example.com/";
// The reason shared by the warning and the error: only the words put before it differ.
const std::string kNotEnrolled = "this user isn't enrolled; run `plumewise managed enroll`";

// A project with one local skill, `x`, that is not installed yet, and a user whose settings pin
// `signer_`'s key. `other_signer_` exists to sign a state which that key can't verify.
class ManagedGateTest : public ::testing::Test {
protected:
    // GoogleTest calls this before it builds the suite's first fixture, which `user_` relies on:
    // its initializer dereferences `signer_`. Both signers are then shared by the tests of the
    // suite.
    static void SetUpTestSuite() {
        signer_ = new testing::Ed25519TestSigner();
        other_signer_ = new testing::Ed25519TestSigner();
    }
    static void TearDownTestSuite() {
        delete signer_;
        delete other_signer_;
    }

    // `local/x` is what the tests add; `skills` is the folder the project file names for installed
    // skills, and it starts out empty.
    ManagedGateTest() {
        write("proj/skill-project.toml", "[tool.plumewise]\nskills_directory = \"skills\"\n\n[dependencies]\n");
        write("proj/local/x/SKILL.md", skill_md("x"));
        fs::create_directories(project() / "skills");
    }

    fs::path project() const { return home_.home() / "proj"; }
    void write(const fs::path& relative, const std::string& text) const {
        const fs::path path = home_.home() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    // Read from the folder at each call, so it follows the skill's current files; the refusal
    // messages are expected to show this same digest.
    std::string local_digest() const { return core::model::content_digest_v2(project() / "local" / "x"); }
    // Runs inside the project, which is what makes `./local/x` resolve.
    ProgramResult run(const std::vector<std::string>& args) const { return run_plumewise(home_, args, project()); }
    fs::path refusals() const { return user_.managed_dir() / "refusals.json"; }

    static testing::Ed25519TestSigner* signer_;
    static testing::Ed25519TestSigner* other_signer_;
    testing::ScratchHome home_;
    // Must stay declared after `home_`, because members are initialized in declaration order and
    // this one uses it.
    ManagedUser user_{home_, *signer_};
};

testing::Ed25519TestSigner* ManagedGateTest::signer_ = nullptr;
testing::Ed25519TestSigner* ManagedGateTest::other_signer_ = nullptr;

TEST_F(ManagedGateTest, WithoutSettingsNothingIsSaidAndChangesGoAhead) {
    const ProgramResult listed = run({"skill", "list"});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    // Looks only for a warning; other text on stderr would not fail the test.
    EXPECT_EQ(listed.err.find("warning"), std::string::npos) << listed.err;
    const ProgramResult added = run({"skill", "add", "./local/x"});
    EXPECT_EQ(added.exit_code, 0) << added.err;
}

// Takes one user through three stages: settings without an enrolment, an enrolment without a
// state, and then no enrolment again with `required = true`. The first two only warn, while the
// last refuses even a read.
TEST_F(ManagedGateTest, AMissingStateWarnsOrRefusesWhenRequired) {
    user_.configure(kSource);
    const ProgramResult listed = run({"skill", "list"});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_EQ(listed.err, "warning: no valid managed state: " + kNotEnrolled + "\n");

    const ProgramResult as_json = run({"skill", "list", "--json"});
    EXPECT_EQ(as_json.exit_code, 0) << as_json.err;
    EXPECT_EQ(as_json.err, "warning: no valid managed state: " + kNotEnrolled + "\n");
    // The warning goes to stderr, so what a script reads from stdout must still parse as JSON.
    EXPECT_NO_THROW(static_cast<void>(json::parse(as_json.out))) << as_json.out;

    EXPECT_EQ(run({"skill", "add", "./local/x"}).exit_code, 0) << "a missing state that isn't required allows changes";

    user_.enroll();
    EXPECT_EQ(run({"skill", "list"}).err,
              "warning: no valid managed state: no state has been accepted yet; run `plumewise managed apply`\n");

    // Undoes the enrolment, so the refusal gives the not-enrolled reason again and not the missing
    // state.
    fs::remove(user_.managed_dir() / "enrollment.json");
    user_.configure(kSource, "required = true");
    const ProgramResult refused = run({"skill", "list"});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.err, "Error: Configuration error: a valid managed state is required to read or change skills: " +
                               kNotEnrolled + "\n");
}

TEST_F(ManagedGateTest, UnusableSettingsRefuseOnlyTheGatedCommands) {
    // Fails on its scheme: a source has to be https or an absolute path.
    user_.configure("http://example.com/s");
    const ProgramResult refused = run({"skill", "list"});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.err,
              "Error: Configuration error: the managed settings can't be used: managed settings: source "
              "\"http://example.com/s\" must be an https:// URL or an absolute path\n");
    // These commands may succeed or fail for reasons of their own; the test only asks that the
    // settings error isn't mentioned.
    for (const std::vector<std::string>& ungated : {std::vector<std::string>{"repo", "list"}, {"cache", "info"}}) {
        EXPECT_EQ(run(ungated).err.find("managed settings"), std::string::npos) << ungated[0];
    }
    // The managed commands are not gated: they fail with the settings error itself.
    const ProgramResult status = run({"managed", "status"});
    EXPECT_EQ(status.exit_code, 2);
    EXPECT_EQ(status.err, "Error: Configuration error: managed settings: source \"http://example.com/s\" must be an "
                          "https:// URL or an absolute path\n");

    user_.configure(kSource);
    // Both variables have to go, because the data folder can be derived from either: XDG_DATA_HOME
    // names it, and HOME gives the default below it. run() takes no environment, so the program is
    // started directly.
    testing::Environment environment = home_.environment();
    environment.erase("HOME");
    environment.erase("XDG_DATA_HOME");
    const ProgramResult no_data_folder =
        testing::run_program({.argv = {plumewise_binary(), "skill", "list"}, .env = environment, .cwd = project()});
    EXPECT_EQ(no_data_folder.exit_code, 2);
    EXPECT_EQ(no_data_folder.err,
              "Error: Configuration error: the managed settings can't be used: Configuration error: can't determine "
              "this user's data folder\n");
}

TEST_F(ManagedGateTest, AnExpiredStateWarnsAndRefusesEveryChange) {
    user_.configure(kSource);
    user_.enroll();
    // `allowed` is "any" so that only the expiry can refuse the add. The fraction is kept in the
    // messages: 00:00:00.250Z is printed as 00:00:00.250 UTC.
    user_.accept(kSource, {{"expires_at", "2026-01-02T00:00:00.250Z"}, {"allowed", "any"}});
    const ProgramResult listed = run({"skill", "list"});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_EQ(listed.err,
              "warning: the managed state expired at 2026-01-02 00:00:00.250 UTC; skills can't be added or "
              "changed until `plumewise managed apply` gets a newer one\n");
    const ProgramResult added = run({"skill", "add", "./local/x"});
    EXPECT_EQ(added.exit_code, 2);
    EXPECT_NE(added.err.find("Error: Validation error: the managed state expired at 2026-01-02 00:00:00.250 UTC, so "
                             "skills can't be added or changed; run `plumewise managed apply`\n"),
              std::string::npos)
        << added.err;
    // A refusal because of expiry isn't recorded, unlike one for a blocked or unlisted skill.
    EXPECT_FALSE(fs::exists(refusals()));
}

TEST_F(ManagedGateTest, ATamperedStateIsNoStateAndStaysAsItIs) {
    user_.configure(kSource);
    user_.enroll();
    // Signed by the other key while the settings pin `signer_`'s as k1, hence a message that finds
    // the key's name but can't verify the signature.
    user_.accept(kSource, json::object(), other_signer_);
    const std::string stored = testing::read_file(user_.managed_dir() / "state.dsse");
    const ProgramResult listed = run({"skill", "list"});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_EQ(listed.err,
              "warning: no valid managed state: managed state is not signed by a pinned key: a signature "
              "names a pinned key (k1) but doesn't verify; run `plumewise managed apply`\n");
    // Compares the bytes from before the listing, so deleting, replacing or rewriting the rejected
    // state would fail here.
    EXPECT_EQ(testing::read_file(user_.managed_dir() / "state.dsse"), stored);
    user_.configure(kSource, "required = true");
    EXPECT_EQ(run({"skill", "list"}).exit_code, 2);
}

// Goes through three states in turn: one that blocks x by digest, one that doesn't list it and
// offers a request link, and one whose link is on another host than the source.
TEST_F(ManagedGateTest, BlockedAndUnlistedSkillsAreRefusedAndKeptForTheReport) {
    user_.configure(kSource);
    user_.enroll();
    const std::string digest = local_digest();
    user_.accept(kSource, {{"blocked", {{{"digest", digest}, {"message", "not approved"}}}}});
    // Adds twice on purpose: the comparison after the loop expects a single entry, so repeating
    // the same refusal must not add a second one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const ProgramResult added = run({"skill", "add", "./local/x"});
        EXPECT_EQ(added.exit_code, 2);
        EXPECT_NE(added.err.find("Error: Validation error: x (" + digest +
                                 ") is blocked by the managed state: not approved\n"),
                  std::string::npos)
            << added.err;
    }
    EXPECT_EQ(json::parse(testing::read_file(refusals())),
              json({{"entries", {{{"digest", digest}, {"command", "skill add"}}}}}));

    // Skips the 15 characters of "sha256-tree-v2:" and puts the prefix back with its colon
    // percent-encoded, so "sha256-tree-v2:ab" becomes "sha256-tree-v2%3Aab".
    const std::string encoded = "sha256-tree-v2%3A" + digest.substr(15);
    user_.accept(kSource, {{"request_url", "https://example.com/req/{digest}"}});
    EXPECT_NE(run({"skill", "add", "./local/x"})
                  .err.find("x (" + digest +
                            ") isn't allowed by the managed state; request it at "
                            "https://example.com/req/" +
                            encoded + "\n"),
              std::string::npos);
    // The host differs from the source's, so the link is left out; the newline right after "state"
    // in the expected text proves that nothing follows.
    user_.accept(kSource, {{"request_url", "https://other.example/req/{digest}"}});
    EXPECT_NE(run({"skill", "add", "./local/x"}).err.find("x (" + digest + ") isn't allowed by the managed state\n"),
              std::string::npos);
}

TEST_F(ManagedGateTest, AFileSourcesRefusalsAreNeverWritten) {
    const std::string source = (home_.home() / "org" / "state.dsse").string();
    user_.configure(source);
    user_.enroll();
    // No "message" here, so the refusal ends right after "state", without a colon and a reason.
    user_.accept(source, {{"blocked", {{{"digest", local_digest()}}}}});
    const ProgramResult added = run({"skill", "add", "./local/x"});
    EXPECT_EQ(added.exit_code, 2);
    EXPECT_NE(added.err.find("is blocked by the managed state\n"), std::string::npos) << added.err;
    EXPECT_FALSE(fs::exists(refusals()));
}

// With `allowed` set to "any", `editable: refused` doesn't stop an editable add, but a blocked
// digest still does.
TEST_F(ManagedGateTest, AnyContentAllowsEditableSkillsUnlessBlocked) {
    user_.configure(kSource);
    user_.enroll();
    user_.accept(kSource, {{"allowed", "any"},
                           {"editable", "refused"},
                           {"blocked", {{{"digest", "sha256-tree-v2:" + std::string(64, '0')}}}}});
    const ProgramResult allowed = run({"skill", "add", "./local/x", "--editable"});
    EXPECT_EQ(allowed.exit_code, 0) << allowed.err;

    // A second skill is used because x has already been added by now.
    write("proj/local/y/SKILL.md", skill_md("y"));
    user_.accept(kSource, {{"allowed", "any"},
                           {"editable", "refused"},
                           {"blocked", {{{"digest", core::model::content_digest_v2(project() / "local" / "y")}}}}});
    const ProgramResult blocked = run({"skill", "add", "./local/y", "--editable"});
    EXPECT_EQ(blocked.exit_code, 2);
    EXPECT_NE(blocked.err.find("is blocked by the managed state"), std::string::npos) << blocked.err;
}

// Both adds come before configure(), while nothing is gated yet; under the later state they would
// be refused. The blocked digest is taken from the local folder and has to match the installed
// copies too.
TEST_F(ManagedGateTest, AnInstalledBlockedSkillNeedsReconciliation) {
    ASSERT_EQ(run({"skill", "add", "./local/x"}).exit_code, 0);
    ASSERT_EQ(run({"--global", "skill", "add", "./local/x"}).exit_code, 0);
    user_.configure(kSource);
    user_.enroll();
    user_.accept(kSource, {{"blocked", {{{"digest", local_digest()}}}}});
    const ProgramResult checked = run({"skill", "list", "--check"});
    EXPECT_EQ(checked.exit_code, 2);
    EXPECT_EQ(checked.err, "Error: Configuration error: Managed state needs reconciliation: x: managed-blocked\n");
    // The global list is checked on its own and its error starts with "Global state", where the
    // project's starts with "Managed state".
    const ProgramResult global = run({"--global", "skill", "list", "--check"});
    EXPECT_EQ(global.exit_code, 2);
    EXPECT_EQ(global.err, "Error: Configuration error: Global state needs reconciliation: x: managed-blocked\n");

    // This state no longer blocks x but doesn't allow it either, so the reported reason changes
    // from managed-blocked to managed-not-allowed.
    user_.accept(kSource, {{"also_allowed", json::array()}});
    const ProgramResult not_allowed = run({"skill", "list", "--json"});
    EXPECT_EQ(json::parse(not_allowed.out)[0]["reconciliation"], "managed-not-allowed") << not_allowed.out;
}

}  // namespace
}  // namespace plumewise::e2e
