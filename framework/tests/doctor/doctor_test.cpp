/*
 * Tests how the doctor runs a list of checks and reports on them. The first two tests call
 * run_doctor_checks directly to look at concurrency, result order and exceptions; the others go
 * through the command handler and compare its text and JSON reports. The checks are fakes made
 * from lambdas. RecordingContext collects the printed lines, so a report can still be examined
 * after run() has thrown because of an error finding.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "plumewise/framework/command/app_errors.hpp"
#include "plumewise/framework/doctor/doctor_run.hpp"
#include "plumewise/testing/recording_context.hpp"

namespace plumewise::framework::doctor {
namespace {

using testing::RecordingContext;
using testing::args_of;

using namespace std::chrono_literals;

// Passes whatever the body throws straight through run(), which the test of throwing checks relies
// on. Its title is the bare id, unlike the "Title of ..." in a finding, so a report shows which of
// the two was used.
class FakeCheck final : public DoctorCheck {
public:
    FakeCheck(std::string id, std::function<DoctorFinding()> body) : id_(std::move(id)), body_(std::move(body)) {}
    std::string id() const override { return id_; }
    std::string title() const override { return id_; }
    std::string description() const override { return id_; }
    DoctorFinding run(command::RunContext&) override { return body_(); }

private:
    std::string id_;
    std::function<DoctorFinding()> body_;
};

// Title and message are derived from the id, so expected report lines can be worked out by hand:
// "w" gives "Title of w" and "w said so".
DoctorFinding finding(std::string id, Severity severity, std::optional<std::string> remediation = std::nullopt) {
    return {.check_id = id, .title = "Title of " + id, .severity = severity, .message = id + " said so",
            .detail = std::nullopt, .remediation = std::move(remediation)};
}

std::shared_ptr<DoctorCheck> check(std::string id, std::function<DoctorFinding()> body) {
    return std::make_shared<FakeCheck>(std::move(id), std::move(body));
}

std::shared_ptr<DoctorCheck> fixed(std::string id, Severity severity, std::optional<std::string> remediation = {}) {
    // Captures by copy, because the body runs after this function has returned and its parameters
    // are gone.
    return check(id, [=] { return finding(id, severity, remediation); });
}

// Holds every arriving check until all have arrived: only checks that run at once get past it.
class Meeting {
public:
    explicit Meeting(std::size_t expected) : expected_(expected) {}
    bool all_met() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        // Waiting releases the mutex, which lets the other checks arrive. The time limit turns a
        // sequential run into a failure instead of a hang: with three checks run one by one, the
        // first would wait alone for 10 seconds and return false.
        return changed_.wait_for(lock, 10s, [&] { return arrived_ == expected_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t expected_;
    // Guarded by mutex_, since each check adds to it from whichever thread it runs on.
    std::size_t arrived_ = 0;
};

TEST(Doctor, RunsChecksTogetherAndReportsThemInListOrder) {
    auto meeting = std::make_shared<Meeting>(3);
    std::vector<std::shared_ptr<DoctorCheck>> checks;
    for (int i = 0; i < 3; ++i) {
        const std::string id = "check." + std::to_string(i);
        // Copying the shared pointer keeps the meeting alive for as long as a check may use it.
        checks.push_back(check(id, [=] {
            const bool together = meeting->all_met();
            // The delays are 90, 60 and 30 ms, so the checks finish in the reverse of list order.
            // Collecting findings as they finish would put check.2 first and fail the comparison
            // below.
            std::this_thread::sleep_for(std::chrono::milliseconds(30 * (3 - i)));  // first ends last
            // The severity carries the outcome of the meeting back to the assertions.
            return finding(id, together ? Severity::Ok : Severity::Error);
        }));
    }
    RecordingContext context;
    const auto findings = run_doctor_checks(checks, context);
    ASSERT_EQ(findings.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(findings[i].check_id, "check." + std::to_string(i));
        EXPECT_EQ(findings[i].severity, Severity::Ok);
    }
}

TEST(Doctor, AThrowingCheckIsReportedInItsOwnPlace) {
    RecordingContext context;
    // One check throws a standard exception, whose text is kept, and the other an int, which has
    // no text to show. Both lambdas state their return type because a body that only throws would
    // be deduced as void and not fit the function type.
    const auto findings = run_doctor_checks(
        {fixed("a", Severity::Ok), check("b", []() -> DoctorFinding { throw std::runtime_error("boom"); }),
         check("c", []() -> DoctorFinding { throw 42; }), fixed("d", Severity::Warning)},
        context);
    ASSERT_EQ(findings.size(), 4u);
    EXPECT_EQ(findings[0].check_id, "a");
    // The finding is made on behalf of the check that threw, so it carries the id "unknown"; only
    // its position tells which check it was.
    EXPECT_EQ(findings[1].check_id, "unknown");
    EXPECT_EQ(findings[1].title, "Panicked check");
    EXPECT_EQ(findings[1].severity, Severity::Error);
    EXPECT_EQ(findings[1].message, "DR002: check panicked: boom");
    EXPECT_EQ(findings[2].message, "DR002: check panicked: unknown panic payload");
    EXPECT_EQ(findings[3].check_id, "d");
}

TEST(Doctor, TextReportAlignsFindingsAndFailsOnErrors) {
    const auto handler = doctor_command_handler(
        {fixed("install.on_path", Severity::Ok), fixed("a.check.id.longer.than.twenty", Severity::Error, "Fix it"),
         fixed("s", Severity::Skipped)});
    RecordingContext context;
    try {
        handler->run({}, context);
        // Reached only if run() returns normally, although an error finding has to make it throw.
        ADD_FAILURE() << "succeeded";
    } catch (const command::AppError& error) {
        EXPECT_STREQ(error.what(), "doctor: 1 error(s) found");
    }
    // Ids are padded to 20 characters and titles to 30; longer ones push the columns out and are
    // not cut. A remediation gets a line of its own, and the summary's leading newline is part of
    // the same recorded line.
    EXPECT_EQ(context.lines,
              (std::vector<std::string>{
                  "[ok]    install.on_path      | Title of install.on_path       | install.on_path said so",
                  "[error] a.check.id.longer.than.twenty | Title of a.check.id.longer.than.twenty | "
                  "a.check.id.longer.than.twenty said so",
                  "         → Fix it",
                  "[skip]  s                    | Title of s                     | s said so",
                  "\n1 passed, 0 warnings, 1 errors, 1 skipped.",
              }));
}

TEST(Doctor, JsonReportHasFindingsAndSummary) {
    RecordingContext context;
    EXPECT_THROW(doctor_command_handler({fixed("w", Severity::Warning), fixed("e", Severity::Error, "Do")})
                     ->run(args_of({{"json", spec::ArgValue::boolean(true)}}), context),
                 command::AppError);
    ASSERT_EQ(context.lines.size(), 1u);
    // Ordered JSON keeps the keys as they were printed, so comparing the dump also pins the field
    // order. Absent optional values appear as null instead of being left out.
    const auto report = nlohmann::ordered_json::parse(context.lines[0]);
    EXPECT_EQ(report.dump(), R"({"findings":[)"
                             R"({"check_id":"w","title":"Title of w","severity":"warning","message":"w said so",)"
                             R"("detail":null,"remediation":null},)"
                             R"({"check_id":"e","title":"Title of e","severity":"error","message":"e said so",)"
                             R"("detail":null,"remediation":"Do"}],)"
                             R"("summary":{"ok":0,"warnings":1,"errors":1,"skipped":0}})");
    // Dumping again with an indent of 2 must reproduce the line exactly, which fixes the layout as
    // well as the content.
    EXPECT_EQ(context.lines[0], report.dump(2));
}

TEST(Doctor, CheckOptionSelectsOneCheckOrRefusesAnUnknownId) {
    const auto handler = doctor_command_handler({fixed("one", Severity::Error), fixed("two", Severity::Ok)});
    RecordingContext selected;
    // Check "one" would make the command fail, so returning without an exception shows that it
    // does not count when "two" is selected. The two lines are one finding and the summary.
    handler->run(args_of({{"check", spec::ArgValue::string("two")}}), selected);
    EXPECT_EQ(selected.lines.back(), "\n1 passed, 0 warnings, 0 errors, 0 skipped.");
    EXPECT_EQ(selected.lines.size(), 2u);

    RecordingContext unknown;
    try {
        handler->run(args_of({{"check", spec::ArgValue::string("nope")}}), unknown);
        ADD_FAILURE() << "ran";
    } catch (const command::UsageError& error) {
        EXPECT_STREQ(error.what(), "unknown check id 'nope'");
    }
    // The id is refused before anything is printed.
    EXPECT_TRUE(unknown.lines.empty());
}

}  // namespace
}  // namespace plumewise::framework::doctor
