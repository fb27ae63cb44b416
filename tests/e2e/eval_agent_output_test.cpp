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
        // Records of the lines within the limit: text and bytes take a little more room as records.
        EXPECT_LE(traced, 2 * kLimit) << c.name << ": the trace stops with the limit's lines, closing records after";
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

const std::string kSkillCall =
    R"({"type":"assistant","message":{"model":"m","content":[{"type":"tool_use","id":"t1","name":"Skill","input":{"skill":"greeter"}}]}})";

TEST(EvalAgentOutput, WhatTheChecksReadPastTheLimitStillDecidesTheVerdict) {
    const std::string size = std::to_string(kPrinted);
    const std::string flood = "sh yes " + std::string(99, 'a') + " | head -c " + size + "\n";
    // 600 Skill calls pass a quarter of the limit.
    const std::string calls = "repeat 600 " + kSkillCall + "\n";
    const struct {
        const char* name;
        std::string after_flood;
        bool should_trigger;
        std::string status;
        std::string message;
    } rows[] = {
        {"a Skill call that should come", "out " + kSkillCall + "\n", true, "passed", ""},
        {"a Skill call that should not", "out " + kSkillCall + "\n", false, "failed",
         "Skill invocation 'any skill' found but was not expected"},
        {"more tool calls than the second bound", calls, true, "error",
         "EVAL_TRIAL_ERROR: the agent's output passed the 256 KiB limit ("},
    };
    for (const auto& row : rows) {
        EvalProject project;
        project.suite(std::string("c1,Say hi,") + (row.should_trigger ? "true" : "false") + ",\n");
        project.agents().scenario("claude", "stdin all\n" + flood + row.after_flood + "out " + kSuccess + "\n");
        testing::Environment env = project.environment();
        env["PLUMEWISE_TEST_AGENT_OUTPUT_LIMIT"] = std::to_string(kLimit);
        const auto result = project.run({"eval", "run", "--agent", "claude", "--no-isolation", "--output-dir", "out",
                                         "--no-fail"}, env);
        EXPECT_EQ(result.exit_code, 0) << row.name << result.err;
        const auto verdict = nlohmann::json::parse(read_file(project.only_run() / "claude/c1/trial-1/result.json"));
        EXPECT_EQ(verdict["status"], row.status) << row.name << verdict.dump(2);
        const nlohmann::json& said_why = row.status == "error" ? verdict["error_message"] : verdict["check_results"][0]["message"];
        const std::string message = said_why.is_string() ? said_why.get<std::string>() : "";
        EXPECT_TRUE(message.starts_with(row.message)) << row.name << ": " << message;

        // Said once, in the program's own words.
        const std::string said = "warning: the output of agent 'claude' in case 'c1' (trial 1) passed the 256 KiB limit; ";
        EXPECT_NE(result.err.find(said), std::string::npos) << row.name << result.err;
        EXPECT_EQ(result.err.find(said), result.err.rfind(said)) << row.name;
        EXPECT_EQ(result.err.find("WARN"), std::string::npos) << row.name << ": no log line";
        const bool unscored = row.status == "error";
        EXPECT_EQ(result.err.find("so the trial is not scored\n") != std::string::npos, unscored) << row.name << result.err;
        if (unscored) {
            const std::string bytes = message.substr(row.message.size(), message.find(' ', row.message.size()) - row.message.size());
            EXPECT_GT(std::stoull(bytes), kPrinted - kLimit) << row.name << message;
            EXPECT_TRUE(message.ends_with(" bytes left out)")) << message;
        }
    }
}

// Output of ordinary assistant messages, as a share of the limit, before a Skill call and the
// result: up to the limit the trial is decided as without one; past it what the checks read is
// kept up to a quarter of the limit more; past that the trial is an error that counts the output
// bytes left out. Most rows lower the limit through the seam, keeping the messages' share.
TEST(EvalAgentOutput, OrdinaryMessagesBeforeASkillCallAreReadAsFarAsTheBoundsSay) {
    constexpr std::size_t kMiB = 1024 * 1024;
    const struct {
        std::size_t sixty_fourths;  // of the limit, in messages
        std::size_t limit;
        const char* status;
    } rows[] = {
        {31, kMiB, "passed"}, {33, kMiB, "passed"}, {50, kMiB, "passed"}, {70, kMiB, "passed"}, {90, kMiB, "error"},
        {70, 64 * kMiB, "passed"},
    };
    for (const auto& row : rows) {
        // 100 kB messages at the real limit, as many of them at a lower one.
        const std::size_t message_size = 100'000 * row.limit / (64 * kMiB);
        const std::string head = R"({"type":"assistant","message":{"model":"m","content":[{"type":"text","text":")";
        const std::string tail = R"("}]}})";
        const std::string message = head + std::string(message_size - head.size() - tail.size() - 1, 'a') + tail;
        const std::size_t messages = row.sixty_fourths * row.limit / 64 / message_size;
        const std::string name = std::to_string(row.sixty_fourths) + "/64 of " + std::to_string(row.limit / kMiB) + " MiB";

        EvalProject project;
        project.suite("c1,Say hi,true,\n");
        project.agents().scenario("claude", "stdin all\nrepeat " + std::to_string(messages) + " " + message + "\nout " +
                                                kSkillCall + "\n" + kClaudeSuccess);
        testing::Environment env = project.environment();
        if (row.limit != 64 * kMiB) env["PLUMEWISE_TEST_AGENT_OUTPUT_LIMIT"] = std::to_string(row.limit);
        const auto result = project.run({"eval", "run", "--agent", "claude", "--no-isolation", "--output-dir", "out",
                                         "--no-fail"}, env);
        EXPECT_EQ(result.exit_code, 0) << name << result.err;
        const fs::path trial = project.only_run() / "claude/c1/trial-1";
        const auto verdict = nlohmann::json::parse(read_file(trial / "result.json"));
        EXPECT_EQ(verdict["status"], row.status) << name << verdict.dump(2);

        // The output's own bytes, as the stand-in prints them.
        const std::size_t printed = messages * message_size + kSkillCall.size() + 1 + kClaudeSuccess.size() - 2 * 4;
        const std::size_t kept = printed <= row.limit ? printed : row.limit / message_size * message_size;
        EXPECT_EQ(fs::file_size(trial / "stdout.txt"), kept) << name;
        // Past the limit, the lines the checks read are kept up to a quarter of it more and the
        // agent's init line, which they do not read, is left out; past those every line is.
        const std::size_t read = (row.limit / message_size + row.limit / 4 / message_size) * message_size;
        const std::size_t init_line = kClaudeSuccess.find('\n') + 1 - 4;
        const std::size_t left_out = printed <= row.limit ? 0 : printed <= read ? init_line : printed - read;
        const std::string limit_text = std::to_string(row.limit / kMiB) + " MiB";
        const std::string warning = "warning: the output of agent 'claude' in case 'c1' (trial 1) passed the " +
                                    limit_text + " limit; " + std::to_string(left_out) + " bytes were left out of its trace";
        EXPECT_EQ(result.err.find(warning) != std::string::npos, printed > row.limit) << name << result.err;
        if (std::string(row.status) == "error") {
            EXPECT_EQ(verdict["error_message"], "EVAL_TRIAL_ERROR: the agent's output passed the " + limit_text + " limit (" +
                                                    std::to_string(left_out) + " bytes left out)")
                << name;
        }
    }
}

