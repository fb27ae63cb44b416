#pragma once

// The scorecard document "plumewise.scorecard/1": many eval runs folded into one record. It is
// written as pretty text in the records' member order, or as a value tree (members sorted) for the
// HTML report, and read back strictly from the text of a saved document.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/agents/evals/artifacts/artifact_records.hpp"
#include "plumewise/agents/evals/judge/judgment.hpp"
#include "plumewise/agents/evals/scorecard/metric_report.hpp"
#include "plumewise/core/time/utc_time.hpp"
#include "plumewise/foundation/json/json_value.hpp"

namespace plumewise::agents::evals::scorecard {

inline constexpr std::string_view kScorecardSchema = "plumewise.scorecard/1";

struct TargetEntry {
    std::string agent;
    std::optional<std::string> model;
    std::uint64_t runs = 0;
    bool operator==(const TargetEntry&) const = default;
};

struct SkillIdentity {
    std::optional<std::filesystem::path> path;
    std::optional<std::string> git_sha;
    std::optional<bool> dirty;
    bool operator==(const SkillIdentity&) const = default;
};

struct BenchmarkIdentity {
    std::filesystem::path path;          ///< the metrics file as given
    std::optional<std::string> sha256;   ///< none without suites
    bool operator==(const BenchmarkIdentity&) const = default;
};

struct RunEntry {
    std::filesystem::path run_dir;
    std::optional<std::string> started_at;
    std::string agent;
    std::optional<std::string> model;
    bool operator==(const RunEntry&) const = default;
};

struct JudgeEntry {
    std::string name;
    std::string judge_hash;
    judge::JudgmentIdentity identity;
    bool operator==(const JudgeEntry&) const = default;
};

/// The judges' input, output and total tokens, as a summary counts them.
using JudgeTokens = artifacts::JudgeTokenTotals;

struct ScorecardTotals {
    std::uint64_t runs = 0;
    std::uint64_t cases = 0;
    std::uint64_t trials = 0;
    std::uint64_t scored_trials = 0;
    std::uint64_t error_trials = 0;
    std::uint64_t not_observable_checks = 0;
    std::optional<double> cost_usd;  ///< left out when no trial reported a cost
    std::uint64_t trials_without_cost = 0;
    std::vector<std::string> unmeasured_cases;
    std::uint64_t judge_errors = 0;
    std::uint64_t judge_excluded_trials = 0;
    JudgeTokens judge_tokens;
    bool operator==(const ScorecardTotals&) const = default;
};

struct CheckRow {
    std::uint32_t trial_id = 0;
    std::string name;
    bool passed = false;
    bool observed = false;
    std::optional<std::string> not_observable;
    std::optional<double> score;
    bool operator==(const CheckRow&) const = default;
};

struct CriterionRow {
    std::string name;
    double score = 0;
    foundation::json::JsonValue answer;  ///< as the reply gave it; null when it gave none
    std::optional<std::string> reasoning;
    bool operator==(const CriterionRow&) const = default;
};

struct JudgmentRow {
    std::uint32_t trial_id = 0;
    std::string judge;
    std::string judge_hash;
    std::optional<double> overall;
    std::vector<CriterionRow> criteria;  ///< by name, "overall" never among them
    std::optional<std::string> error;
    std::string judged_at;
    bool operator==(const JudgmentRow&) const = default;
};

struct CaseRow {
    std::string case_id;
    std::filesystem::path run_dir;
    std::string status;  ///< a status word; any text when read
    std::uint64_t trials = 0;
    std::uint64_t scored_trials = 0;
    std::uint64_t error_count = 0;
    std::uint64_t judge_excluded_count = 0;
    std::vector<CheckRow> checks;
    std::vector<JudgmentRow> judgments;
    bool operator==(const CaseRow&) const = default;
};

struct Scorecard {
    std::string schema = std::string(kScorecardSchema);
    std::string generated_at;
    std::vector<TargetEntry> targets;
    std::optional<std::string> agent;  ///< only with exactly one target
    std::optional<std::string> model;  ///< only with exactly one target that has a model
    SkillIdentity skill;
    BenchmarkIdentity benchmark;
    std::vector<RunEntry> runs;
    std::string plumewise_version;
    std::string tarnex_evals_version;
    std::vector<JudgeEntry> judges;
    std::vector<MetricReport> metrics;
    ScorecardTotals totals;
    std::vector<std::string> unclaimed_checks;
    std::vector<CaseRow> cases;
    bool operator==(const Scorecard&) const = default;
};

/// The document as pretty text (two blanks per level), members in record order. Throws
/// foundation::text::SerializeError for a path that is not UTF-8.
std::string scorecard_text(const Scorecard& card);

/// The document as a value tree, members sorted by name, with the same omissions as the text.
/// Throws foundation::text::SerializeError for a path that is not UTF-8.
nlohmann::json scorecard_value(const Scorecard& card);

/// The document of a saved text: members in any order, unknown ones skipped, records also as
/// arrays of their values; nothing but white space after it. Throws json_input::JsonReadError,
/// whose message ends with the line and column where reading stopped.
Scorecard read_scorecard(std::string_view text);

/// `time` in whole seconds, the fraction dropped: 2026-03-01T12:00:05Z.
std::string scorecard_generated_at(core::time::UtcTime time);

}  // namespace plumewise::agents::evals::scorecard
