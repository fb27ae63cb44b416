/*
 * Decides the checks of a recorded run again from the traces on disk and rebuilds its summary in
 * memory. The summary names the checks file; for each case with a folder, the trials are
 * evaluated, aggregated and put back into the summary. Results that can no longer be decided are
 * taken from the recorded trial or marked not observable, and judge results are carried over. The
 * totals are then counted from the case statuses, and a separate step turns them into a failure
 * message.
 */
#include "plumewise/agents/evals/run/rescore.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <utility>

#include "plumewise/agents/evals/artifacts/artifact_error.hpp"
#include "plumewise/agents/evals/artifacts/case_aggregate.hpp"
#include "plumewise/agents/evals/artifacts/run_directory.hpp"
#include "plumewise/agents/evals/checks/load_checks.hpp"
#include "plumewise/agents/evals/errors/eval_error.hpp"
#include "plumewise/agents/evals/evaluation/check_evaluation.hpp"
#include "plumewise/agents/evals/run/finished_run.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/text/join.hpp"
#include "run/trial_work_folder.hpp"

namespace plumewise::agents::evals::run {

using errors::EvalError;

namespace fs = std::filesystem;
using artifacts::CaseSummary;
using artifacts::SummaryResult;
using artifacts::TrialResult;
using artifacts::TrialStatus;
using artifacts::CheckResult;
using checks::CheckDefinition;

namespace {

// The file is loaded from its recorded path as it stands now, so edits made since the run take
// effect. A missing path and a missing file give separate errors.
std::vector<CheckDefinition> recorded_checks(const SummaryResult& summary) {
    if (!summary.checks_path) throw EvalError::no_recorded_checks();
    std::error_code error;
    if (!fs::exists(*summary.checks_path, error)) {
        throw EvalError::recorded_checks_missing(*summary.checks_path);
    }
    return checks::load_checks(*summary.checks_path);
}

// "trial-12" gives 12. "trial-", "trial-x" and a number beyond 32 bits, such as
// "trial-4294967296", give nullopt, so such folders are not taken for trials.
std::optional<std::uint32_t> trial_number(const std::string& name) {
    constexpr std::string_view kPrefix = "trial-";
    if (!name.starts_with(kPrefix) || name.size() == kPrefix.size()) return std::nullopt;
    const char* first = name.data() + kPrefix.size();
    const char* last = name.data() + name.size();
    if (!std::all_of(first, last, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::uint32_t number = 0;
    const auto [end, error] = std::from_chars(first, last, number);
    if (error != std::errc() || end != last) return std::nullopt;
    return number;
}

/// The trial folders by number; the case folder itself as trial 1 when it holds none.
std::vector<std::pair<std::uint32_t, fs::path>> trial_folders(const fs::path& case_dir) {
    std::vector<std::pair<std::uint32_t, fs::path>> trials;
    std::error_code error;
    for (fs::directory_iterator it(case_dir, error), end; !error && it != end; it.increment(error)) {
        std::error_code status_error;
        if (!it->is_directory(status_error)) continue;
        if (const auto number = trial_number(it->path().filename().string())) trials.emplace_back(*number, it->path());
    }
    if (error || trials.empty()) return {{1, case_dir}};
    // Sorted by number, since by name trial-10 would come before trial-2. Equal numbers, as from
    // trial-1 and trial-01, keep the directory's order.
    std::stable_sort(trials.begin(), trials.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return trials;
}

// A trace that is missing or unreadable counts as empty, so the checks are still evaluated and the
// re-score goes on.
std::string read_or_empty(const fs::path& path) {
    try {
        return foundation::files::read_file(path);
    } catch (const std::exception&) {
        return {};
    }
}

// A missing file and one that fails to parse both count as no record; the trial is then scored
// without recorded values.
std::optional<TrialResult> recorded_result(const fs::path& trial_dir) {
    std::error_code error;
    if (!fs::is_regular_file(trial_dir / "result.json", error)) return std::nullopt;
    try {
        return artifacts::parse_trial_result(foundation::files::read_file(trial_dir / "result.json"));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

/// What stands as recorded when a check cannot be decided again: which checks, and why the ones
/// without a recorded twin cannot be observed.
struct RecordedStand {
    std::string_view check_name;
    // Tells whether a check depends on what is gone. It is asked only about checks whose kind name
    // equals check_name.
    bool (*undecidable)(const CheckDefinition& check);
    std::string_view reason;
};

// A file_exists result cannot be decided again once the folder it looked in is gone.
constexpr RecordedStand kFolderChecks{
    "file_exists", [](const CheckDefinition& check) { return std::holds_alternative<checks::FileExists>(check.kind); },
    "the trial's working folder is gone and no result was recorded for this check"};

// A skill check without a path of its own matches the trace against the skill folder the trial
// saw, which a run made before that path was recorded no longer has.
constexpr RecordedStand kSkillPathChecks{
    "skill_invoked",
    [](const CheckDefinition& check) {
        const auto* skill = std::get_if<checks::SkillInvoked>(&check.kind);
        return skill != nullptr && !skill->path;
    },
    "the run recorded the kept workspace's skill folder, not the one the trial saw, and no result was recorded "
    "for this check"};

// The k-th result of a kind stands for the k-th one recorded; an undecidable one without a recorded
// twin cannot be observed. Returns how many recorded results were kept.
std::size_t keep_recorded_results(const RecordedStand& stand, const std::vector<CheckDefinition>& checks,
                                  std::vector<CheckResult>& results, const std::optional<TrialResult>& recorded) {
    // These pointers look into the recorded result, which must stay alive and unchanged until the
    // kept results have been copied.
    std::vector<const CheckResult*> earlier;
    if (recorded) {
        for (const CheckResult& result : recorded->check_results)
            if (result.check_name == stand.check_name) earlier.push_back(&result);
    }
    std::size_t kept = 0;
    std::size_t next = 0;
    for (std::size_t at = 0; at < checks.size(); ++at) {
        if (evaluation::kind_name(checks[at]) != stand.check_name) continue;
        const CheckResult* twin = next < earlier.size() ? earlier[next] : nullptr;
        // Advanced for every check of the kind, even one that needs no twin, so positions stay
        // aligned: if the first skill check has a path and the second has none, the second still
        // pairs with the second recorded result.
        ++next;
        // The results must hold one entry per check, in the order of the checks. A result that is
        // already not observable keeps its own reason.
        if (!stand.undecidable(checks[at]) || results[at].not_observable) continue;
        if (twin != nullptr) {
            // Whether the check is required comes from the current checks file, so it has to
            // survive the copy of the recorded result.
            const bool required = results[at].required;
            results[at] = *twin;
            results[at].required = required;
            ++kept;
            continue;
        }
        const std::string reason(stand.reason);
        // The pass flag is cleared as well, because the evaluation may have passed the check
        // against a folder that is not the trial's.
        results[at].passed = false;
        results[at].message = "not observable: " + reason;
        results[at].not_observable = artifacts::NotObservable{.reason = reason};
    }
    return kept;
}

/// The recorded judges' results: re-scoring decides only the deterministic checks.
void keep_judge_results(std::vector<CheckResult>& results, const std::optional<TrialResult>& recorded) {
    if (!recorded) return;
    for (const CheckResult& result : recorded->check_results)
        if (result.check_name.starts_with("judge:")) results.push_back(result);
}

// Re-scores one case per call and adds up, over the calls, how many recorded results were kept. It
// stores references to the summary and the folders, so both must outlive it.
class CaseRescorer {
public:
    CaseRescorer(const SummaryResult& summary, const TrialWorkFolders& folders, std::vector<CheckDefinition> checks,
                 double threshold)
        : summary_(summary), folders_(folders), checks_(std::move(checks)), threshold_(threshold) {}

    /// Recorded working-folder results kept so far, their folders being gone.
    std::size_t kept_results() const { return kept_results_; }
    /// Recorded skill results kept so far, of trials recorded with their kept skill folder.
    std::size_t kept_skill_results() const { return kept_skill_results_; }

    /// The case re-scored from the trials under `case_dir`.
    void rescore(CaseSummary& recorded, const fs::path& case_dir) {
        const std::vector<CheckDefinition> checks = case_checks(recorded);
        std::vector<TrialResult> trials;
        for (const auto& [number, trial_dir] : trial_folders(case_dir))
            trials.push_back(rescore_trial(recorded.id, checks, number, trial_dir));
        // The size is read here because the next call moves the trials away.
        const auto count = static_cast<std::uint32_t>(std::max<std::size_t>(trials.size(), 1));
        artifacts::CaseTrialsResult aggregate =
            artifacts::aggregate_case_trials(recorded.id, std::move(trials), count, threshold_);
        artifacts::apply_case_aggregate(recorded, std::move(aggregate), false);
    }

private:
    std::vector<CheckDefinition> case_checks(const CaseSummary& recorded) const {
        // A summary without should_trigger leaves the case id as the sole means of choosing
        // checks.
        if (recorded.should_trigger) return evaluation::checks_for_case(checks_, recorded.id, *recorded.should_trigger);
        std::vector<CheckDefinition> applying;
        for (const CheckDefinition& check : checks_) {
            if (evaluation::applies_to_case(check, recorded.id)) applying.push_back(check);
        }
        return applying;
    }

    TrialResult rescore_trial(const std::string& case_id, const std::vector<CheckDefinition>& checks,
                              std::uint32_t number, const fs::path& trial_dir) {
        const std::string trace = read_or_empty(trial_dir / "trace.jsonl");
        const std::optional<TrialResult> recorded = recorded_result(trial_dir);
        // Starting from the recorded result keeps every field that is not overwritten below. The
        // trial id comes from the folder, so a trial without a record still gets one.
        TrialResult result = recorded.value_or(TrialResult{});
        result.trial_id = number;
        const std::optional<fs::path> work_folder = folders_.find(case_id, recorded);
        // Without a working folder the project root stands in. What a file_exists check finds
        // there says nothing about the trial, so the kFolderChecks step below replaces that
        // result.
        result.check_results = evaluation::evaluate_checks(checks, trace, work_folder.value_or(summary_.skill_project_root),
                                                           trial_context(recorded, work_folder));
        // Runs before recorded results are copied in, so the renaming touches fresh messages and
        // leaves recorded ones as written.
        name_kept_skill(result.check_results, recorded, trial_dir);
        if (!work_folder) kept_results_ += keep_recorded_results(kFolderChecks, checks, result.check_results, recorded);
        if (recorded && TrialWorkFolders::records_kept_skill_path(*recorded))
            kept_skill_results_ += keep_recorded_results(kSkillPathChecks, checks, result.check_results, recorded);
        // Added before the status is worked out, so a required judge that failed still counts
        // against the trial. Appending after the two steps above also keeps results and checks
        // aligned by index.
        keep_judge_results(result.check_results, recorded);
        // A trial that ended in error or was skipped keeps that status and its error message,
        // however its checks come out now.
        const bool kept = recorded && (recorded->status == TrialStatus::Error || recorded->status == TrialStatus::Skipped);
        if (!kept) {
            result.status = evaluation::all_required_checks_pass(result.check_results) ? TrialStatus::Passed
                                                                                       : TrialStatus::Failed;
            result.error_message.reset();
        }
        return result;
    }

    // A kept trial's messages name its skill where the workspace is kept, as the run's did.
    static void name_kept_skill(std::vector<CheckResult>& results, const std::optional<TrialResult>& recorded,
                                const fs::path& trial_dir) {
        if (!recorded || !recorded->skill_path || !recorded->retained_workspace) return;
        const fs::path agent_dir = trial_dir.parent_path().parent_path();
        if (const auto kept = artifacts::kept_skill_folder(agent_dir, *recorded->skill_path, *recorded->retained_workspace)) {
            evaluation::rename_document_in_messages(results, recorded->skill_path->string(), kept->string());
        }
    }

    // The paths as the trial saw them. A run recorded before the working folder was has it only
    // for a trial that ran in place: the project's folder, when it is still there.
    evaluation::ObservabilityContext trial_context(const std::optional<TrialResult>& recorded,
                                                  const std::optional<fs::path>& work_folder) const {
        std::optional<std::string> skill_path;
        if (recorded && recorded->skill_path) skill_path = recorded->skill_path->string();
        auto context = evaluation::ObservabilityContext::for_agent(summary_.agent, std::move(skill_path));
        // The recorded folder wins. The located one is used only when the context has no document
        // path.
        if (recorded && recorded->work_dir) context.work_dir = recorded->work_dir;
        else if (!context.document_path) context.work_dir = work_folder;
        return context;
    }

    const SummaryResult& summary_;
    const TrialWorkFolders& folders_;
    std::vector<CheckDefinition> checks_;
    double threshold_;
    std::size_t kept_results_ = 0;
    std::size_t kept_skill_results_ = 0;
};

// The total comes from the summary and not from the listed cases, so the subtraction stops at 0
// instead of wrapping: 5 cases with 2 unmeasured give 3, while 1 with 2 gives 0.
std::uint64_t measured_cases(const RescoreResult& result) {
    const std::uint64_t total = result.summary.total_cases;
    return total > result.unmeasured.size() ? total - result.unmeasured.size() : 0;
}

}  // namespace

RescoreResult rescore_run(const fs::path& run_dir, foundation::progress::RunVoice& voice) {
    RescoreResult result{.summary = read_finished_run(run_dir, "re-score"), .unmeasured = {}};
    SummaryResult& summary = result.summary;
    const TrialWorkFolders folders(summary, run_dir);
    // A missing checks file throws here, before a case is touched. A summary without a threshold
    // is scored with 1.0.
    CaseRescorer rescorer(summary, folders, recorded_checks(summary), summary.pass_threshold.value_or(1.0));
    std::uint64_t passed = 0;
    std::uint64_t failed = 0;
    for (CaseSummary& each : summary.cases) {
        const fs::path case_dir = artifacts::case_dir(run_dir, each.id);
        std::error_code error;
        if (fs::is_directory(case_dir, error)) {
            rescorer.rescore(each, case_dir);
        } else {
            // Left uncounted, a run whose only case failed would re-score as passed.
            voice.warning("warning: case '" + each.id + "' has no folder under " + run_dir.string() +
                          "; kept as recorded (" + std::string(artifacts::status_word(each.status)) + ")");
        }
        // A status other than passed or failed makes the case unmeasured, whether it was re-scored
        // or kept as recorded.
        if (each.status == TrialStatus::Passed) ++passed;
        else if (each.status == TrialStatus::Failed) ++failed;
        else result.unmeasured.push_back(each.id);
    }
    if (rescorer.kept_results() > 0) {
        voice.warning("warning: kept the recorded result of " + std::to_string(rescorer.kept_results()) +
                      " working-folder check(s) whose trial workspace is gone");
    }
    if (rescorer.kept_skill_results() > 0) {
        voice.warning("warning: kept the recorded result of " + std::to_string(rescorer.kept_skill_results()) +
                      " skill check(s) whose run recorded the kept workspace's skill folder, not the one its trace names");
    }
    summary.passed = passed;
    summary.failed = failed;
    const std::uint64_t measured = measured_cases(result);
    // With 4 cases, 2 passed, 1 failed and 1 unmeasured, the rate is 2/3, not 2/4. No measured
    // case gives 0.0 and avoids dividing by zero.
    summary.suite_pass_rate = measured > 0 ? static_cast<double>(passed) / static_cast<double>(measured) : 0.0;
    // One unmeasured case is enough to keep the suite from passing, even when nothing failed.
    summary.suite_pass = result.unmeasured.empty() && failed == 0;
    return result;
}

std::optional<std::string> rescore_failure(const RescoreResult& result, bool no_fail) {
    const SummaryResult& summary = result.summary;
    // Comes before the no_fail test, so that flag cannot hide cases without a measurement.
    if (!result.unmeasured.empty()) {
        const std::uint64_t measured = measured_cases(result);
        return "EVAL_CASES_UNMEASURED: " + std::to_string(result.unmeasured.size()) + " of " +
               std::to_string(summary.total_cases) +
               " case(s) produced no measurement and were excluded from the score: " +
               foundation::text::join(result.unmeasured, ", ") + ". Re-run them; the reported " +
               std::to_string(summary.passed) + "/" + std::to_string(measured) + " covers only the rest.";
    }
    if (summary.suite_pass || no_fail) return std::nullopt;
    return "Eval suite failed: " + std::to_string(summary.passed) + "/" + std::to_string(summary.total_cases) +
           " cases passed after re-scoring";
}

}  // namespace plumewise::agents::evals::run
