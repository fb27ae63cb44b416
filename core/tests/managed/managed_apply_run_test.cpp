/*
 * Drives whole managed runs from a signed state to deployed folders, and checks what each run
 * leaves on disk and in its outcome. The first fixture publishes the state as a file; the second
 * serves it over https, adds a credential command and collects the reports posted back. A test
 * usually publishes or serves a state, runs once with enrolling input, changes something and runs
 * again. The saved enrolment, state, ownership and last-apply records link one run to the next, so
 * the order of the steps within a test matters.
 */
#include "plumewise/core/managed/managed_apply_run.hpp"

#include <mutex>

#include <gtest/gtest.h>

#include "apply_fixture.hpp"
#include "plumewise/core/managed/managed_store.hpp"
#include "plumewise/testing/forked_child.hpp"
#include "plumewise/testing/http_server.hpp"
#include "plumewise/testing/scoped_env.hpp"
#include "plumewise/testing/tree_snapshot.hpp"

namespace plumewise::core::managed {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ApplyFixture;
using test::skill_files;

// Publishes a state with one skill, skill-a, and runs the apply step against the fixture's
// folders. Nothing is published by the constructor, so each test chooses its state first.
class ManagedApplyRun : public ::testing::Test {
protected:
    ManagedApplyRun() : skill_(fixture_.artifact("skill-a", skill_files("skill-a"))) {}

    // Top-level members given here replace the default ones whole. Passing "skills", for example,
    // drops skill-a unless the caller lists it again.
    void publish(const json& members = json::object()) const {
        json payload = fixture_.payload({{"skills", {skill_}}});
        payload.update(members);
        fixture_.publish(payload);
    }
    std::optional<ApplyOutcome> run(const ApplyInput& input, bool enroll_run = false) const {
        return run_managed_apply(input, enroll_run);
    }
    // A first run needs this: without a saved enrolment, plain run_input() ends with an error.
    ApplyInput enrolling() const {
        ApplyInput input = fixture_.run_input();
        input.enroll = true;
        return input;
    }
    // The outcome is thrown away, so "(no error)" covers a finished run as well as one that found
    // the lock held.
    std::string error_of(const ApplyInput& input) const {
        try {
            run(input);
        } catch (const ServiceError& error) {
            return error.what();
        }
        return "(no error)";
    }
    json last_apply() const { return json::parse(testing::read_file(last_apply_json_path(fixture_.data()))); }
    // value() throws when no enrolment is saved, so a test that calls this too early fails instead
    // of comparing against defaults.
    Enrollment enrollment() const { return deserialize_enrollment(enrollment_json_path(fixture_.data())).value(); }
    fs::path folder() const { return fixture_.claude_skills() / "skill-a"; }

    // Declared before skill_, because the constructor asks it to make the artifact that skill_
    // describes.
    ApplyFixture fixture_;
    json skill_;
};

TEST_F(ManagedApplyRun, AnEnrollingRunDeploysAndRecordsEverything) {
    // A file source never posts, and has no origin to warn about.
    publish({{"report_url", "https://managed.example/report"}, {"request_url", "https://other.example/{digest}"}});
    const std::optional<ApplyOutcome> outcome = run(enrolling());
    ASSERT_TRUE(outcome);
    // The deployed skill is a link into the store, named by the digest from the state, and not a
    // copy.
    EXPECT_EQ(fs::read_symlink(folder()), store_entry_path(fixture_.data(), skill_["digest"].get<std::string>()));
    // The state is kept byte for byte, so its signed envelope stays whole for later runs that have
    // to fall back on it.
    EXPECT_EQ(testing::read_file(state_dsse_path(fixture_.data())), testing::read_file(fixture_.state_file()));
    const Ownership ownership = read_ownership(ownership_json_path(fixture_.data()));
    ASSERT_EQ(ownership.entries.size(), 1u);
    EXPECT_EQ(ownership.entries[0].mode, OwnershipMode::Link);
    const Enrollment enrolled = enrollment();
    EXPECT_EQ(enrolled.acceptance.subject, "team-a");
    // The enrolment remembers the issue time of the state it accepted as well as its subject.
    EXPECT_EQ(enrolled.acceptance.highest_issued_at, time::parse_rfc3339("2026-01-01T00:00:00Z"));
    // Still 0 because nothing was posted, although the state names a report_url.
    EXPECT_EQ(enrolled.report_sequence, 0u);
    EXPECT_EQ(enrolled.source, fixture_.state_file().string());

    const json last = last_apply();
    EXPECT_EQ(last["completed"], true);
    EXPECT_EQ(last["targets"], json::array({fixture_.claude_skills().string()}));
    EXPECT_EQ(last["hooks"], json::array({"claude"}));
    EXPECT_EQ(last["hook_approvals"].size(), 1u);
    // These two members are absent rather than null when there is nothing to say.
    EXPECT_FALSE(last.contains("state_problem"));
    EXPECT_FALSE(last.contains("report"));
    EXPECT_TRUE(last["warnings"].empty());
    EXPECT_EQ(last["enrolled_now"], true);

    // This run doesn't ask to enrol; the saved enrolment is enough. With nothing changed it
    // deploys nothing and asks for no hook approval, yet it still counts as completed.
    const std::optional<ApplyOutcome> second = run(fixture_.run_input());
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->deployed.empty());
    EXPECT_TRUE(second->hook_approvals.empty());
    EXPECT_TRUE(second->completed);
    EXPECT_EQ(enrollment().machine_id, enrolled.machine_id);
}

