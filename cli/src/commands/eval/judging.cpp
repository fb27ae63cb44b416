/*
 * Starts a judge run with fixed retry settings and sums up its failures on stderr. Notices pass
 * through say_once, whose memory is shared by the whole process, so judging several folders does
 * not repeat them.
 */
#include "commands/eval/judging.hpp"

#include <algorithm>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace plumewise::cli::eval {

namespace judge = agents::evals::judge;

namespace {

// `eval run --judge` judges every runtime's folder with the same judges: what it notes of them is
// said once.
void say_once(const std::string& line) {
    // The lock covers the set and the write, so concurrent notices neither race nor mix their
    // lines.
    static std::mutex mutex;
    static std::set<std::string> said;
    const std::lock_guard lock(mutex);
    if (said.insert(line).second) std::cerr << line << '\n' << std::flush;
}

}  // namespace

// Overwrites any retry settings and notice handler the caller set; options is a copy, so the
// caller's record stays unchanged.
judge::JudgeRunReport run_judges(const std::filesystem::path& run_dir,
                                 const std::vector<agents::evals::suite::EvalCase>& cases,
                                 judge::JudgeRunOptions options) {
    options.transport_retries = 3;
    options.transport_backoff = std::chrono::milliseconds(1000);
    options.on_notice = say_once;
    return judge::judge_run(run_dir, cases, options);
}

void print_judge_failures(const judge::JudgeRunReport& report) {
    // A vector searched in order keeps failures as first met, where a map would sort them.
    std::vector<std::pair<std::pair<std::string, std::string>, std::uint32_t>> failures;
    for (const judge::TrialJudgeOutcome& each : report.per_trial) {
        if (each.outcome.kind != judge::JudgeOutcome::Kind::Error) continue;
        const std::pair<std::string, std::string> failure{each.judge, each.outcome.message};
        // Compares judge and message together: three trials failing alike under one judge give one
        // line ending in "(3 judgment(s))".
        const auto known = std::ranges::find(failures, failure, &decltype(failures)::value_type::first);
        if (known == failures.end()) {
            failures.push_back({failure, 1});
        } else {
            ++known->second;
        }
    }
    for (const auto& [failure, count] : failures) {
        std::cerr << "judge '" << failure.first << "': " << failure.second << " (" << count << " judgment(s))\n";
    }
    std::cerr << std::flush;
}

}  // namespace plumewise::cli::eval
