// `managed enroll`, `managed apply` and `managed status` as a user types them, against a file
// source in the scratch home and an unreachable https one.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/testing/ed25519_signer.hpp"
#include "plumewise/testing/forked_child.hpp"
#include "plumewise/testing/python_zip.hpp"
#include "plumewise_run.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ProgramResult;

// Runs the managed commands as separate processes and checks their output, exit codes and the
// files they leave behind. A typical test calls file_source to configure a source and pin a key,
// publish to sign and write a state, then enroll, which also does the first apply. Later commands
// work on what enroll recorded under managed() and linked under skills(). The scratch home and the
// signer are shared by these steps, so the key in the settings must match the one that signs the
// state.
const std::string kNoSource =
    "Error: Configuration error: no managed source is configured; set `source` and `[[keys]]` in the system or user "
    "managed.toml\n";

// Holds one scratch home and one signing key for the length of a test. The path helpers name
// places in that home without creating them.
class ManagedApplyTest : public ::testing::Test {
protected:
    // The state file and the zip are written straight into this folder, and opening an output
    // stream doesn't create missing folders.
    ManagedApplyTest() { fs::create_directories(source_dir()); }

    fs::path source_dir() const { return home_.home() / "org"; }
    fs::path state_file() const { return source_dir() / "state.dsse"; }
    fs::path data() const { return home_.data_home() / "plumewise"; }
    fs::path managed() const { return data() / "managed"; }
    fs::path skills() const { return home_.home() / ".claude" / "skills"; }

    // Callers pass only what follows `managed`; the program and that word are put in front. The
    // timer variable is set for each command started here, and a test that starts the program by
    // another way has to set it itself.
    ProgramResult run(std::vector<std::string> args) const {
        args.insert(args.begin(), {plumewise_binary(), "managed"});
        testing::Environment environment = home_.environment();
        environment["PLUMEWISE_MANAGED_TIMER"] = "off";
        return testing::run_program({.argv = std::move(args), .env = environment, .cwd = home_.home()});
    }
    void configure(const std::string& source) const {
        fs::create_directories(home_.config_home() / "plumewise");
        // Opening the file truncates it, so a second call replaces the source and key rather than
        // adding to them. The id k1 is the one that publish signs under.
        std::ofstream(home_.config_home() / "plumewise" / "managed.toml")
            << "source = \"" << source << "\"\n[[keys]]\nid = \"k1\"\npublic_key = \"" << signer_.public_key_base64() << "\"\n";
    }
    /// skill-a zipped beside the state file, and its state entry.
    json skill_a(const std::string& digest = "") const {
        // One map feeds both the zip and the unpacked tree, so the computed digest belongs to the
        // very content that gets deployed.
        const std::map<std::string, std::string> files = {
            {"SKILL.md", "---\nname: skill-a\ndescription: A managed skill.\n---\nDoes things.\n"}};
        testing::write_zip_of_files(source_dir() / "skill-a.zip", files);
        const fs::path tree = home_.home() / "tree";
        fs::create_directories(tree);
        std::ofstream(tree / "SKILL.md") << files.at("SKILL.md");
        const std::string computed = core::content_digest_v2(tree);
        fs::remove_all(tree);
        // An empty `digest` means the computed one. A test passes another value to list a digest
        // that the zip doesn't have.
        return {{"id", "skill-a"}, {"digest", digest.empty() ? computed : digest}, {"artifact", "skill-a.zip"}};
    }
    void publish(const json& members = json::object()) const {
        json payload = {{"format_version", 1},          {"issued_at", "2026-01-01T00:00:00Z"},
                        {"expires_at", "2099-01-01T00:00:00Z"}, {"source", state_file().string()},
                        {"subject", "team-a"},           {"allowed", "listed"},
                        {"skills", {skill_a()}}};
        // Members given by the test replace the defaults whole: a "skills" entry takes the place
        // of the default list and isn't merged into it. This has to happen before the payload is
        // dumped, since the signature covers the dumped text.
        payload.update(members);
        std::ofstream(state_file(), std::ios::binary) << signer_.envelope(payload.dump(), "k1");
    }
    void file_source() const {
        configure(state_file().string());
        // This is the parent of skills(), where the tests expect the deployed link and the claude
        // hook to be reported.
        fs::create_directories(home_.home() / ".claude");
    }

