/*
 * Assembles a scorecard from the runs found below a folder and the metrics file. The runs are read
 * once into one set of observations, from which the targets, the skill's identity, the metrics and
 * the totals are derived. What the caller may want to warn about, such as duplicate cases and
 * metrics that matched nothing, is returned beside the card.
 */
#include <algorithm>
#include <map>

#include "plumewise/agents/evals/scorecard/scorecard_build.hpp"
#include "plumewise/evals_version.hpp"
#include "plumewise/version.hpp"
#include "scorecard/run_reading.hpp"

namespace plumewise::agents::evals::scorecard {

namespace {

namespace fs = std::filesystem;

// Targets keep the order in which they first appear: runs of (a, x), (a, y) and (a, x) give (a, x)
// with 2 runs and then (a, y) with 1.
std::vector<TargetEntry> targets_of(const std::vector<RunEntry>& runs) {
    std::vector<TargetEntry> targets;
    for (const RunEntry& run : runs) {
        const auto known = std::find_if(targets.begin(), targets.end(), [&](const TargetEntry& target) {
            return target.agent == run.agent && target.model == run.model;
        });
        if (known != targets.end()) {
            ++known->runs;
        } else {
            targets.push_back({run.agent, run.model, 1});
        }
    }
    return targets;
}

// The map sorts the result by case id; a case with three rows reads "id (3 runs)", and one with a
// single row is left out.
std::vector<std::string> duplicate_cases(const std::vector<CaseRow>& cases) {
    std::map<std::string, std::size_t> rows;
    for (const CaseRow& row : cases) ++rows[row.case_id];
    std::vector<std::string> duplicates;
    for (const auto& [id, count] : rows) {
        if (count > 1) duplicates.push_back(id + " (" + std::to_string(count) + " runs)");
    }
    return duplicates;
}

// The value every run recorded, when they all recorded the same one.
template <class T, class Field>
std::optional<T> common_value(const std::vector<artifacts::SummaryResult>& summaries, Field field) {
    if (summaries.empty()) return std::nullopt;
    const std::optional<T>& first = summaries.front().*field;
    for (const artifacts::SummaryResult& summary : summaries) {
        // One run without the value is enough to give none: "abc", "abc" and nothing yield
        // nothing, not "abc".
        if (!(summary.*field) || summary.*field != first) return std::nullopt;
    }
    return first;
}

SkillIdentity skill_of(const std::vector<artifacts::SummaryResult>& summaries) {
    SkillIdentity skill;
    // The path is the first run's, whereas the commit and the dirty flag are given only when all
    // runs agree.
    if (!summaries.empty()) skill.path = summaries.front().skill_project_root;
    skill.git_sha = common_value<std::string>(summaries, &artifacts::SummaryResult::skill_git_sha);
    skill.dirty = common_value<bool>(summaries, &artifacts::SummaryResult::skill_dirty);
    return skill;
}

}  // namespace

ScorecardBuild build_scorecard(const fs::path& root, const fs::path& metrics_path, const MetricsFile& metrics,
                               core::time::UtcTime now) {
    RunsRead read = read_runs(find_run_dirs(root));
    ScorecardBuild build;
    Scorecard& card = build.card;
    card.generated_at = scorecard_generated_at(now);
    card.targets = targets_of(read.runs);
    // With several targets no single agent or model describes the card, so both keep their
    // defaults and only card.targets tells.
    if (card.targets.size() == 1) {
        card.agent = card.targets.front().agent;
        card.model = card.targets.front().model;
    }
    card.skill = skill_of(read.summaries);
    card.benchmark.path = metrics_path;
    // Without suites there is nothing to hash and the digest stays as it was. A missing or
    // unreadable benchmark file throws from here, so no card is built.
    if (!metrics.suites.empty()) card.benchmark.sha256 = benchmark_digest(metrics_path, benchmark_files(metrics_path, metrics));
    card.plumewise_version = std::string(kVersion);
    card.tarnex_evals_version = std::string(kEvalsVersion);
    for (auto& [hash, judge] : read.judges) card.judges.push_back(std::move(judge));

    // The target count marks every report as mixed when there are two or more, so card.targets
    // must be filled by now.
    MetricResults results = evaluate_metrics(metrics.metric, read.observations, card.targets.size());
    card.metrics = std::move(results.reports);
    card.unclaimed_checks = list_unclaimed_checks(metrics.metric, read.observations.checks);
    card.totals = std::move(read.totals);
    // Must run before read.cases is moved into the card below, or it would find no rows.
    build.duplicate_cases = duplicate_cases(read.cases);
    build.empty_metrics = std::move(results.empty_metrics);
    card.runs = std::move(read.runs);
    card.cases = std::move(read.cases);
    return build;
}

}  // namespace plumewise::agents::evals::scorecard