TEST_F(ManagedApplyRun, AHeldLockMeansNoOutcomeAndNoChange) {
    publish();
    // The lock file lies in this folder, which no run has created yet.
    fs::create_directories(managed_folder(fixture_.data()));
    const testing::LockHeldByChild lock(apply_lock_path(fixture_.data()));
    ASSERT_TRUE(lock.held());
    // Built before the snapshot, so that anything written while building it can't be taken for a
    // change made by the run.
    const ApplyInput input = enrolling();
    const auto before = testing::tree_snapshot(fixture_.scratch().path());
    // A held lock is neither an error nor a failed outcome: the result is simply empty, and the
    // tree comparison below shows that not even last-apply.json was written.
    EXPECT_FALSE(run(input));
    EXPECT_EQ(testing::tree_snapshot(fixture_.scratch().path()), before);
}

// Covers three ways to stop: no enrolment, an enrolment with another source, and an enrolling run
// whose state can't be read.
TEST_F(ManagedApplyRun, TheEnrolmentDecidesWhetherTheRunMayGoOn) {
    publish();
    EXPECT_EQ(error_of(fixture_.run_input()), "Invalid operation: this user isn't enrolled; run `plumewise managed enroll`");
    // The state on disk is fine here; only the source saved in the enrolment differs from the
    // configured one, so a changed configuration can't move a user silently.
    serialize_enrollment(enrollment_json_path(fixture_.data()), {.source = "/elsewhere/state.dsse", .machine_id = "m"});
    EXPECT_EQ(error_of(fixture_.run_input()),
              "Invalid operation: this user is enrolled with /elsewhere/state.dsse, but the configured source is " +
                  fixture_.state_file().string() + "; run `plumewise managed enroll` again");
    // Both files go, so the run has neither a saved enrolment nor a readable state. It must not
    // save an enrolment before a state has been read.
    fs::remove(enrollment_json_path(fixture_.data()));
    fs::remove(fixture_.state_file());
    EXPECT_NE(error_of(enrolling()).find("Invalid operation: can't read the managed state "), std::string::npos);
    EXPECT_FALSE(fs::exists(enrollment_json_path(fixture_.data())));
}