    testing::ScratchHome home_;
    testing::Ed25519TestSigner signer_;
};

TEST_F(ManagedApplyTest, WithoutASourceNothingIsAppliedAndTheStatusSaysSo) {
    const ProgramResult status = run({"status"});
    EXPECT_EQ(status.exit_code, 0) << status.err;
    EXPECT_EQ(status.out, "No managed source is configured.\n");

    const json document = json::parse(run({"status", "--json"}).out);
    std::vector<std::string> keys;
    for (const auto& [key, value] : document.items()) keys.push_back(key);
    // nlohmann::json keeps object keys sorted, so this list is alphabetical whatever order the
    // program prints them in. A new status member must be added here in its sorted place.
    EXPECT_EQ(keys, (std::vector<std::string>{"collisions", "enrolled", "expired", "expires_at", "hooks", "ignored",
                                              "issued_at", "last_apply", "machine_id", "owned", "quarantine", "report_to",
                                              "sign_in_needed", "source", "state_problem", "subject", "targets",
                                              "warnings"}));
    EXPECT_TRUE(document["source"].is_null());
    EXPECT_EQ(run({"status", "--json", "--report"}).out, "null\n");

    for (const std::string command : {"apply", "enroll"}) {
        const ProgramResult result = run({command});
        EXPECT_EQ(result.exit_code, 2) << command;
        EXPECT_EQ(result.err, kNoSource) << command;
    }
    // Neither the failed commands nor the status calls may leave a managed folder behind.
    EXPECT_FALSE(fs::exists(managed()));
}

TEST_F(ManagedApplyTest, AnUnreachableSourceEnrolsButAppliesNothing) {
    configure("https://127.0.0.1:9/state.dsse");
    const ProgramResult apply = run({"apply"});
    EXPECT_EQ(apply.exit_code, 2);
    // The complaint is about enrollment and not the network: apply refuses before the unreachable
    // address matters.
    EXPECT_EQ(apply.err, "Error: Invalid operation: this user isn't enrolled; run `plumewise managed enroll`\n");
    EXPECT_EQ(run({"status"}).out,
              "Source:   https://127.0.0.1:9/state.dsse\nNot enrolled; run `plumewise managed enroll`.\n");

    const ProgramResult enroll = run({"enroll"});
    EXPECT_EQ(enroll.exit_code, 2);
    EXPECT_TRUE(enroll.err.starts_with("Error: Invalid operation: can't fetch the managed state: ")) << enroll.err;
    // Enroll exits with 2, yet its record is on disk: the machine is enrolled first and the fetch
    // fails afterwards.
    const json enrollment = json::parse(testing::read_file(managed() / "enrollment.json"));
    EXPECT_EQ(enrollment.size(), 4u) << enrollment;
    EXPECT_EQ(enrollment["source"], "https://127.0.0.1:9/state.dsse");
    EXPECT_EQ(enrollment["report_sequence"], 0);
    const std::string machine = enrollment["machine_id"];
    // The pattern is that of a version 4 UUID: the third group starts with 4 and the fourth with
    // 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(machine, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_EQ(run({"status"}).out, "Source:   https://127.0.0.1:9/state.dsse\nMachine:  " + machine +
                                       "\nState:    no state has been accepted yet\nManaged entries: 0\nQuarantine: empty\n");
}

