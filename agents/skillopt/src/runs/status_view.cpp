/*
 * Shows a run's progress as a summary line and a table with one row per recorded step. Each
 * refresh rereads runtime_state.json and history.json from disk and keeps nothing between passes.
 * The two files are treated differently: a malformed state is an error, while a malformed history
 * just leaves the table without rows.
 */
#include <fmt/format.h>

#include <limits>
#include <optional>
#include <thread>

#include "plumewise/agents/skillopt/config/skillopt_error.hpp"
#include "plumewise/agents/skillopt/runs/run_views.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/json/json_record.hpp"
#include "runs/run_dir_files.hpp"

namespace plumewise::agents::skillopt::runs {

using config::SkilloptError;

namespace {

namespace fs = std::filesystem;
namespace json_input = foundation::json;

// Only the members needed for the summary line.
struct RuntimeStateView {
    double best_score = 0;
    std::uint32_t epoch = 0;
    std::uint32_t global_step = 0;
};

struct StepRecordView {
    std::uint32_t global_step = 0;
    bool accepted = false;
    double score_current = 0;
    double score_candidate = 0;
    // Records may lack token counts; these stay empty then and are shown as 0 by token_sum.
    std::optional<std::uint64_t> input_tokens;
    std::optional<std::uint64_t> output_tokens;
};

// Throws JsonReadError when a required member is missing or has the wrong type; status_lines turns
// that into the malformed-state refusal.
RuntimeStateView read_state_view(std::string_view text) {
    return json_input::read_record_text(text, [](const nlohmann::json& value) {
        RuntimeStateView view;
        json_input::RecordReader record(value, "struct RuntimeStateView");
        record.required("best_score", view.best_score, json_input::as_double);
        record.required("epoch", view.epoch);
        record.required("global_step", view.global_step);
        record.read();
        return view;
    });
}

StepRecordView read_step_view(const nlohmann::json& value) {
    StepRecordView view;
    json_input::RecordReader record(value, "struct StepRecordView");
    record.required("global_step", view.global_step);
    record.required("accepted", view.accepted);
    record.required("score_current", view.score_current, json_input::as_double);
    record.required("score_candidate", view.score_candidate, json_input::as_double);
    record.optional("input_tokens", view.input_tokens);
    record.optional("output_tokens", view.output_tokens);
    record.read();
    return view;
}

// A history that does not read shows no rows: it may be a record the trainer has not finished.
std::vector<StepRecordView> read_history_view(std::string_view text) {
    try {
        return json_input::read_record_text(text, json_input::list_of(read_step_view));
    } catch (const json_input::JsonReadError&) {
        return {};
    }
}

std::string row(std::string_view step, std::string_view gate, std::string_view current, std::string_view candidate,
                std::string_view delta, std::string_view tokens) {
    // The widths are minimums: a longer value is not cut but pushes the later columns right. The
    // header goes through this same function, which keeps it in line with the rows.
    return fmt::format("{:<6}  {:<10}  {:<10}  {:<10}  {:<8}  {:<10}", step, gate, current, candidate, delta, tokens);
}

std::uint64_t token_sum(const StepRecordView& step) {
    const std::uint64_t input = step.input_tokens.value_or(0);
    const std::uint64_t output = step.output_tokens.value_or(0);
    // Compares before adding, since unsigned addition would wrap to a small number. Counts of 100
    // and 20 give 120; an input 5 below the maximum with an output of 10 gives the maximum.
    return input > std::numeric_limits<std::uint64_t>::max() - output ? std::numeric_limits<std::uint64_t>::max()
                                                                       : input + output;
}

std::string step_row(const StepRecordView& step) {
    // The delta is candidate minus current and always carries its sign: 0.5 against 0.625 shows
    // 0.5000, 0.6250 and +0.1250.
    return row(std::to_string(step.global_step), step.accepted ? "accepted" : "rejected",
               fmt::format("{:.4f}", step.score_current), fmt::format("{:.4f}", step.score_candidate),
               fmt::format("{:+.4f}", step.score_candidate - step.score_current), std::to_string(token_sum(step)));
}

}  // namespace

std::vector<std::string> status_lines(const fs::path& run_dir) {
    const fs::path state_file = run_dir / "runtime_state.json";
    const fs::path history_file = run_dir / "history.json";
    // Both files must exist, even though unreadable JSON in the history is tolerated later.
    if (!config::entry_exists(state_file) || !config::entry_exists(history_file)) {
        throw SkilloptError::run_state_missing(run_dir);
    }
    RuntimeStateView state;
    try {
        state = read_state_view(read_or_io_error(state_file));
    } catch (const json_input::JsonReadError& error) {
        throw SkilloptError::run_state_malformed(error.what());
    }
    // Only the JSON errors of the history are swallowed; a failure to read the file itself still
    // throws.
    const std::vector<StepRecordView> history = read_history_view(read_or_io_error(history_file));
    std::vector<std::string> lines = {
        fmt::format("Run: {}  |  epoch: {}  global_step: {}  best_score: {:.4f}", run_dir.string(), state.epoch,
                    state.global_step, state.best_score),
        "", row("step", "gate", "score(S)", "score(S')", "delta", "tokens"), std::string(62, '-')};
    // Rows follow the order in the file, and a step recorded twice shows twice, unlike in the diff
    // view.
    for (const StepRecordView& step : history) lines.push_back(step_row(step));
    return lines;
}

// With watch set, this returns only by an exception, for instance when a state file disappears
// between passes. Each pass prints the full table again after the earlier one.
void show_status(const fs::path& run_dir, bool watch, const LineSink& print, std::chrono::milliseconds interval) {
    require_run_dir(run_dir);
    for (;;) {
        for (const std::string& line : status_lines(run_dir)) print(line);
        if (!watch) return;
        std::this_thread::sleep_for(interval);
    }
}

}  // namespace plumewise::agents::skillopt::runs
