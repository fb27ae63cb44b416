// `managed status` over what an enrolment left in the data folder: which state settings a file
// source ignores, where a report would go, and what it says without a last apply.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "managed_commands.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ProgramResult;

const std::string kUnreachable = "https://127.0.0.1:9/state.dsse";

class ManagedStatusTest : public ManagedCommandTest {
protected:
    /// Every line that starts with `label`, in order.
    std::vector<std::string> lines_starting(const std::string& text, const std::string& label) const {
        std::vector<std::string> found;
        for (const std::string& line : lines_of(text)) {
            if (line.starts_with(label)) found.push_back(line);
        }
        return found;
    }
    /// An enrolment with `source` whose accepted state names `members`, written as an apply
    /// would have left them, so that no source is ever asked.
    void accepted(const std::string& source, const json& members) const {
        configure(source);
        json state = {{"skills", json::array()}};
        state.update(members);
        write_tree(managed(), {{"enrollment.json", json{{"source", source}, {"machine_id", "m-1"}, {"enrolled_at", nullptr}}.dump()},
                               {"state.dsse", signer_.envelope(payload(state).dump(), "k1")}});
    }
};

TEST_F(ManagedStatusTest, AFileSourceIgnoresWhatOnlyAnHttpsSourceCanHonour) {
    const std::string file = state_file().string();
    const json all = {{"editable", "refused"}, {"request_url", "https://127.0.0.1:9/req/{digest}"},
                      {"report_url", "https://127.0.0.1:9/report"}};
    const struct {
        std::string name;
        std::string source;
        json members;
        std::vector<std::string> ignored;
        std::string report;
    } cases[] = {
        {"file source, report and request links",
         file,
         {{"request_url", "https://127.0.0.1:9/req/{digest}"}, {"report_url", "https://127.0.0.1:9/report"}},
         {"Ignored:  request_url: a file source has no origin to send people to",
          "Ignored:  report_url: a file source never gets a report"},
         "Report:   none: a file source never gets a report"},
        {"file source naming editable too",
         file,
         all,
         {"Ignored:  editable: a file source always uses blocked-only, so editable local skills skip the allow-list",
          "Ignored:  request_url: a file source has no origin to send people to",
          "Ignored:  report_url: a file source never gets a report"},
         "Report:   none: a file source never gets a report"},
        {"https source", kUnreachable,
         {{"editable", "refused"}, {"request_url", "https://127.0.0.1:9/req/{digest}"}},
         {},
         "Report:   none: the state names no report_url"},
        {"https source reporting on its origin", kUnreachable, all, {}, "Report:   sent to https://127.0.0.1:9/report"},
        {"https source reporting elsewhere", kUnreachable, {{"report_url", "https://127.0.0.2/report"}}, {},
         "Report:   none: report_url https://127.0.0.2/report isn't on the managed source's origin, so no report was sent"},
    };
    for (const auto& c : cases) {
        json members = c.members;
        members["source"] = c.source;
        accepted(c.source, members);
        const ProgramResult status = run({"status"});
        ASSERT_EQ(status.exit_code, 0) << c.name << ": " << status.err;
        EXPECT_EQ(lines_starting(status.out, "Ignored:"), c.ignored) << c.name << "\n" << status.out;
        EXPECT_EQ(lines_starting(status.out, "Report:"), std::vector<std::string>{c.report}) << c.name << "\n" << status.out;
        std::vector<std::string> ignored;
        for (const std::string& text : c.ignored) ignored.push_back(text.substr(std::string("Ignored:  ").size()));
        EXPECT_EQ(json::parse(run({"status", "--json"}).out)["ignored"], json(ignored)) << c.name;
    }
}

TEST_F(ManagedStatusTest, WithoutALastApplyTheSignInAndTheNextReportStillShow) {
    configure(kUnreachable);
    ASSERT_EQ(run({"enroll"}).exit_code, 2);
    const ProgramResult report = run({"status", "--report"});
    ASSERT_EQ(report.exit_code, 0) << report.err;
    EXPECT_EQ(report.out.find("Last apply:"), std::string::npos) << report.out;
    const std::size_t body = report.out.find("\nReport body:\n{\n");
    ASSERT_NE(body, std::string::npos) << report.out;
    const std::size_t end = report.out.find("\n}\n", body);
    ASSERT_NE(end, std::string::npos) << report.out;
    const json sent = json::parse(report.out.substr(body + std::string("\nReport body:\n").size(), end + 2 - body - 14));
    EXPECT_EQ(sent["sequence"], 1);
    EXPECT_EQ(sent["completed"], false);

    // A last apply with no time counts as none, but its sign-in request stands.
    file_source();
    publish();
    ASSERT_EQ(run({"enroll"}).exit_code, 0);
    json outcome = json::parse(testing::read_file(managed() / "last-apply.json"));
    outcome["applied_at"] = nullptr;
    outcome["sign_in_needed"] = true;
    std::ofstream(managed() / "last-apply.json") << outcome.dump();
    const ProgramResult status = run({"status"});
    ASSERT_EQ(status.exit_code, 0) << status.err;
    EXPECT_EQ(lines_starting(status.out, "Sign-in needed: "),
              std::vector<std::string>{"Sign-in needed: the credential command didn't give a token the source accepts. Run "
                                       "`plumewise managed apply` in a terminal to sign in."})
        << status.out;
    EXPECT_TRUE(lines_starting(status.out, "Last apply:").empty()) << status.out;
    const json document = json::parse(run({"status", "--json"}).out);
    EXPECT_EQ(document["sign_in_needed"], true);
    EXPECT_TRUE(document["last_apply"].is_null());
}

}  // namespace
}  // namespace plumewise::e2e
