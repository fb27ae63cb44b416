/*
 * Runs the judges with fixed transport retries and condenses their failures into one warning per
 * judge and message.
 */
#include "commands/eval/run_judges.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace plumewise::cli::eval {

namespace judge = agents::evals::judge;

judge::JudgeRunReport run_judges(const std::filesystem::path& run_dir,
                                 const std::vector<agents::evals::suite::EvalCase>& cases,
                                 judge::JudgeRunOptions options, foundation::progress::RunVoice& voice) {
    // These two settings replace whatever the caller put there; options is a by-value copy, so the
    // caller's own record stays unchanged.
    options.transport_retries = 3;
    options.transport_backoff = std::chrono::milliseconds(1000);
    return judge::judge_run(run_dir, cases, options, voice);
}

void say_judge_failures(const judge::JudgeRunReport& report, foundation::progress::RunVoice& voice) {
    std::vector<std::pair<std::pair<std::string, std::string>, std::uint32_t>> failures;
    for (const judge::TrialJudgeOutcome& each : report.per_trial) {
        if (each.outcome.kind != judge::JudgeOutcome::Kind::Error) continue;
        const std::pair<std::string, std::string> failure{each.judge, each.outcome.message};
        // A linear search over a vector keeps first-seen order, which a sorted map would lose.
        // Judge and message are compared together: the same timeout twice from A and once from B
        // gives two warnings, counted 2 and 1.
        const auto known = std::ranges::find(failures, failure, &decltype(failures)::value_type::first);
        if (known == failures.end()) {
            failures.push_back({failure, 1});
        } else {
            ++known->second;
        }
    }
    for (const auto& [failure, count] : failures) {
        voice.warning("judge '" + failure.first + "': " + failure.second + " (" + std::to_string(count) + " judgment(s))");
    }
}

}  // namespace plumewise::cli::eval
