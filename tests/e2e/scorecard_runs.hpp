#pragma once

// Run folders as `eval run` and `eval judge` leave them, written as small texts, for the
// scorecard tests.

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "project_files.hpp"

namespace plumewise::e2e {

inline const std::string kJudgeHash(64, 'a');

/// A claude/m1 run under `root`/2026-03-01T09-05-00Z/claude: case c1 passed (skill_invoked and
/// file_exists, 3 tool calls, `c1_cost` when given), case `c2` failed (skill_invoked, 5 calls).
inline std::filesystem::path write_claude_run(const std::filesystem::path& root, const std::string& c2 = "c2",
                                              const std::string& c1_cost = "", const std::string& agent = "claude",
                                              const std::string& model_member = R"("model": "m1",)") {
    const std::filesystem::path dir = root / "2026-03-01T09-05-00Z" / agent;
    const std::string cost = c1_cost.empty() ? "" : R"("cost_usd": )" + c1_cost + ",";
    write_text(dir / "summary.json", R"({"suite_pass": false, "agent": ")" + agent + R"(", )" + model_member + R"(
  "total_cases": 2, "passed": 1, "failed": 1, "run_dir": "x", "skill_project_root": "/project",
  "cases": [
    {"id": "c1", "status": "passed", "trials": [{"trial_id": 1, "status": "passed", "command_count": 3, )" + cost + R"(
      "check_results": [{"check_name": "skill_invoked", "passed": true}, {"check_name": "file_exists", "passed": true}]}]},
    {"id": )" + nlohmann::json(c2).dump() + R"(, "status": "failed", "trials": [{"trial_id": 1, "status": "failed", "command_count": 5,
      "check_results": [{"check_name": "skill_invoked", "passed": false}]}]}]})");
    return dir;
}

/// One judgment of `judge` with `hash`, scoring `overall`; the reply answers "depth" with 4.
inline std::string judgment_text(const std::string& judge, const std::string& hash, const std::string& overall,
                                 int input_tokens, int output_tokens) {
    const std::string reply = R"({\"criteria\": [{\"name\": \"depth\", \"answer\": 4, \"reasoning\": \"<i>ok</i>\"}]})";
    return R"({"schema": "tarnex.judgment/1", "judge": ")" + judge + R"(", "judge_hash": ")" + hash +
           R"(", "cache_key": "k",
  "identity": {"model": "judge-model", "endpoint_host": "127.0.0.1:9", "temperature": 0.0, "max_tokens": 4096},
  "attempts": [{"kind": "validation", "request": {}, "response_text": ")" + reply + R"("}],
  "scores": {"overall": )" + overall + R"(, "depth": )" + overall + R"(},
  "usage": {"input": )" + std::to_string(input_tokens) + R"(, "output": )" + std::to_string(output_tokens) +
           R"(, "total": )" + std::to_string(input_tokens + output_tokens) + R"(},
  "judged_at": "2026-03-01T09:10:00Z"})";
}

/// Two judgments of "quality" in c1's trial 1: 0.5, then 0.75; 30 tokens in and 12 out over both.
inline void write_quality_judgments(const std::filesystem::path& run_dir) {
    write_text(run_dir / "c1" / "trial-1" / "judgments.json",
               "[" + judgment_text("quality", kJudgeHash, "0.5", 10, 4) + ",\n" +
                   judgment_text("quality", kJudgeHash, "0.75", 20, 8) + "]");
}

/// `text` with the parts that change with the build and the clock masked.
inline std::string masked_versions(std::string text) {
    text = std::regex_replace(text, std::regex(R"("generated_at": "[^"]*")"), R"("generated_at": "<generated_at>")");
    text = std::regex_replace(text, std::regex(R"("plumewise_version": "[^"]*")"), R"("plumewise_version": "<version>")");
    return std::regex_replace(text, std::regex(R"("tarnex_evals_version": "[^"]*")"),
                              R"("tarnex_evals_version": "<version>")");
}

}  // namespace plumewise::e2e