TEST(EvalAgentOutput, OneLongLineUnderTheLimitIsHeldOnce) {
    // One long line under the real 64 MiB limit: kept whole in stdout.txt and in the trace (bytes
    // as base64, a third longer, so a shorter line of them).
    constexpr long kPeakKib = 200 * 1024;
    const struct {
        const char* name;
        std::size_t line;
        std::string printer;
    } rows[] = {
        {"text", 60'000'000, "head -c 60000000 /dev/zero | tr '\\0' a; echo"},
        {"bytes", 40'000'000, "head -c 50000000 /dev/urandom | tr -d '\\n' | head -c 40000000; echo"},
    };
    for (const auto& row : rows) {
        EvalProject project;
        project.suite("c1,Say hi,false,\n", "checks = \"checks.toml\"\n");
        project.write("checks.toml", "[[check]]\nname = \"command_contains\"\npattern = \"aaaa\"\nrequired = false\n");
        project.agents().scenario("claude", "stdin all\nsh " + row.printer + "\nout " + kSuccess + "\n");
        testing::Environment env = project.environment();
        env["ASAN_OPTIONS"] = "quarantine_size_mb=16";
        const auto result = project.run({"eval", "run", "--agent", "claude", "--no-isolation", "--output-dir", "out"},
                                        env, /*peak_memory=*/true);
        EXPECT_EQ(result.exit_code, 0) << row.name << result.err;
        const fs::path trial = project.only_run() / "claude" / "c1" / "trial-1";
        EXPECT_GT(fs::file_size(trial / "stdout.txt"), row.line) << row.name;
        EXPECT_GT(fs::file_size(trial / "trace.jsonl"), row.line) << row.name << ": the line is in the trace";
        EXPECT_GT(result.peak_rss_kib, 0) << row.name;
        EXPECT_LT(result.peak_rss_kib, kPeakKib) << row.name;
    }
}

// One long assistant message under the limit costs about its size once more than a short one,
// in one trial and in four side by side (the figures of a build without the sanitizer are lower).
TEST(EvalAgentOutput, OneLongMessageCostsAboutItsSize) {
    const auto peak_mib = [](std::size_t text_size, int trials) {
        EvalProject project;
        project.suite("c1,Say hi,false,\n", "checks = \"checks.toml\"\ntrials_per_case = " + std::to_string(trials) +
                                                "\nparallel = " + std::to_string(trials) + "\n");
        project.write("checks.toml", "[[check]]\nname = \"command_contains\"\npattern = \"aaaa\"\nrequired = false\n");
        const std::string printer = R"(printf %s '{"type":"assistant","message":{"content":[{"type":"text","text":"'; head -c )" +
                                    std::to_string(text_size) + R"( /dev/zero | tr '\0' a; printf '"}]}}\n')";
        project.agents().scenario("claude", "stdin all\nsh " + printer + "\nout " + kSuccess + "\n");
        testing::Environment env = project.environment();
        env["ASAN_OPTIONS"] = "quarantine_size_mb=16";
        const auto result = project.run({"eval", "run", "--agent", "claude", "--no-isolation", "--output-dir", "out"},
                                        env, /*peak_memory=*/true);
        EXPECT_EQ(result.exit_code, 0) << text_size << result.err;
        EXPECT_GT(fs::file_size(project.only_run() / "claude/c1/trial-1/trace.jsonl"), text_size) << "the message is traced";
        return result.peak_rss_kib / 1024;
    };
    const long short_message = peak_mib(1'000'000, 1);
    EXPECT_LT(peak_mib(60'000'000, 1) - short_message, 124) << "MiB more for a 60 MB message";
    EXPECT_LT(peak_mib(60'000'000, 4), 572) << "MiB for four trials of it side by side";
}

}  // namespace
}  // namespace plumewise::e2e
