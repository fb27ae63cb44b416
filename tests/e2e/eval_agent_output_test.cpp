// `eval run` against an agent that prints far more than a trial keeps: the output is read in
// linear time and bounded memory, the trial's files stop at the limit with one marker, and the
// verdict is still the one the agent's last line gives.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "eval_project.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// Lowered from 64 MiB through the test builds' seam, so that the trial's files stay small while
// the agent still prints 200 MB.
constexpr std::size_t kLimit = 256 * 1024;
constexpr std::size_t kPrinted = 200'000'000;
constexpr long kPeakMemoryKib = 200 * 1024;

const std::string kSuccess = R"({"type":"result","subtype":"success","is_error":false,"result":"done"})";
const std::string kFailure = R"({"type":"result","subtype":"error","is_error":true,"result":"gave up"})";

std::vector<nlohmann::json> trace_records(const fs::path& trace) {
    std::vector<nlohmann::json> records;
    for (const std::string& line : lines_of(read_file(trace))) records.push_back(nlohmann::json::parse(line));
    return records;
}

TEST(EvalAgentOutput, OutputOfAnyShapeIsReadInBoundedMemoryAndCutAtTheLimit) {
    struct Case {
        const char* name;
        std::string printer;  // prints kPrinted bytes
        std::string result_line;
        std::string status;
    };
    const std::string size = std::to_string(kPrinted);
    const std::vector<Case> cases = {
        {"100-byte lines", "yes " + std::string(99, 'a') + " | head -c " + size, kSuccess, "passed"},
        {"one line", "head -c " + size + " /dev/zero | tr '\\0' a; echo", kFailure, "error"},
        {"binary bytes", "head -c " + size + " /dev/urandom; echo", kSuccess, "passed"},
    };
    for (const Case& c : cases) {
        EvalProject project;
        project.suite("c1,Say hi,false,\n");
        const fs::path agent_ended = project.root() / ".." / "agent-ended";
        project.agents().scenario("claude", "stdin all\nsh " + c.printer + "\nsh date +%s%N > " + agent_ended.string() +
                                                "\nout " + c.result_line + "\n");
        testing::Environment env = project.environment();
        env["PLUMEWISE_TEST_AGENT_OUTPUT_LIMIT"] = std::to_string(kLimit);
        // The sanitizer's quarantine keeps freed memory from reuse; it is not the program's.
        env["ASAN_OPTIONS"] = "quarantine_size_mb=16";

        const auto result =
            project.run({"eval", "run", "--agent", "claude", "--no-isolation", "--output-dir", "out"}, env, /*peak_memory=*/true);
        const auto ended = std::chrono::system_clock::now().time_since_epoch();
        ASSERT_TRUE(fs::exists(agent_ended)) << c.name << ": " << result.err;
        const auto agent_end = std::chrono::nanoseconds(std::stoll(read_file(agent_ended)));
        EXPECT_LT(ended - agent_end, std::chrono::seconds(10)) << c.name << ": the run ends soon after the agent";
        EXPECT_GT(result.peak_rss_kib, 0) << c.name << ": the peak was taken";
        EXPECT_LT(result.peak_rss_kib, kPeakMemoryKib) << c.name;

        const fs::path trial = project.only_run() / "claude" / "c1" / "trial-1";
        const auto verdict = nlohmann::json::parse(read_file(trial / "result.json"));
        EXPECT_EQ(verdict["status"], c.status) << c.name << ": " << verdict.dump();

        const std::uintmax_t kept = fs::file_size(trial / "stdout.txt");
        EXPECT_LE(kept, kLimit) << c.name;
        EXPECT_GT(kept, kLimit - 4096) << c.name << ": stdout.txt stops at the limit";

        const std::uintmax_t traced = fs::file_size(trial / "trace.jsonl");
        EXPECT_LE(traced, kLimit + 4096) << c.name << ": the trace stops at the limit, closing records after";
        std::vector<std::uint64_t> markers;
        bool terminal_kept = false;
        for (const nlohmann::json& record : trace_records(trial / "trace.jsonl")) {
            const nlohmann::json& payload = record["payload"];
            if (payload.value("payload_type", "") == "output_left_out") {
                const std::string raw = payload["raw"];
                markers.push_back(std::stoull(raw.substr(raw.find(": ") + 2)));
            }
            terminal_kept = terminal_kept || payload["type"] == "terminal";
        }
        ASSERT_EQ(markers.size(), 1u) << c.name;
        EXPECT_GT(markers[0], kPrinted - kLimit) << c.name << ": the marker counts what the trace lacks";
        EXPECT_LE(markers[0], kPrinted + 2 + c.result_line.size()) << c.name;
        EXPECT_TRUE(terminal_kept) << c.name << ": the agent's last word is in the trace";
    }
}

}  // namespace
}  // namespace plumewise::e2e
