#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/agents/evals/errors/eval_failure.hpp"

namespace plumewise::agents::evals::errors {

/// The evaluation engine's failures that have no error of their own; `what()` is the display
/// text. Suite runs and scorecards end the command with it; trace, template and view failures
/// are met inside the engine, where a line is passed over or a judgment records the text.
class EvalError : public EvalFailure {
public:
    enum class Kind {
        TraceDecode,      ///< a trace line that is not a record: what was wrong
        TraceEncode,      ///< a record JSON cannot hold (text that is not UTF-8)
        Template,         ///< a judge template that does not parse, or a variable it cannot render
        ViewValue,        ///< a value of a trial's view that cannot be computed: the reason
        SuiteRun,         ///< the end of an eval run, its judging or a re-scoring: the command's message
        Scorecard,        ///< the end of the scorecard command: its message, beginning with its code
        ScorecardConfig,  ///< "EVAL_SCORECARD_CONFIG: <detail>", the scorecard's configuration refused
    };

    static EvalError trace_decode(const std::string& reason);
    static EvalError trace_encode(const std::string& reason);
    static EvalError template_problem(const std::string& problem);
    static EvalError view_value(const std::string& reason);
    /// "Failed to create output directory '<path>': <error>"
    static EvalError output_dir_unmade(const std::filesystem::path& path, const std::string& error);
    /// "Failed to create run directory '<path>': <error>"
    static EvalError run_dir_unmade(const std::filesystem::path& path, const std::string& error);
    /// "EVAL_AGENT_UNAVAILABLE: Agent '<runtime>' is not available. Install it first."
    static EvalError agent_unavailable(std::string_view runtime);
    /// "EVAL_ARTIFACTS_CORRUPT: failed to re-read summary.json after judging: <reason>"
    static EvalError judged_summary_unreadable(const std::string& reason);
    /// "EVAL_ARTIFACTS_CORRUPT: Run directory does not exist: <path>"
    static EvalError finished_run_missing(const std::filesystem::path& path);
    /// "EVAL_ARTIFACTS_CORRUPT: Failed to read summary.json: <reason>"
    static EvalError finished_summary_unreadable(const std::string& reason);
    /// "EVAL_EMPTY_SUITE: summary.json in '<path>' contains zero cases — nothing to <purpose>"
    static EvalError finished_run_empty(const std::filesystem::path& path, std::string_view purpose);
    /// "EVAL_JUDGE_PARALLEL_INVALID: --judge-parallel must be between 1 and <most>, got <value>"
    static EvalError judge_parallel_invalid(std::int64_t most, std::int64_t value);
    /// "EVAL_CONFIG_MISSING: checks file '<path>' does not exist"
    static EvalError judge_checks_missing(std::string_view path);
    /// "EVAL_ARTIFACTS_CORRUPT: summary.json lacks checks_path - cannot re-score"
    static EvalError no_recorded_checks();
    /// "EVAL_ARTIFACTS_CORRUPT: checks_path '<path>' does not exist"
    static EvalError recorded_checks_missing(const std::filesystem::path& path);

    // The scorecard command's failures (Scorecard); paths as foundation::text::display_path shows them.
    /// "Error: --from renders an HTML report; pass --format html."
    static EvalError from_without_html();
    /// "Error: --from renders scorecards that are already computed, so it cannot be combined with
    /// --root or --metrics."
    static EvalError from_with_root_or_metrics();
    /// "EVAL_SCORECARD_UNREADABLE: cannot read '<path>': <reason>"
    static EvalError scorecard_unreadable(const std::filesystem::path& path, const std::string& reason);
    /// "EVAL_SCORECARD_UNREADABLE: '<path>' is not a <schema> document: <reader error>"
    static EvalError scorecard_not_a_document(const std::filesystem::path& path, std::string_view schema,
                                              const std::string& reader_error);
    /// "EVAL_SCORECARD_NO_BENCHMARK_HASH: <n> scorecard(s) carry no benchmark.sha256, ...: <shown, ...>. ..."
    static EvalError scorecards_without_benchmark(const std::vector<std::string>& shown);
    /// "EVAL_SCORECARD_BENCHMARK_MISMATCH: the <n> scorecards were produced by <m> different
    /// benchmarks: <described, ...>. ..."
    static EvalError scorecards_of_several_benchmarks(std::size_t scorecards, const std::vector<std::string>& described);
    /// "EVAL_SCORECARD_MIXED_JUDGES: judge '<judge>' carries <n> identities across the scorecards:
    /// <hashes>. ..."
    static EvalError scorecards_of_several_judges(std::string_view judge, const std::vector<std::string>& hashes);
    /// "EVAL_SCORECARD_NO_RUNS: root directory does not exist: <root>"
    static EvalError scorecard_root_missing(const std::filesystem::path& root);
    /// "EVAL_SCORECARD_NO_RUNS: no summary.json found under '<root>'"
    static EvalError scorecard_without_runs(const std::filesystem::path& root);
    /// "EVAL_ARTIFACTS_CORRUPT: failed to read <what> in '<folder>': <detail>", a run's file
    /// the scorecard reads
    static EvalError scorecard_run_file_corrupt(std::string_view what, const std::filesystem::path& folder,
                                                const std::string& detail);
    /// "EVAL_SCORECARD_NO_INPUT: no scorecard to render"
    static EvalError no_scorecard_to_render();
    /// "EVAL_SCORECARD_RENDER: cannot embed scorecard: <reason>"
    static EvalError scorecard_unembeddable(const std::string& reason);
    /// "EVAL_SCORECARD_WRITE: cannot write '<shown>': <reason>"
    static EvalError scorecard_unwritten(std::string_view shown, const std::string& reason);

    // The scorecard's configuration refused (ScorecardConfig), each "EVAL_SCORECARD_CONFIG: " and:
    /// "cannot read '<shown>': <reason>", a file of the benchmark
    static EvalError scorecard_input_unreadable(std::string_view shown, const std::string& reason);
    /// "cannot read metrics file '<shown>': <reason>"
    static EvalError metrics_unreadable(std::string_view shown, const std::string& reason);
    /// "cannot parse metrics file '<shown>': <reason>"
    static EvalError metrics_unparsable(std::string_view shown, const std::string& reason);
    /// the unknown settings of the metrics file, as the manifest names them
    static EvalError metrics_unknown_settings(std::string_view shown, std::span<const std::string> paths);
    /// "metrics file '<shown>' declares no [[metric]] entries"
    static EvalError metrics_without_metric(std::string_view shown);
    /// "metrics file '<metrics>' declares suite '<entry>', which is not a directory at '<suite>'"
    static EvalError metrics_suite_missing(const std::filesystem::path& metrics, const std::filesystem::path& entry,
                                           const std::filesystem::path& suite);
    /// "suite '<suite>' has no <name> at '<file>'"
    static EvalError suite_file_missing(const std::filesystem::path& suite, std::string_view name,
                                        const std::filesystem::path& file);
    /// "judge '<judge>' in '<checks>' references '<written>', which is not a file at '<resolved>'"
    static EvalError judge_prompt_missing(std::string_view judge, const std::filesystem::path& checks,
                                          std::string_view written, const std::filesystem::path& resolved);

    Kind kind() const noexcept { return kind_; }

private:
    EvalError(Kind kind, const std::string& message) : EvalFailure(message), kind_(kind) {}
    /// "EVAL_SCORECARD_CONFIG: <detail>"
    static EvalError scorecard_config(const std::string& detail);
    Kind kind_;
};

}  // namespace plumewise::agents::evals::errors
