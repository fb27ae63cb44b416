/*
 * Builds the errors of the eval commands, one factory for each situation, so that wording and
 * error codes live in one place. Each factory joins a kind with a finished message. Most messages
 * open with an upper-case EVAL_ code; callers pass only the variable parts, such as paths, counts
 * and reasons. Configuration problems of scorecards go through scorecard_config, which adds their
 * common code.
 */
#include "plumewise/agents/evals/errors/eval_error.hpp"

#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/foundation/text/join.hpp"
#include "plumewise/foundation/text/path_text.hpp"

namespace plumewise::agents::evals::errors {

// This and the next three pass the caller's text on as the message, with no code or wording added,
// so it has to make sense by itself.
EvalError EvalError::trace_decode(const std::string& reason) { return {Kind::TraceDecode, reason}; }

EvalError EvalError::trace_encode(const std::string& reason) { return {Kind::TraceEncode, reason}; }

EvalError EvalError::template_problem(const std::string& problem) { return {Kind::Template, problem}; }

EvalError EvalError::view_value(const std::string& reason) { return {Kind::ViewValue, reason}; }

namespace {

// Ends in a space so that the detail can follow directly. It is shared by SuiteRun and Scorecard
// errors.
constexpr std::string_view kCorrupt = "EVAL_ARTIFACTS_CORRUPT: ";

// Makes a string of a view, so that the messages can be put together with +.
std::string str(std::string_view text) { return std::string(text); }

// Used by the Scorecard factories that take a path; those of kind SuiteRun and ScorecardConfig
// print path.string() instead.
std::string shown(const std::filesystem::path& path) { return foundation::text::display_path(path); }

}  // namespace

// Like run_dir_unmade, this message carries no EVAL_ code, so it can be told apart only by its
// kind and text.
EvalError EvalError::output_dir_unmade(const std::filesystem::path& path, const std::string& error) {
    return {Kind::SuiteRun, "Failed to create output directory '" + path.string() + "': " + error};
}

EvalError EvalError::run_dir_unmade(const std::filesystem::path& path, const std::string& error) {
    return {Kind::SuiteRun, "Failed to create run directory '" + path.string() + "': " + error};
}

EvalError EvalError::agent_unavailable(std::string_view runtime) {
    return {Kind::SuiteRun, "EVAL_AGENT_UNAVAILABLE: Agent '" + str(runtime) + "' is not available. Install it first."};
}

// For a summary that had to be read again after judging; finished_summary_unreadable has the same
// code but words the plain read.
EvalError EvalError::judged_summary_unreadable(const std::string& reason) {
    return {Kind::SuiteRun, str(kCorrupt) + "failed to re-read summary.json after judging: " + reason};
}

EvalError EvalError::finished_run_missing(const std::filesystem::path& path) {
    return {Kind::SuiteRun, str(kCorrupt) + "Run directory does not exist: " + path.string()};
}

EvalError EvalError::finished_summary_unreadable(const std::string& reason) {
    return {Kind::SuiteRun, str(kCorrupt) + "Failed to read summary.json: " + reason};
}

// `purpose` completes the sentence "nothing to ...", so it has to be a verb: "judge" gives
// "nothing to judge".
EvalError EvalError::finished_run_empty(const std::filesystem::path& path, std::string_view purpose) {
    return {Kind::SuiteRun, "EVAL_EMPTY_SUITE: summary.json in '" + path.string() +
                                "' contains zero cases \u2014 nothing to " + str(purpose)};
}

// Takes the limit and the value as signed 64-bit numbers, so a negative value is shown as it was
// given. With most 8 and value 0 the text ends "between 1 and 8, got 0".
EvalError EvalError::judge_parallel_invalid(std::int64_t most, std::int64_t value) {
    return {Kind::SuiteRun, "EVAL_JUDGE_PARALLEL_INVALID: --judge-parallel must be between 1 and " + std::to_string(most) +
                                ", got " + std::to_string(value)};
}

EvalError EvalError::judge_checks_missing(std::string_view path) {
    return {Kind::SuiteRun, "EVAL_CONFIG_MISSING: checks file '" + str(path) + "' does not exist"};
}

// The summary names no checks file at all; recorded_checks_missing is for one that is named but
// not there.
EvalError EvalError::no_recorded_checks() {
    return {Kind::SuiteRun, str(kCorrupt) + "summary.json lacks checks_path - cannot re-score"};
}

EvalError EvalError::recorded_checks_missing(const std::filesystem::path& path) {
    return {Kind::SuiteRun, str(kCorrupt) + "checks_path '" + path.string() + "' does not exist"};
}

// This and the next are mistakes in the options, and they open with "Error:" in place of a code.
EvalError EvalError::from_without_html() {
    return {Kind::Scorecard, "Error: --from renders an HTML report; pass --format html."};
}

EvalError EvalError::from_with_root_or_metrics() {
    return {Kind::Scorecard,
            "Error: --from renders scorecards that are already computed, so it cannot be combined with --root or "
            "--metrics."};
}

// For a file that could not be read. One that was read but does not have the expected form belongs
// to scorecard_not_a_document, under the same code.
EvalError EvalError::scorecard_unreadable(const std::filesystem::path& path, const std::string& reason) {
    return {Kind::Scorecard, "EVAL_SCORECARD_UNREADABLE: cannot read '" + shown(path) + "': " + reason};
}

EvalError EvalError::scorecard_not_a_document(const std::filesystem::path& path, std::string_view schema,
                                              const std::string& reader_error) {
    return {Kind::Scorecard,
            "EVAL_SCORECARD_UNREADABLE: '" + shown(path) + "' is not a " + str(schema) + " document: " + reader_error};
}

// The count comes from the list, so it should hold just the scorecards without a hash, already
// formatted for display.
EvalError EvalError::scorecards_without_benchmark(const std::vector<std::string>& shown_paths) {
    return {Kind::Scorecard, "EVAL_SCORECARD_NO_BENCHMARK_HASH: " + std::to_string(shown_paths.size()) +
                                 " scorecard(s) carry no benchmark.sha256, so there is nothing to compare them by: " +
                                 foundation::text::join(shown_paths, ", ") +
                                 ". Declare `suites` in the metrics file and regenerate them."};
}

// Two separate counts: all scorecards, and one description for each distinct benchmark. Five
// scorecards with two descriptions read "the 5 scorecards were produced by 2 different
// benchmarks".
EvalError EvalError::scorecards_of_several_benchmarks(std::size_t scorecards, const std::vector<std::string>& described) {
    return {Kind::Scorecard, "EVAL_SCORECARD_BENCHMARK_MISMATCH: the " + std::to_string(scorecards) +
                                 " scorecards were produced by " + std::to_string(described.size()) +
                                 " different benchmarks: " + foundation::text::join(described, ", ") +
                                 ". Two benchmarks are two questions; there is no override."};
}

// `hashes` should list each identity once, as its size is printed as the number of identities.
EvalError EvalError::scorecards_of_several_judges(std::string_view judge, const std::vector<std::string>& hashes) {
    return {Kind::Scorecard, "EVAL_SCORECARD_MIXED_JUDGES: judge '" + std::string(judge) + "' carries " +
                                 std::to_string(hashes.size()) + " identities across the scorecards: " +
                                 foundation::text::join(hashes, ", ") +
                                 ". Re-judge with one identity, or pass --allow-mixed-judges."};
}

// Shares its code with scorecard_without_runs, which is for a root that exists but holds no
// summary.json; the text tells them apart.
EvalError EvalError::scorecard_root_missing(const std::filesystem::path& root) {
    return {Kind::Scorecard, "EVAL_SCORECARD_NO_RUNS: root directory does not exist: " + shown(root)};
}

EvalError EvalError::scorecard_without_runs(const std::filesystem::path& root) {
    return {Kind::Scorecard, "EVAL_SCORECARD_NO_RUNS: no summary.json found under '" + shown(root) + "'"};
}

// `what` names the thing being read and stands in the middle of the sentence, after "failed to
// read".
EvalError EvalError::scorecard_run_file_corrupt(std::string_view what, const std::filesystem::path& folder,
                                                const std::string& detail) {
    return {Kind::Scorecard, str(kCorrupt) + "failed to read " + str(what) + " in '" + shown(folder) + "': " + detail};
}

EvalError EvalError::no_scorecard_to_render() {
    return {Kind::Scorecard, "EVAL_SCORECARD_NO_INPUT: no scorecard to render"};
}

EvalError EvalError::scorecard_unembeddable(const std::string& reason) {
    return {Kind::Scorecard, "EVAL_SCORECARD_RENDER: cannot embed scorecard: " + reason};
}

// shown_path is already text for display and is printed as given, unlike the path arguments that
// go through shown().
EvalError EvalError::scorecard_unwritten(std::string_view shown_path, const std::string& reason) {
    return {Kind::Scorecard, "EVAL_SCORECARD_WRITE: cannot write '" + str(shown_path) + "': " + reason};
}

// From here on the factories hand only their detail to scorecard_config. A code written into the
// detail would appear twice.
EvalError EvalError::scorecard_input_unreadable(std::string_view shown_path, const std::string& reason) {
    return scorecard_config("cannot read '" + str(shown_path) + "': " + reason);
}

EvalError EvalError::metrics_unreadable(std::string_view shown_path, const std::string& reason) {
    return scorecard_config("cannot read metrics file '" + str(shown_path) + "': " + reason);
}

EvalError EvalError::metrics_unparsable(std::string_view shown_path, const std::string& reason) {
    return scorecard_config("cannot parse metrics file '" + str(shown_path) + "': " + reason);
}

// The list of unknown settings is worded by the manifest code, so metrics files and manifests
// report them alike.
EvalError EvalError::metrics_unknown_settings(std::string_view shown_path, std::span<const std::string> paths) {
    return scorecard_config(core::manifest::unknown_settings_message("metrics file '" + str(shown_path) + "'", paths));
}

EvalError EvalError::metrics_without_metric(std::string_view shown_path) {
    return scorecard_config("metrics file '" + str(shown_path) + "' declares no [[metric]] entries");
}

// Shows the entry as declared next to the folder it led to, so a wrong base folder can be spotted
// from the message.
EvalError EvalError::metrics_suite_missing(const std::filesystem::path& metrics, const std::filesystem::path& entry,
                                           const std::filesystem::path& suite) {
    return scorecard_config("metrics file '" + metrics.string() + "' declares suite '" + entry.string() +
                            "', which is not a directory at '" + suite.string() + "'");
}

EvalError EvalError::suite_file_missing(const std::filesystem::path& suite, std::string_view name,
                                        const std::filesystem::path& file) {
    return scorecard_config("suite '" + suite.string() + "' has no " + str(name) + " at '" + file.string() + "'");
}

// `written` is the reference as it stands in the checks file and `resolved` the place that was
// looked at; both are shown because they can differ.
EvalError EvalError::judge_prompt_missing(std::string_view judge, const std::filesystem::path& checks,
                                          std::string_view written, const std::filesystem::path& resolved) {
    return scorecard_config("judge '" + str(judge) + "' in '" + checks.string() + "' references '" + str(written) +
                            "', which is not a file at '" + resolved.string() + "'");
}

// The single place that sets the ScorecardConfig kind and its code, so a change here reaches all
// the factories above that call it.
EvalError EvalError::scorecard_config(const std::string& detail) {
    return {Kind::ScorecardConfig, "EVAL_SCORECARD_CONFIG: " + detail};
}

}  // namespace plumewise::agents::evals::errors
