/*
 * Reads finished runs from disk into one RunsRead, the raw material of a scorecard. A RunReader
 * descends from run to case to trial to judgments, and each level adds to the shared read_ member:
 * rows for display, observations for the metrics, and running totals. The CaseRow is built in
 * read_case and filled by reference further down, then stored once its trials are done. Summary
 * and judgments files that cannot be read end the whole reading with an EvalError naming the
 * folder.
 */
#include "scorecard/run_reading.hpp"

#include <algorithm>

#include "plumewise/agents/evals/artifacts/artifact_error.hpp"
#include "plumewise/agents/evals/artifacts/run_directory.hpp"
#include "plumewise/agents/evals/judge/judgments_file.hpp"
#include "plumewise/agents/evals/scorecard/scorecard_build.hpp"
#include "plumewise/agents/sdk/structured/json_block.hpp"

namespace plumewise::agents::evals::scorecard {

using errors::EvalError;

namespace {

namespace fs = std::filesystem;
using artifacts::TrialStatus;
using Json = nlohmann::json;

// The reply's criteria entries by name, from the last attempt that has no error; a later entry
// of one name replaces an earlier one.
std::map<std::string, Json> reply_criteria(const judge::Judgment& judgment) {
    // Searched from the back to get the last attempt without an error; rend() means that every
    // attempt failed.
    const auto accepted = std::find_if(judgment.attempts.rbegin(), judgment.attempts.rend(),
                                       [](const judge::AttemptRecord& attempt) { return !attempt.error; });
    std::map<std::string, Json> entries;
    if (accepted == judgment.attempts.rend() || !accepted->response_text) return entries;
    // Found as the judge found it, so a reply in a fenced block shows its answers too.
    const Json reply = sdk::structured::parse_json_block(*accepted->response_text);
    if (!reply.is_object() || !reply.contains("criteria") || !reply["criteria"].is_array()) return entries;
    for (const Json& entry : reply["criteria"]) {
        if (entry.is_object() && entry.contains("name") && entry["name"].is_string()) {
            entries[entry["name"].get<std::string>()] = entry;
        }
    }
    return entries;
}

// The scores decide which rows exist; the reply only adds the answer and reasoning. A criterion
// that the reply lacks still gets its row, with the score alone.
std::vector<CriterionRow> criterion_rows(const judge::Judgment& judgment) {
    std::vector<CriterionRow> rows;
    if (!judgment.scores) return rows;
    const std::map<std::string, Json> entries = reply_criteria(judgment);
    for (const auto& [name, score] : *judgment.scores) {
        // The overall score has its own field in the judgment row, so it is not listed as a
        // criterion.
        if (name == "overall") continue;
        CriterionRow row{.name = name, .score = score};
        if (const auto entry = entries.find(name); entry != entries.end()) {
            if (entry->second.contains("answer")) row.answer = entry->second["answer"];
            if (entry->second.contains("reasoning") && entry->second["reasoning"].is_string()) {
                row.reasoning = entry->second["reasoning"].get<std::string>();
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Carries the result through the nested reads. It serves one read only, because read moves the
// result out.
class RunReader {
public:
    RunsRead read(const std::vector<fs::path>& run_dirs) {
        for (const fs::path& run_dir : run_dirs) read_run(run_dir);
        // A member is not moved implicitly on return, so without std::move the whole result would
        // be copied.
        return std::move(read_);
    }

private:
    void read_run(const fs::path& run_dir) {
        artifacts::SummaryResult summary;
        try {
            summary = artifacts::read_summary_json(run_dir);
        } catch (const artifacts::ArtifactError& failure) {
            throw EvalError::scorecard_run_file_corrupt("summary.json", run_dir, failure.what());
        }
        read_.runs.push_back({run_dir, run_started_at(run_dir), summary.agent, summary.model});
        ++read_.totals.runs;
        for (const artifacts::CaseSummary& each : summary.cases) read_case(run_dir, each);
        // Moved last, since the run entry and the case loop above still read from the summary.
        read_.summaries.push_back(std::move(summary));
    }

    // Counts the case, then lets its trials fill the row.
    void read_case(const fs::path& run_dir, const artifacts::CaseSummary& summary) {
        ++read_.totals.cases;
        // A case id that is not a plain folder name is refused before it names any folder.
        const fs::path case_folder = artifacts::case_dir(run_dir, summary.id);
        CaseRow row{.case_id = summary.id,
                    .run_dir = run_dir,
                    .status = std::string(artifacts::status_word(summary.status)),
                    .trials = summary.trials.size()};
        for (const artifacts::TrialResult& trial : summary.trials) read_trial(case_folder, trial, row);
        // Known only after the trial loop, which raises row.scored_trials. Three trials that all
        // ended in error put the case on this list; a case without trials is not put there.
        if (!summary.trials.empty() && row.scored_trials == 0) read_.totals.unmeasured_cases.push_back(summary.id);
        read_.cases.push_back(std::move(row));
    }

    // Updates the totals and the case row side by side, so that each count on a row also enters
    // the total.
    void read_trial(const fs::path& case_folder, const artifacts::TrialResult& trial, CaseRow& row) {
        ScorecardTotals& totals = read_.totals;
        ++totals.trials;
        // An error trial is only counted: its cost, checks and judgments are not read.
        if (trial.status == TrialStatus::Error) {
            ++totals.error_trials;
            ++row.error_count;
            return;
        }
        ++totals.scored_trials;
        ++row.scored_trials;
        // Exclusion is only counted here; the trial stays scored, and its checks and judgments are
        // still read.
        if (trial.judge_excluded) {
            ++totals.judge_excluded_trials;
            ++row.judge_excluded_count;
        }
        if (trial.cost_usd) {
            // The total stays absent until some trial reports a cost, which keeps unknown apart
            // from zero. Costs of 0.02, none and 0.03 give 0.05 with one trial without cost.
            totals.cost_usd = totals.cost_usd.value_or(0) + *trial.cost_usd;
        } else {
            ++totals.trials_without_cost;
        }
        if (trial.command_count) read_.observations.tool_counts.push_back({row.case_id, *trial.command_count});
        for (const artifacts::CheckResult& check : trial.check_results) {
            const std::optional<std::string> reason =
                check.not_observable ? std::optional<std::string>(check.not_observable->reason) : std::nullopt;
            // The row shows unobservable checks too, with their reason, but the continue below
            // keeps them out of the observations, so they count neither as passed nor as failed
            // there.
            row.checks.push_back({trial.trial_id, check.check_name, check.passed, !reason, reason, check.score});
            if (reason) {
                ++totals.not_observable_checks;
                continue;
            }
            read_.observations.checks.push_back({row.case_id, check.check_name, check.passed, check.required});
        }
        read_judgments(case_folder / ("trial-" + std::to_string(trial.trial_id)), trial.trial_id, row);
    }

    // Usage is summed over all judgments, while only the latest of each judge goes on to the row.
    // A judge that ran twice with 100 and 150 total tokens adds 250 tokens but one judgment.
    void read_judgments(const fs::path& trial_dir, std::uint32_t trial_id, CaseRow& row) {
        std::vector<judge::Judgment> judgments;
        try {
            judgments = judge::load_judgments(trial_dir);
        } catch (const judge::JudgmentsFileError& failure) {
            throw EvalError::scorecard_run_file_corrupt("judgments", trial_dir, failure.what());
        }
        JudgeTokens& tokens = read_.totals.judge_tokens;
        std::vector<std::string> judges;  // in the order of their first judgment
        for (const judge::Judgment& judgment : judgments) {
            tokens.input += judgment.usage.input;
            tokens.output += judgment.usage.output;
            tokens.total += judgment.usage.total;
            if (std::find(judges.begin(), judges.end(), judgment.judge) == judges.end()) judges.push_back(judgment.judge);
        }
        for (const std::string& name : judges) {
            // The name was taken from this same list, so the lookup has a judgment to find.
            add_judgment(*judge::find_latest_judgment(judgments, name), trial_id, row);
        }
    }

    void add_judgment(const judge::Judgment& judgment, std::uint32_t trial_id, CaseRow& row) {
        // try_emplace leaves an existing entry alone, so later judgments with the same hash do not
        // replace it.
        read_.judges.try_emplace(judgment.judge_hash, JudgeEntry{judgment.judge, judgment.judge_hash, judgment.identity});
        row.judgments.push_back({.trial_id = trial_id,
                                 .judge = judgment.judge,
                                 .judge_hash = judgment.judge_hash,
                                 .overall = judge::judge_overall_score(judgment),
                                 .criteria = criterion_rows(judgment),
                                 .error = judgment.error,
                                 .judged_at = judgment.judged_at});
        if (judgment.error) ++read_.totals.judge_errors;
        // Tested apart from the error: a judgment without scores still has its row but gives the
        // metrics nothing to fold.
        if (judgment.scores) {
            read_.observations.judgments.push_back({row.case_id, judgment.judge, judgment.judge_hash, *judgment.scores});
        }
    }

    RunsRead read_;
};

}  // namespace

// A fresh reader for each call, so no totals carry over from an earlier one.
RunsRead read_runs(const std::vector<fs::path>& run_dirs) { return RunReader().read(run_dirs); }

}  // namespace plumewise::agents::evals::scorecard