TEST_F(ManagedApplyRun, FailuresMakeItIncompleteAndErrorsKeepTheLastRecord) {
    // Names skill-a's zip under a made-up digest, so the download succeeds but the contents can't
    // be accepted as skill-b.
    const json broken = {{"id", "skill-b"}, {"digest", "sha256-tree-v2:" + std::string(64, '0')}, {"artifact", "skill-a.zip"}};
    publish({{"skills", {skill_, broken}}});
    // One bad skill doesn't stop the others: skill-a is deployed and owned, and the outcome is
    // returned with completed set to false instead of being thrown.
    const std::optional<ApplyOutcome> outcome = run(enrolling());
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->completed);
    EXPECT_EQ(last_apply()["completed"], false);
    EXPECT_EQ(read_ownership(ownership_json_path(fixture_.data())).entries.size(), 1u);

    const std::string before = testing::read_file(last_apply_json_path(fixture_.data()));
    // Unlike a failing skill, a damaged ownership.json ends the run with an error, since it can no
    // longer tell which folders it owns.
    std::ofstream(ownership_json_path(fixture_.data())) << "{";
    // The later issue time makes this state differ from the saved one, so the comparison of the
    // two files below shows that the new one was stored before the run ended.
    publish({{"issued_at", "2026-03-01T00:00:00Z"}});
    EXPECT_NE(error_of(fixture_.run_input()).find("is damaged"), std::string::npos);
    EXPECT_EQ(testing::read_file(state_dsse_path(fixture_.data())), testing::read_file(fixture_.state_file()))
        << "a verified state is kept even when the run ends later";
    EXPECT_EQ(testing::read_file(last_apply_json_path(fixture_.data())), before);
    // The damaged text is left for inspection and not overwritten with an empty record.
    EXPECT_EQ(testing::read_file(ownership_json_path(fixture_.data())), "{");
}

// Under an expired state a run still quarantines blocked content, but it neither removes deployed
// skills nor clears the store.
TEST_F(ManagedApplyRun, AnExpiredStateOnlySweeps) {
    publish();
    ASSERT_TRUE(run(enrolling()));
    const std::string blocked = fixture_.digest_of(skill_files("bad"));
    // This folder was never deployed by a run; it is found in the target folder by the digest of
    // its contents.
    fixture_.write_tree(fixture_.claude_skills() / "bad", skill_files("bad"));
    // A store entry that no skill uses, there to show that cleaning up is skipped too.
    fs::create_directories(managed_store_path(fixture_.data()) / "v2-unused");
    // The state lists no skills, so skill-a is no longer wanted, and its link surviving can be put
    // down to the expiry alone.
    publish({{"issued_at", "2026-02-01T00:00:00Z"}, {"expires_at", "2026-03-01T00:00:00Z"}, {"skills", json::array()},
             {"blocked", {{{"digest", blocked}}}}});
    const std::optional<ApplyOutcome> outcome = run(fixture_.run_input());
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->expired);
    // Targets and hooks are still reported, so an expired state doesn't look as if everything had
    // been withdrawn.
    EXPECT_EQ(outcome->targets, std::vector<fs::path>{fixture_.claude_skills()});
    EXPECT_EQ(outcome->hooks, std::vector<std::string>{"claude"});
    ASSERT_EQ(outcome->quarantined.size(), 1u);
    EXPECT_EQ(outcome->quarantined[0].reason, QuarantineReason::Blocked);
    EXPECT_TRUE(outcome->removed.empty());
    EXPECT_TRUE(fs::is_symlink(folder())) << "nothing is removed under an expired state";
    EXPECT_TRUE(fs::exists(managed_store_path(fixture_.data()) / "v2-unused"));
}

TEST_F(ManagedApplyRun, EnrollingAgainForgetsTheSubjectButKeepsTheNumbers) {
    publish();
    ASSERT_TRUE(run(enrolling(), true));
    Enrollment numbered = enrollment();
    // A value no run in this test would reach by itself, so finding 7 later proves that it was
    // carried over.
    numbered.report_sequence = 7;
    serialize_enrollment(enrollment_json_path(fixture_.data()), numbered);
    // The state is newer and properly published, but its subject isn't the accepted one. The run
    // goes on with the saved team-a state and puts the reason in state_problem.
    publish({{"subject", "team-b"}, {"issued_at", "2026-02-01T00:00:00Z"}});
    const std::optional<ApplyOutcome> refused = run(fixture_.run_input());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->subject, "team-a") << "the saved state serves";
    EXPECT_NE(refused->state_problem.value_or("").find("run `plumewise managed enroll` again to follow another subject"),
              std::string::npos);

    // Only the subject is cleared. The machine id, the report number and the highest issue time
    // stay, so the receiver still sees one machine with rising numbers.
    ASSERT_TRUE(prepare_enrollment(enrolling()));
    EXPECT_EQ(enrollment().machine_id, numbered.machine_id);
    EXPECT_EQ(enrollment().report_sequence, 7u);
    EXPECT_FALSE(enrollment().acceptance.subject);
    EXPECT_EQ(enrollment().acceptance.highest_issued_at, numbered.acceptance.highest_issued_at);
    // With no subject recorded, the team-b state that was refused above is now accepted.
    const std::optional<ApplyOutcome> outcome = run(enrolling(), true);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->subject, "team-b");

    // Another source breaks the link: the machine gets a new id, 36 characters long like a UUID's
    // text form, and its numbering restarts at 0 instead of going on from 3.
    serialize_enrollment(enrollment_json_path(fixture_.data()), {.source = "/elsewhere", .machine_id = "old", .report_sequence = 3});
    ASSERT_TRUE(prepare_enrollment(enrolling()));
    EXPECT_NE(enrollment().machine_id, "old");
    EXPECT_EQ(enrollment().machine_id.size(), 36u);
    EXPECT_EQ(enrollment().report_sequence, 0u);
}

