#include "plumewise/agents/evals/judge/judge_view.hpp"

#include <algorithm>
#include <system_error>

#include "plumewise/agents/evals/artifacts/run_directory.hpp"
#include "plumewise/agents/evals/judge/reply_schema.hpp"
#include "plumewise/agents/evals/trace/trace_codec.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/text/join.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::evals::judge {

namespace {

namespace fs = std::filesystem;
using trace::TraceEvent;

// Writes JSON on one line. The replace handler turns invalid UTF-8 into the replacement character,
// where the library's default would throw, so odd bytes in tool output cannot stop a view from
// being built.
std::string compact(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Picks the events holding one payload type, in trace order. The pointers refer into the caller's
// events, so they stay valid only as long as those do.
template <class Payload>
std::vector<const Payload*> records_of(std::span<const TraceEvent> events) {
    std::vector<const Payload*> records;
    for (const TraceEvent& event : events)
        if (const auto* payload = std::get_if<Payload>(&event.payload)) records.push_back(payload);
    return records;
}

// Relies on an absent kind comparing unequal to each word, so a message with no kind or an
// unlisted one is labelled with its bare role.
std::string message_label(const trace::Message& message) {
    if (message.kind == "reasoning") return message.role + " (reasoning)";
    if (message.kind == "status") return message.role + " (status)";
    if (message.kind == "tool_output") return message.role + " (tool output)";
    return message.role;
}

// Handles exactly the three payload types that make_trial_view lets through. Another type would
// reach the std::get below and throw std::bad_variant_access, so a new type must be added in both
// places.
std::string transcript_entry(const TraceEvent& event) {
    if (const auto* message = std::get_if<trace::Message>(&event.payload)) {
        return message_label(*message) + ": " + message->text;
    }
    if (const auto* use = std::get_if<trace::ToolUse>(&event.payload)) {
        // The leading newline comes on top of the blank line transcript_text puts between entries,
        // which sets a tool call further apart from what precedes it.
        return "\ntool_use: " + use->tool_name + " " + compact(use->input.get());
    }
    const auto& result = std::get<trace::ToolResult>(event.payload);
    const nlohmann::json& value = result.output.get();
    // A string result is shown as plain text. Dumping it would add quotes and turn its line breaks
    // into escapes.
    const std::string output = value.is_string() ? value.get<std::string>() : compact(value);
    return std::string(result.is_error ? "tool_error" : "tool_result") + ": " + output;
}

std::string case_column(const suite::EvalCase& eval_case, std::string_view column) {
    const auto value = eval_case.extra_columns.find(std::string(column));
    if (value == eval_case.extra_columns.end()) {
        throw errors::EvalError::view_value("prompts.csv has no column '" + std::string(column) + "' for case '" + eval_case.id + "'");
    }
    return value->second;
}

}  // namespace

TrialView make_trial_view(artifacts::TrialResult result, fs::path trial_dir, fs::path skill_project_root,
                          std::span<const nlohmann::json> trace_values) {
    TrialView view{.result = std::move(result), .trial_dir = std::move(trial_dir),
                   .skill_project_root = std::move(skill_project_root), .events = {}, .workspace_diff = std::nullopt};
    for (const nlohmann::json& value : trace_values) {
        // Decoding comes before the filter, so event types that are dropped here still pass
        // through the decoder.
        TraceEvent event = trace::decode_trace_event(value);
        if (std::holds_alternative<trace::Message>(event.payload) || std::holds_alternative<trace::ToolUse>(event.payload) ||
            std::holds_alternative<trace::ToolResult>(event.payload)) {
            view.events.push_back(std::move(event));
        }
    }
    // Read through view.trial_dir because the parameter was moved from above. A missing file
    // leaves the field null, and that becomes an error only if a template asks for the diff.
    view.workspace_diff = foundation::files::read_file_if_exists(view.trial_dir / "workspace.diff");
    return view;
}

std::string rubric_text(std::span<const Criterion> criteria) {
    std::vector<std::string> entries;
    for (const Criterion& criterion : criteria) {
        const std::string range =
            criterion.kind == CriterionKind::Bool ? "yes / no" : "1\u2013" + std::to_string(criterion.scale);
        entries.push_back(criterion.name + " (" + range + ")\n" +
                          std::string(foundation::text::trim_unicode_white_space(criterion.description)));
    }
    return foundation::text::join(entries, "\n\n");
}

// Rubric and contract come from the same criteria, so what the judge is told to score and the
// shape its reply must have stay in step.
JudgeView make_judge_view(const ResolvedJudge& judge, TrialView trial, suite::EvalCase eval_case) {
    return {.rubric = rubric_text(judge.criteria),
            .output_contract = judge_reply_schema(judge.criteria).dump(2),
            .trial = std::move(trial),
            .eval_case = std::move(eval_case)};
}

// One message with a phase is enough to accept the trace, and a trace without messages passes too.
// Without this check, untagged messages would make final_answer report no answer and would slip
// past the delta filter in transcript_text.
void require_phase_tagged_trace(std::span<const TraceEvent> events) {
    const std::vector<const trace::Message*> messages = records_of<trace::Message>(events);
    if (messages.empty()) return;
    for (const trace::Message* message : messages)
        if (message->phase) return;
    throw errors::EvalError::view_value(
        "trace.jsonl messages carry no `phase`; this run predates tarnex's phase-tagged traces and must be re-run");
}

// Keeps overwriting the match, so the last fitting message wins. If that one is blank the
// placeholder is returned, even when an earlier final message had text. The text itself is
// returned untrimmed.
std::string final_answer(std::span<const TraceEvent> events) {
    const trace::Message* last = nullptr;
    for (const trace::Message* message : records_of<trace::Message>(events)) {
        if (message->phase == "final" && (!message->kind || message->kind == "message") && message->role != "user")
            last = message;
    }
    if (last == nullptr || foundation::text::trim_unicode_white_space(last->text).empty()) return "[no final answer]";
    return last->text;
}

// Gives one JSON object per tool call, in call order, paired with the first result that has the
// same call_id. A call without a result is kept, with is_error false and a null output. Results
// that match no call are left out.
std::string tool_call_lines(std::span<const TraceEvent> events) {
    const std::vector<const trace::ToolResult*> results = records_of<trace::ToolResult>(events);
    std::vector<std::string> lines;
    for (const trace::ToolUse* use : records_of<trace::ToolUse>(events)) {
        const auto result = std::ranges::find_if(
            results, [&](const trace::ToolResult* candidate) { return candidate->call_id == use->call_id; });
        const bool found = result != results.end();
        lines.push_back(compact({{"input", use->input.get()},
                                 {"is_error", found && (*result)->is_error},
                                 {"output", found ? (*result)->output.get() : nlohmann::json(nullptr)},
                                 {"seq", lines.size() + 1},
                                 {"tool_name", use->tool_name}}));
    }
    return foundation::text::join(lines, "\n");
}

std::string transcript_text(std::span<const TraceEvent> events) {
    std::vector<std::string> entries;
    for (const TraceEvent& event : events) {
        const auto* message = std::get_if<trace::Message>(&event.payload);
        // Messages in the delta phase are left out. Those with another phase or none stay, as do
        // tool calls and results.
        if (message != nullptr && message->phase == "delta") continue;
        entries.push_back(transcript_entry(event));
    }
    return foundation::text::join(entries, "\n\n");
}

// The skill folder in a retained workspace. Unlike the re-score's lookup, which takes the first
// place that holds the workspace, a place whose workspace lacks the skill folder gives way to the next.
std::optional<fs::path> retained_skill_folder(const TrialView& trial) {
    const artifacts::TrialResult& result = trial.result;
    if (!result.skill_path || !result.retained_workspace) return std::nullopt;
    // Two levels are dropped from the trial folder, so a/b/c searches from a.
    return artifacts::kept_skill_folder(trial.trial_dir.parent_path().parent_path(), *result.skill_path,
                                        *result.retained_workspace);
}

// Tries the retained workspace copy first, then the recorded skill path, then the project root.
// The last two are tried both as a folder and as the document itself, since either may name the
// file directly. The first regular file decides: if it cannot be read or is not UTF-8 the call
// fails and does not move on to a later candidate.
std::string skill_body(const TrialView& trial) {
    std::vector<fs::path> candidates;
    if (const std::optional<fs::path> retained = retained_skill_folder(trial)) candidates = {*retained / "SKILL.md"};
    if (trial.result.skill_path) {
        candidates.push_back(*trial.result.skill_path);
        candidates.push_back(*trial.result.skill_path / "SKILL.md");
    }
    candidates.push_back(trial.skill_project_root / "SKILL.md");
    candidates.push_back(trial.skill_project_root);
    for (const fs::path& candidate : candidates) {
        std::error_code error;
        // The error_code overload makes a missing or unreachable path count as "not a file"
        // instead of throwing, so the search goes on.
        if (!fs::is_regular_file(candidate, error)) continue;
        try {
            std::string text = foundation::files::read_file(candidate);
            if (!foundation::text::is_valid_utf8(text)) throw errors::EvalError::view_value(candidate.string() + ": stream did not contain valid UTF-8");
            return text;
        } catch (const fs::filesystem_error& failure) {
            throw errors::EvalError::view_value(candidate.string() + ": " + failure.code().message());
        }
    }
    std::vector<std::string> looked_at;
    for (const fs::path& candidate : candidates) looked_at.push_back(candidate.string());
    throw errors::EvalError::view_value("no skill document found (looked at " + foundation::text::join(looked_at, ", ") + ")");
}

// Fixed names are compared before the "case." prefix, so case.prompt always means the case's
// prompt, even if an extra column is called prompt. For example, case.tone looks up the column
// tone.
std::string view_value(const JudgeView& view, std::string_view name) {
    const std::span<const TraceEvent> events = view.trial.events;
    if (name == "rubric") return view.rubric;
    if (name == "output_contract") return view.output_contract;
    if (name == "case.prompt") return view.eval_case.prompt;
    if (name == "trial.final_answer" || name == "trial.transcript") {
        // Only these two values depend on phases, so a trace without them can still supply tool
        // calls, the diff and the skill.
        require_phase_tagged_trace(events);
        return name == "trial.final_answer" ? final_answer(events) : transcript_text(events);
    }
    if (name == "trial.tool_calls") return tool_call_lines(events);
    if (name == "trial.workspace_diff") {
        if (view.trial.workspace_diff) return *view.trial.workspace_diff;
        throw errors::EvalError::view_value(view.trial.trial_dir.string() +
                             " has no workspace.diff: the trial ran without an isolated workspace, or the run "
                             "predates the diff");
    }
    if (name == "skill.body") return skill_body(view.trial);
    if (name.starts_with("case.")) return case_column(view.eval_case, name.substr(5));
    throw errors::EvalError::view_value("unknown template variable");
}

}  // namespace plumewise::agents::evals::judge
