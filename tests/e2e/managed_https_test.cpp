// `managed enroll` and `managed apply` against an https source on a loopback server the program
// trusts through SSL_CERT_FILE, signing in with a credential command, and its report endpoint.

#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "managed_commands.hpp"
#include "plumewise/testing/http_server.hpp"
#include "plumewise/testing/pty_run.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ProgramResult;

// The state and skill-a's archive on GET, reports on POST /report answered with `answer`; each
// request's path and Authorization are logged.
class ManagedHttpsTest : public ManagedCommandTest {
protected:
    ManagedHttpsTest() : server_(certificate_) {
        json skill = skill_a();
        skill["artifact"] = server_.url("/a.zip");
        const std::string envelope = signer_.envelope(
            payload({{"source", server_.url("/state.dsse")}, {"skills", {skill}}, {"report_url", server_.url("/report")}}).dump(),
            "k1");
        const std::string zip = testing::read_file(source_dir() / "skill-a.zip");
        server_.routes().set_logger([this](const httplib::Request& request, const httplib::Response&) {
            const std::lock_guard lock(mutex_);
            log_.push_back(request.method + " " + request.path + " " + request.get_header_value("Authorization"));
        });
        server_.routes().Get("/state.dsse", [envelope](const httplib::Request&, httplib::Response& response) {
            response.set_content(envelope, "application/json");
        });
        server_.routes().Get("/a.zip", [zip](const httplib::Request&, httplib::Response& response) {
            response.set_content(zip, "application/zip");
        });
        server_.routes().Post("/report", [this](const httplib::Request&, httplib::Response& response) {
            const std::lock_guard lock(mutex_);
            response.status = answer_;
        });
        server_.start();
        configure(server_.url("/state.dsse"), "credential_command = [\"/bin/sh\", \"-c\", \"echo tok-123\"]\n");
        fs::create_directories(home_.home() / ".claude");
    }

    ProgramResult https(const std::vector<std::string>& args) const {
        return run(args, {{"SSL_CERT_FILE", certificate_.cert_file().string()}});
    }
    std::vector<std::string> log() {
        const std::lock_guard lock(mutex_);
        return log_;
    }

    testing::TestCertificate certificate_;
    testing::TestHttpServer server_;
    std::mutex mutex_;
    std::vector<std::string> log_;
    int answer_ = 204;
};

TEST_F(ManagedHttpsTest, EveryRequestSignsInAndTheReportsAnswerIsShown) {
    const ProgramResult enroll = https({"enroll"});
    ASSERT_EQ(enroll.exit_code, 0) << enroll.err;
    EXPECT_NE(enroll.out.find("\n  deployed " + (skills() / "skill-a").string() + "\n"), std::string::npos) << enroll.out;
    EXPECT_EQ(last_line(enroll.out), "  report   #1 accepted");
    EXPECT_EQ(log(), (std::vector<std::string>{"GET /state.dsse Bearer tok-123", "GET /a.zip Bearer tok-123",
                                               "POST /report Bearer tok-123"}));

    {
        const std::lock_guard lock(mutex_);
        answer_ = 401;
    }
    const ProgramResult refused = https({"apply"});
    EXPECT_EQ(refused.exit_code, 0) << refused.err;
    const std::vector<std::string> lines = lines_of(refused.out);
    ASSERT_GE(lines.size(), 2u) << refused.out;
    EXPECT_EQ(lines[1], "Sign-in needed: the credential command didn't give a token the source accepts. Run `plumewise "
                        "managed apply` in a terminal to sign in.");
    EXPECT_EQ(lines.back(), "  report   not accepted: fetching the report failed with HTTP 401 Unauthorized");
    EXPECT_EQ(log().back(), "POST /report Bearer tok-123");
}

TEST_F(ManagedHttpsTest, ATerminalSaysWhatTheApplyWaitsFor) {
    ASSERT_EQ(https({"enroll"}).exit_code, 0);
    const auto on_terminal = [&](const std::vector<std::string>& extra, bool no_progress) {
        std::vector<std::string> argv{plumewise_binary(), "managed", "apply"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        testing::Environment env = environment({{"SSL_CERT_FILE", certificate_.cert_file().string()}});
        if (no_progress) env["PLUMEWISE_NO_PROGRESS"] = "1";
        return testing::run_in_pty({.argv = std::move(argv), .env = std::move(env), .cwd = home_.home()});
    };
    const testing::PtyResult shown = on_terminal({}, false);
    ASSERT_EQ(shown.exit_code, 0) << shown.screen;
    const std::string host = "127.0.0.1:" + std::to_string(server_.port());
    std::string rest = shown.screen;
    for (const std::string& waiting :
         {"fetching the managed state from " + host + "\u2026", "sending the report to " + host + "\u2026"}) {
        const std::string step = "\r\x1b[K" + waiting + "\r\x1b[K";
        const std::size_t at = rest.find(step);
        ASSERT_NE(at, std::string::npos) << shown.screen;
        rest.erase(at, step.size());
    }
    // Each apply sends a report of its own number.
    const auto unnumbered = [](const std::string& screen) { return std::regex_replace(screen, std::regex("#[0-9]+"), "#N"); };
    EXPECT_EQ(unnumbered(rest), unnumbered(on_terminal({}, true).screen));
    const testing::PtyResult in_json = on_terminal({"--json"}, false);
    EXPECT_EQ(in_json.exit_code, 0) << in_json.screen;
    EXPECT_EQ(in_json.screen.find("\x1b["), std::string::npos) << in_json.screen;
}

}  // namespace
}  // namespace plumewise::e2e
