#pragma once

// An eval run: every selected runtime on every case, trials of a case in parallel, each trial's
// files written as it finishes, then the case aggregates and the runtime's summary.json.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/agents/evals/artifacts/artifact_records.hpp"
#include "plumewise/agents/evals/artifacts/skill_revision.hpp"
#include "plumewise/agents/evals/checks/checks_file.hpp"
#include "plumewise/agents/evals/isolation/isolated_workspace.hpp"
#include "plumewise/agents/evals/judge/judge_run.hpp"
#include "plumewise/agents/evals/settings/eval_settings.hpp"
#include "plumewise/agents/evals/suite/eval_case.hpp"

namespace plumewise::agents::evals::run {

/// Everything checked before the run starts; nothing of it changes while trials run.
struct SuiteRunRequest {
    /// In run order; each one can score the suite.
    std::vector<std::string> runtimes;
    /// The selected cases, in suite order.
    std::vector<suite::EvalCase> cases;
    /// Every case of the suite: what judges' `cases` lists are checked against.
    std::vector<suite::EvalCase> suite;
    std::vector<checks::CheckDefinition> checks;
    settings::EvalConfig config;
    std::uint32_t trials = 1;
    double threshold = 1.0;
    std::optional<std::string> model;
    std::optional<std::string> judge_model;
    /// Present: trials run isolated with this skill deployed.
    std::optional<isolation::SkillUnderTest> skill_under_test;
    std::optional<artifacts::SkillRevision> revision;
    std::filesystem::path output_dir;
    bool ci = false;
    /// Left out of isolated trials besides the evaluation files of `config`.
    std::vector<std::filesystem::path> left_out;
};

/// What the run hands the judging of one runtime: its folder, the whole suite (the folder holds
/// only the selected cases, and those are judged) and the judge options the run's settings decide
/// (parallelism, and the threshold under `ci`). Lives for the call.
struct RuntimeToJudge {
    const std::filesystem::path& agent_dir;
    const std::string& runtime;
    const std::vector<suite::EvalCase>& cases;
    judge::JudgeRunOptions options;
};

/// Judges a runtime's folder once its summary.json is written, printing what it reports; returns
/// the number of failed judgments.
using JudgeStep = std::function<std::uint32_t(const RuntimeToJudge& runtime)>;

struct RuntimeRun {
    artifacts::SummaryResult summary;
    bool failed = false;
};

struct SuiteRunResult {
    std::filesystem::path run_folder;
    std::vector<RuntimeRun> runtimes;
    std::uint32_t judge_errors = 0;
    /// Judging a runtime failed: the runtimes so far are reported, then the run fails with it.
    std::exception_ptr judge_failure;
    /// The request's, by which the runtimes' verdicts were decided.
    double threshold = 1.0;
    bool ci = false;
};

/// Whether a runtime's suite failed: under `ci` a pass rate below the threshold, else any failed case.
bool runtime_failed(const artifacts::SummaryResult& summary, bool ci, double threshold);

/// The message the run fails with, if it fails: judge errors first (never hidden by `no_fail`),
/// then a failed runtime unless `no_fail`.
std::optional<std::string> suite_run_failure(const SuiteRunResult& result, bool no_fail);

}  // namespace plumewise::agents::evals::run