TEST_F(ManagedApplyTest, AFileSourceEnrolsDeploysAndReportsItsStatus) {
    file_source();
    publish();
    const ProgramResult enroll = run({"enroll"});
    ASSERT_EQ(enroll.exit_code, 0) << enroll.err;
    // Only the start is compared, because the text after "approve" isn't fixed here.
    const std::string expected_start = "Applied the managed state for team-a.\n  target   " + skills().string() +
                                       "\n  deployed " + (skills() / "skill-a").string() + "\n  hooks    claude\n  approve  ";
    EXPECT_TRUE(enroll.out.starts_with(expected_start)) << enroll.out;
    EXPECT_TRUE(fs::is_symlink(skills() / "skill-a"));

    const ProgramResult again = run({"apply"});
    ASSERT_EQ(again.exit_code, 0) << again.err;
    // With nothing new to place, the deployed and approve lines are gone while the target and
    // hooks are still named.
    EXPECT_EQ(again.out, "Applied the managed state for team-a.\n  target   " + skills().string() + "\n  hooks    claude\n");
    const json document = json::parse(run({"apply", "--json"}).out);
    EXPECT_EQ(document["completed"], true);
    EXPECT_TRUE(document["deployed"].empty() && document["adopted"].empty() && document["removed"].empty());

    const ProgramResult status = run({"status"});
    ASSERT_EQ(status.exit_code, 0) << status.err;
    // A lambda called on the spot lets the split lines be const.
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> split;
        std::istringstream text(status.out);
        for (std::string line; std::getline(text, line);) split.push_back(line);
        return split;
    }();
    ASSERT_EQ(lines.size(), 10u) << status.out;
    EXPECT_EQ(lines[0], "Source:   " + state_file().string());
    EXPECT_EQ(lines[2], "Subject:  team-a");
    EXPECT_EQ(lines[3], "Expires:  2099-01-01 00:00:00 UTC");
    EXPECT_EQ(lines[4], "Report:   none: the state names no report_url");
    EXPECT_TRUE(lines[5].starts_with("Last apply: ") && lines[5].ends_with(" UTC (completed)")) << lines[5];
    EXPECT_EQ(lines[8], "Managed entries: 1");
    EXPECT_EQ(lines[9], "Quarantine: empty");
    const json report = json::parse(run({"status", "--json", "--report"}).out);
    // The sequence is 1 although three applies have run by now: enroll, the plain apply and the
    // JSON one. The outcome also still reads "deployed", though the last apply placed nothing.
    EXPECT_EQ(report["sequence"], 1);
    EXPECT_EQ(report["skills"][0]["outcome"], "deployed");
}

TEST_F(ManagedApplyTest, AnIncompleteApplyPrintsItsOutcomeThenFails) {
    file_source();
    const std::string zeros = "sha256-tree-v2:" + std::string(64, '0');
    // skill_a still writes a proper zip; only the digest listed for it is wrong, so the failure
    // comes from the comparison and not from the archive.
    publish({{"skills", {skill_a(zeros)}}});
    const ProgramResult enroll = run({"enroll"});
    // An apply that ran but had problems exits with 1, unlike the 2 of a command refused at the
    // start, such as an apply without enrollment.
    EXPECT_EQ(enroll.exit_code, 1);
    EXPECT_NE(enroll.out.find("  failed   skill-a: Validation error: the artifact of skill-a has digest "), std::string::npos)
        << enroll.out;
    EXPECT_NE(enroll.out.find(", but the managed state lists " + zeros), std::string::npos);
    EXPECT_EQ(enroll.err, "Error: Validation error: the apply didn't complete: 1 problem(s); see `plumewise managed "
                          "status --report`\n");
    EXPECT_NE(run({"status"}).out.find(" UTC (did not complete)\n"), std::string::npos);

    const ProgramResult json_run = run({"apply", "--json"});
    EXPECT_EQ(json_run.exit_code, 1);
    // The JSON goes to standard output and the error to standard error, so the document parses
    // even when the run fails.
    EXPECT_EQ(json::parse(json_run.out)["completed"], false);
    EXPECT_EQ(last_line(json_run.err), "Error: Validation error: the apply didn't complete: 1 problem(s); see `plumewise "
                                       "managed status --report`");
}

TEST_F(ManagedApplyTest, AnApplyAlreadyRunningIsLeftToFinish) {
    file_source();
    publish();
    ASSERT_EQ(run({"enroll"}).exit_code, 0);
    // Compared after each blocked apply: an apply that got past the lock would be expected to
    // record itself in this file.
    const std::string before = testing::read_file(managed() / "last-apply.json");
    {
        const testing::LockHeldByChild lock(managed() / "lock");
        // Without the lock really held, the apply below would simply run and the test would prove
        // nothing about waiting or leaving.
        ASSERT_TRUE(lock.held());
        const ProgramResult busy = run({"apply"});
        EXPECT_EQ(busy.exit_code, 0);
        EXPECT_EQ(busy.out, "");
        EXPECT_EQ(busy.err, "");
        EXPECT_EQ(testing::read_file(managed() / "last-apply.json"), before);
    }

    // util-linux flock sees the same lock: an apply started under it finds the lock taken.
    testing::Environment environment = home_.environment();
    environment["PLUMEWISE_MANAGED_TIMER"] = "off";
    // This calls run_program directly, since run would put the program first and here flock has to
    // start it. The child's lock belongs to the block above, which must end first: flock waits for
    // a lock that is taken.
    const ProgramResult under_flock = testing::run_program(
        {.argv = {"flock", (managed() / "lock").string(), plumewise_binary(), "managed", "apply"}, .env = environment,
         .cwd = home_.home()});
    EXPECT_EQ(under_flock.exit_code, 0) << under_flock.err;
    EXPECT_EQ(under_flock.out, "");
    EXPECT_EQ(testing::read_file(managed() / "last-apply.json"), before);
}