TEST_F(ManagedApplyRun, AKilledRunsStagingIsClearedFirst) {
    publish();
    const fs::path staging = staging_folder_path(fixture_.data());
    // Leaves both kinds of remains a killed run may have: a half-unpacked folder and a partial
    // download.
    fixture_.write_tree(staging / "apply-abc123", {{"half/SKILL.md", "x"}});
    fixture_.write_tree(staging, {{"download-abc123.zip", "partial"}});
    ASSERT_TRUE(run(enrolling()));
    // Empty means that the run cleared its own working files as well as the old ones.
    EXPECT_TRUE(fs::is_empty(staging));
}

// An https source with its artifacts and a /report endpoint that answers as told.
class HttpsApplyRun : public ManagedApplyRun {
protected:
    // Both servers share one certificate, and SSL_CERT_FILE makes the clients trust it. The
    // certificate is declared before the servers and the environment setting, so it exists when
    // they are built and outlives them.
    HttpsApplyRun() : server_(certificate_), other_(certificate_), trust_("SSL_CERT_FILE", certificate_.cert_file().string()) {
        // Handlers run on the server's threads while the test thread changes the state, hence the
        // lock here and in serve() and posts().
        server_.routes().Get("/state.dsse", [this](const httplib::Request&, httplib::Response& response) {
            const std::lock_guard lock(mutex_);
            response.set_content(state_, "application/json");
        });
        // Read once and captured by value, so the handler touches no shared member and needs no
        // lock.
        const std::string zip = testing::read_file(fixture_.source_dir() / "skill-a.zip");
        server_.routes().Get("/a.zip", [zip](const httplib::Request&, httplib::Response& response) {
            response.set_content(zip, "application/zip");
        });
        // The pattern also matches longer paths such as /report/elsewhere, which lets a test post
        // to another path on the same origin.
        server_.routes().Post(R"(/report.*)", [this](const httplib::Request& request, httplib::Response& response) {
            const std::lock_guard lock(mutex_);
            // Reads the enrolment from disk while the post is still unanswered, which catches the
            // number as it was saved at that moment.
            posts_.push_back({json::parse(request.body), request.get_header_value("Authorization"),
                              request.get_header_value("Content-Type"), enrollment().report_sequence});
            // Called with mutex_ held, so a hook must not call posts() or serve(); either would
            // wait for the lock for ever.
            if (during_post_) during_post_();
            if (answer_ == kCloseConnection) {
                // Less body than declared: the server drops the connection mid-answer.
                return response.set_content_provider(
                    64, "text/plain", [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            }
            response.status = answer_;
        });
        // Records an empty entry, so a post that reaches the wrong origin makes posts() non-empty
        // and is noticed.
        other_.routes().Post("/r", [this](const httplib::Request&, httplib::Response&) {
            const std::lock_guard lock(mutex_);
            posts_.push_back({});
        });
        server_.start();
        other_.start();
        // Replaces the artifact's file name with an absolute https address, so the zip is fetched
        // from the server and not from beside the state.
        skill_["artifact"] = server_.url("/a.zip");
    }

    // Zero is no HTTP status, so it can't be mistaken for an answer.
    static constexpr int kCloseConnection = 0;

    struct Post {
        json body;
        std::string authorization;
        std::string content_type;
        // The report number in the enrolment file when the post arrived.
        std::uint64_t saved_sequence = 0;
    };

    std::string source() const { return server_.url("/state.dsse"); }
    // The payload names the https address as its source, in step with https_input(). As in
    // publish(), given members replace whole defaults; a request that arrives meanwhile gets
    // either the old state or the new one.
    void serve(const json& members = json::object()) {
        json payload = fixture_.payload({{"source", source()}, {"skills", {skill_}}, {"report_url", server_.url("/report")}});
        payload.update(members);
        const std::lock_guard lock(mutex_);
        state_ = fixture_.envelope(payload);
    }
    ApplyInput https_input(bool enroll = false) const {
        ApplyInput input = fixture_.run_input();
        input.source = ManagedSource{*foundation::http::parse_web_url(source())};
        // The command prints a fixed token, which must turn up in the report as "Bearer tok-123".
        input.credential_command = std::vector<std::string>{"/bin/sh", "-c", "echo tok-123"};
        input.enroll = enroll;
        return input;
    }
    // Returns a copy made under the lock, so a test can read it without holding on to the shared
    // list.
    std::vector<Post> posts() {
        const std::lock_guard lock(mutex_);
        return posts_;
    }

    testing::TestCertificate certificate_;
    testing::TestHttpServer server_;
    testing::TestHttpServer other_;
    testing::ScopedEnv trust_;
    std::mutex mutex_;
    std::string state_;
    // The default makes the server accept reports without a body.
    int answer_ = 204;
    std::function<void()> during_post_;
    std::vector<Post> posts_;
};

TEST_F(HttpsApplyRun, ReportsAreNumberedAndTheirAnswersRecorded) {
    serve();
    std::optional<ApplyOutcome> outcome = run(https_input(true));
    ASSERT_TRUE(outcome);
    ASSERT_EQ(posts().size(), 1u);
    const Post first = posts()[0];
    EXPECT_EQ(first.body["sequence"], 1);
    EXPECT_EQ(first.saved_sequence, 1u) << "the number is saved before the post";
    EXPECT_EQ(first.body["machine_id"], enrollment().machine_id);
    EXPECT_EQ(first.body["completed"], true);
    EXPECT_EQ(first.body["skills"][0]["outcome"], "deployed");
    EXPECT_EQ(first.authorization, "Bearer tok-123");
    EXPECT_EQ(first.content_type, "application/json");
    EXPECT_EQ(last_apply()["report"], json::parse(R"({"sequence":1,"accepted":true})"));

    // Each row is one run, and each attempt uses up its number whatever the answer: after the
    // first report's 1 come 2 for the 401, 3 for the 500 and 4 for the 204. Only the 401 asks for
    // a new sign-in.
    const struct {
        int status;
        std::uint64_t sequence;
        json report;
        bool sign_in;
    } answers[] = {
        {401, 2, {{"sequence", 2}, {"accepted", false}, {"problem", "fetching the report failed with HTTP 401 Unauthorized"}}, true},
        {500, 3,
         {{"sequence", 3}, {"accepted", false}, {"problem", "fetching the report failed with HTTP 500 Internal Server Error"}},
         false},
        {204, 4, {{"sequence", 4}, {"accepted", true}}, false},
    };
    for (const auto& answer : answers) {
        answer_ = answer.status;
        // A refused report doesn't fail the run; the outcome is still returned and carries the
        // problem.
        outcome = run(https_input());
        ASSERT_TRUE(outcome);
        EXPECT_EQ(last_apply()["report"], answer.report) << answer.status;
        EXPECT_EQ(outcome->sign_in_needed, answer.sign_in) << answer.status;
        EXPECT_EQ(enrollment().report_sequence, answer.sequence);
    }
}

TEST_F(HttpsApplyRun, AnAcceptedReportTakesOnlyItsRefusalsAlong) {
    serve();
    // Records a refusal while the report is on its way, as another command might do at that
    // moment.
    during_post_ = [this] { keep_refusal(fixture_.data(), {"sha256-tree-v2:z", "skill add"}); };
    ASSERT_TRUE(run(https_input(true)));
    EXPECT_TRUE(posts().back().body["refusals"].empty());
    EXPECT_EQ(read_refusals(refusals_json_path(fixture_.data())).entries,
              (std::vector<Refusal>{{"sha256-tree-v2:z", "skill add"}}))
        << "a report that carried none keeps what was recorded meanwhile";
    // Replaces the list, so z is gone and the next report carries a and b. While it is out c is
    // added, and acceptance must remove a and b but leave c; clearing the whole file would lose
    // it.
    write_refusals(refusals_json_path(fixture_.data()), {{"sha256-tree-v2:a", "skill add"}, {"sha256-tree-v2:b", "skill add"}});
    during_post_ = [this] { keep_refusal(fixture_.data(), {"sha256-tree-v2:c", "bundle add"}); };
    ASSERT_TRUE(run(https_input()));
    EXPECT_EQ(posts().back().body["refusals"].size(), 2u);
    EXPECT_EQ(read_refusals(refusals_json_path(fixture_.data())).entries,
              (std::vector<Refusal>{{"sha256-tree-v2:c", "bundle add"}}));

    // Damages the refusals so that the run ends when it comes to the report.
    std::ofstream(refusals_json_path(fixture_.data())) << "[";
    const std::string before = testing::read_file(last_apply_json_path(fixture_.data()));
    // With the link gone the run has something to deploy, so finding it again shows how far the
    // run got before the error.
    fs::remove(folder());
    EXPECT_NE(error_of(https_input()).find("is damaged"), std::string::npos);
    EXPECT_TRUE(fs::is_symlink(folder())) << "the folders and ownership.json were updated before the report";
    EXPECT_EQ(testing::read_file(last_apply_json_path(fixture_.data())), before);
}

TEST_F(HttpsApplyRun, AReportGoesOnlyWhereTheRulesAllow) {
    // Both addresses lie on other origins, so each gives a warning of its own. The missing report
    // in the outcome differs from an unsent one, which has a number and a problem.
    serve({{"report_url", other_.url("/r")}, {"request_url", "https://other.example/req/{digest}"}});
    std::optional<ApplyOutcome> outcome = run(https_input(true));
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(posts().empty());
    EXPECT_FALSE(outcome->report);
    EXPECT_EQ(outcome->warnings,
              (std::vector<std::string>{"request_url https://other.example/req/{digest} isn't on the managed source's "
                                        "origin, so refusals show no request link",
                                        "report_url " + other_.url("/r") +
                                            " isn't on the managed source's origin, so no report was sent"}));

    // An http report_url is no state at all: the accepted one serves, and nothing is posted.
    serve({{"report_url", "http://127.0.0.1:" + std::to_string(server_.port()) + "/report"},
           {"issued_at", "2026-02-01T00:00:00Z"}});
    outcome = run(https_input());
    ASSERT_TRUE(outcome);
    EXPECT_NE(outcome->state_problem.value_or("").find("report_url"), std::string::npos) << outcome->state_problem.value_or("");
    EXPECT_TRUE(posts().empty());

    // The rule looks at the origin and not at the path. This is the first report actually sent, so
    // it takes number 1.
    serve({{"report_url", server_.url("/report/elsewhere")}});
    ASSERT_TRUE(run(https_input()));
    EXPECT_EQ(posts().size(), 1u) << "another path on the source's origin is posted to";

    // Without a token the report isn't sent and takes no new number: the outcome shows 1, the
    // number of the last report that went out.
    ApplyInput failing = https_input();
    failing.credential_command = std::vector<std::string>{"/bin/sh", "-c", "exit 3"};
    outcome = run(failing);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->sign_in_needed);
    EXPECT_EQ(outcome->report, (ReportDelivery{.sequence = 1, .problem = "not sent: sign-in is needed"}));

    ApplyInput without_https = https_input();
    // Failing to set up https doesn't end the run either. It goes on with the saved state, and the
    // number again stays at 1 because nothing was sent.
    without_https.build_clients = []() -> ManagedClients { throw std::runtime_error("no libcurl"); };
    outcome = run(without_https);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->report, (ReportDelivery{.sequence = 1, .problem = "not sent: https isn't available"}));
    EXPECT_EQ(posts().size(), 1u);

    // This time the post does leave, so it takes number 2 although no complete answer comes back;
    // the server may have processed it, so the number can't be used again.
    answer_ = kCloseConnection;
    outcome = run(https_input());
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(outcome->report);
    EXPECT_EQ(outcome->report->sequence, 2u);
    EXPECT_FALSE(outcome->report->accepted);
    EXPECT_TRUE(outcome->report->problem.value_or("").starts_with("can't read the report: ")) << *outcome->report->problem;
}

}  // namespace
}  // namespace plumewise::core::managed
