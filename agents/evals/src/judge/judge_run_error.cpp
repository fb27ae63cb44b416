/*
 * Builds the errors that judging raises. Each factory pairs a Kind, which code can branch on, with
 * a message that opens with the matching EVAL_JUDGE_ code, so the two must be changed together.
 * The rest of the message names the judge, case or file concerned and, where the user can act, the
 * setting to change.
 */
#include "plumewise/agents/evals/judge/judge_run_error.hpp"

namespace plumewise::agents::evals::judge {

namespace fs = std::filesystem;

namespace {

// Makes the view a std::string so that it can be joined with `+`.
std::string str(std::string_view text) { return std::string(text); }

}  // namespace

JudgeRunError JudgeRunError::no_checks_path() {
    return {Kind::RunDir, "EVAL_JUDGE_RUN_DIR: summary.json records no checks_path; pass --checks <file>"};
}

JudgeRunError JudgeRunError::case_not_in_suite(std::string_view case_id) {
    return {Kind::RunDir, "EVAL_JUDGE_RUN_DIR: case '" + str(case_id) +
                              "' is in summary.json but not in prompts.csv; judge against the prompts the run was "
                              "made from"};
}

JudgeRunError JudgeRunError::run_file_invalid(const fs::path& path, const std::string& detail) {
    return {Kind::RunDir, "EVAL_JUDGE_RUN_DIR: " + path.string() + ": " + detail};
}

// Puts each finding on its own line after the code, in the order given and whatever its severity.
JudgeRunError JudgeRunError::invalid(const std::vector<JudgeFinding>& findings) {
    std::string message = "EVAL_JUDGE_INVALID:";
    for (const JudgeFinding& finding : findings) message += "\n" + fmt_finding(finding);
    return {Kind::Invalid, message};
}

JudgeRunError JudgeRunError::no_endpoint(std::string_view judge) {
    return {Kind::Preflight, "EVAL_JUDGE_PREFLIGHT: judge '" + str(judge) +
                                 "' has no endpoint: set `base_url` on [[judge]] or [judge_defaults], or export "
                                 "TARNEX_LLM_URL"};
}

JudgeRunError JudgeRunError::preflight(std::string_view judge, const std::string& reason) {
    return {Kind::Preflight, "EVAL_JUDGE_PREFLIGHT: judge '" + str(judge) + "': " + reason};
}

JudgeRunError JudgeRunError::trial(const fs::path& path, const std::string& detail) {
    return {Kind::Trial, "EVAL_JUDGE_TRIAL: " + path.string() + ": " + detail};
}

// Takes the line number as given, without adjusting it, so callers pass one that counts from 1.
JudgeRunError JudgeRunError::trace_line(const fs::path& path, std::size_t line, const std::string& detail) {
    return {Kind::Trial, "EVAL_JUDGE_TRIAL: " + path.string() + " line " + std::to_string(line) + ": " + detail};
}

JudgeRunError JudgeRunError::io(const fs::path& path, const std::string& reason) {
    return {Kind::Io, "EVAL_JUDGE_IO: " + path.string() + ": " + reason};
}

JudgeRunError JudgeRunError::task(std::string_view reason) { return {Kind::Task, "EVAL_JUDGE_TASK: " + str(reason)}; }

}  // namespace plumewise::agents::evals::judge