TEST_F(ManagedApplyTest, TheSessionHookPrintsOneNoticeAndAlwaysSucceeds) {
    // The first id is the prefix of a real one with no agent name after it, the second has no such
    // prefix. Both must stay silent and succeed.
    for (const std::string id : {"plumewise-managed-", "someone-else"}) {
        const ProgramResult result = run({"apply", "--hook", id});
        EXPECT_EQ(result.exit_code, 0) << id;
        EXPECT_EQ(result.out, "") << id;
    }
    configure("https://127.0.0.1:9/state.dsse");
    EXPECT_EQ(run({"apply", "--hook", "plumewise-managed-claude"}).out, "") << "not enrolled";
    // This failure is wanted: it leaves the user enrolled with no state accepted, which is the
    // condition for the notice below.
    ASSERT_EQ(run({"enroll"}).exit_code, 2);
    const ProgramResult notice = run({"apply", "--hook", "plumewise-managed-claude"});
    EXPECT_EQ(notice.exit_code, 0);
    // The line break is a separate literal because a raw string would keep the backslash and the n
    // as two characters.
    EXPECT_EQ(notice.out, R"({"systemMessage":"Plumewise: no managed skills have been applied for this user yet. Run `plumewise managed status`."})"
                          "\n");
}

TEST_F(ManagedApplyTest, UnenrollTakesBackWhatItPlacedAndKeepsTheQuarantine) {
    file_source();
    publish();
    ASSERT_EQ(run({"enroll"}).exit_code, 0);
    const ProgramResult first = run({"unenroll"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(first.out, "Unenrolled this user.\n  removed     " + (skills() / "skill-a").string() + "\n  removed     " +
                             (home_.config_home() / "plumewise" / "managed.toml").string() +
                             "\n  removed     the claude session hook\n");
    EXPECT_FALSE(fs::exists(managed()));
    // symlink_status doesn't follow the link. A plain exists would also be false for a link whose
    // target is gone, and so would miss a link left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(skills() / "skill-a")));
    const ProgramResult second = run({"unenroll", "--json"});
    ASSERT_EQ(second.exit_code, 0) << second.err;
    // Unenrolling twice is no error: the second run succeeds and lists nothing. Comparing parsed
    // documents ignores spacing and key order.
    EXPECT_EQ(json::parse(second.out), json::parse(R"({"quarantined": [], "removed": [], "removed_hooks": [],
                                                      "removed_settings": null, "removed_timer": false, "warnings": []})"));
}

TEST_F(ManagedApplyTest, UnenrollQuarantinesAnEditedSkill) {
    file_source();
    publish();
    ASSERT_EQ(run({"enroll"}).exit_code, 0);
    // The path goes through the deployed link, so this changes the managed copy itself while the
    // link stays in place.
    std::ofstream(skills() / "skill-a" / "SKILL.md", std::ios::app) << "my edit\n";
    const ProgramResult result = run({"unenroll"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The group captures the folder that holds the moved content, which is then read to show that
    // the edit survived.
    const std::regex quarantined("  quarantined " + (skills() / "skill-a").string() + " -> (" + data().string() +
                                 "/quarantine/[^\n]*/content)\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(result.out, match, quarantined)) << result.out;
    EXPECT_NE(testing::read_file(fs::path(match[1].str()) / "SKILL.md").find("my edit"), std::string::npos);
}

TEST_F(ManagedApplyTest, ALaterStateThatIsRefusedLeavesTheAcceptedOneInPlace) {
    file_source();
    // Issued in February, so that the January state below is older and the March one newer than
    // the accepted state.
    publish({{"issued_at", "2026-02-01T00:00:00Z"}});
    ASSERT_EQ(run({"enroll"}).exit_code, 0);
    const std::string accepted = testing::read_file(managed() / "state.dsse");
    const testing::Ed25519TestSigner intruder;
    // Each case has one reason to be refused. The older state is signed with the pinned key, so
    // only its date counts against it. The tampered one is newer and names k1, but another key
    // signed it. It also lists no skills, so accepting it by mistake would show up as skill-a
    // being removed.
    const struct {
        std::string name;
        std::string envelope;
        std::string line;
    } cases[] = {
        {"older", signer_.envelope(json({{"format_version", 1}, {"issued_at", "2026-01-01T00:00:00Z"},
                                         {"expires_at", "2099-01-01T00:00:00Z"}, {"source", state_file().string()},
                                         {"subject", "team-a"}, {"allowed", "listed"}, {"skills", {skill_a()}}})
                                       .dump(),
                                   "k1"),
         "Used the last accepted state: Validation error: managed state refused: it was issued at 2026-01-01 00:00:00 UTC, "
         "before the state already accepted (2026-02-01 00:00:00 UTC)"},
        {"tampered", intruder.envelope(json({{"format_version", 1}, {"issued_at", "2026-03-01T00:00:00Z"},
                                             {"expires_at", "2099-01-01T00:00:00Z"}, {"source", state_file().string()},
                                             {"subject", "team-a"}, {"allowed", "listed"}, {"skills", json::array()}})
                                           .dump(),
                                       "k1"),
         "Used the last accepted state: Validation error: managed state is not signed by a pinned key: a signature names a "
         "pinned key (k1) but doesn't verify"},
    };
    for (const auto& c : cases) {
        std::ofstream(state_file(), std::ios::binary) << c.envelope;
        const ProgramResult result = run({"apply"});
        // Falling back to the accepted state counts as success; the refusal shows only in the
        // output.
        EXPECT_EQ(result.exit_code, 0) << c.name << result.err;
        std::istringstream lines(result.out);
        std::string first, second;
        // The first line is read just to step over it; the reason is expected on the second.
        std::getline(lines, first);
        std::getline(lines, second);
        EXPECT_EQ(second, c.line) << c.name;
        EXPECT_TRUE(fs::is_symlink(skills() / "skill-a")) << c.name;
        // The stored copy must stay the same byte for byte, so the next case is judged against the
        // February state again.
        EXPECT_EQ(testing::read_file(managed() / "state.dsse"), accepted) << c.name;
    }
}

TEST_F(ManagedApplyTest, AnExpiredStateChangesNoSkills) {
    file_source();
    // One day after the default issue date, so the period itself is valid and has merely passed.
    publish({{"expires_at", "2026-01-02T00:00:00Z"}});
    const ProgramResult enroll = run({"enroll"});
    ASSERT_EQ(enroll.exit_code, 0) << enroll.err;
    EXPECT_TRUE(enroll.out.starts_with("Applied the managed state for team-a (expired: no skills were added, changed or removed).\n"))
        << enroll.out;
    // Checked without following links, so even a dangling link would count as a deployed skill.
    EXPECT_FALSE(fs::exists(fs::symlink_status(skills() / "skill-a")));
    EXPECT_NE(run({"status"}).out.find("\nExpires:  2026-01-02 00:00:00 UTC (expired)\n"), std::string::npos);
}

TEST_F(ManagedApplyTest, ADamagedLastApplyFailsTheStatusAndStaysAsItIs) {
    file_source();
    publish();
    ASSERT_EQ(run({"enroll"}).exit_code, 0);
    // "{}" is valid JSON that lacks the expected members, while the other text doesn't parse at
    // all; both must be reported as damage.
    for (const std::string text : {"{}", "not json"}) {
        std::ofstream(managed() / "last-apply.json") << text;
        const ProgramResult status = run({"status"});
        EXPECT_EQ(status.exit_code, 2) << text;
        EXPECT_TRUE(status.err.starts_with("Error: Validation error: " + (managed() / "last-apply.json").string() +
                                           " is damaged: "))
            << status.err;
        // Status only reads: it must not repair, replace or delete the damaged file.
        EXPECT_EQ(testing::read_file(managed() / "last-apply.json"), text);
    }
}

}  // namespace
}  // namespace plumewise::e2e
