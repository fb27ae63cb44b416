#pragma once

// What a judge's templates read of one trial: the judge's rubric and reply contract, the case,
// and the trial's result, conversation records, workspace diff and skill document.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "plumewise/agents/evals/artifacts/artifact_records.hpp"
#include "plumewise/agents/evals/errors/eval_error.hpp"
#include "plumewise/agents/evals/judge/resolved_judge.hpp"
#include "plumewise/agents/evals/suite/eval_case.hpp"
#include "plumewise/agents/evals/trace/trace_event.hpp"

namespace plumewise::agents::evals::judge {

struct TrialView {
    artifacts::TrialResult result;
    std::filesystem::path trial_dir;
    std::filesystem::path skill_project_root;
    /// Only the message, tool_use and tool_result records, in trace order.
    std::vector<trace::TraceEvent> events;
    /// The trial's workspace.diff, when it has one.
    std::optional<std::string> workspace_diff;
};

struct JudgeView {
    std::string rubric;
    /// The reply schema, indented two spaces.
    std::string output_contract;
    TrialView trial;
    suite::EvalCase eval_case;
};

/// The view of a trial whose trace lines were parsed into `trace_values`; reads the folder's
/// workspace.diff. Throws errors::EvalError TraceDecode for a value that is no record.
TrialView make_trial_view(artifacts::TrialResult result, std::filesystem::path trial_dir,
                          std::filesystem::path skill_project_root, std::span<const nlohmann::json> trace_values);

/// The view `judge` renders its templates over for one trial of `eval_case`.
JudgeView make_judge_view(const ResolvedJudge& judge, TrialView trial, suite::EvalCase eval_case);

/// Each criterion as "{name} ({yes / no | 1–scale})\n{description}", joined by blank lines.
std::string rubric_text(std::span<const Criterion> criteria);

/// Throws errors::EvalError ViewValue when the trace has messages and none carries a `phase`: such
/// a run predates phase-tagged traces.
void require_phase_tagged_trace(std::span<const trace::TraceEvent> events);

/// The text of the last final, non-user message; "[no final answer]" when it is blank or missing.
std::string final_answer(std::span<const trace::TraceEvent> events);
/// One compact sorted JSON line per tool use, with the first result of its call id.
std::string tool_call_lines(std::span<const trace::TraceEvent> events);
/// The conversation as text, streamed pieces left out.
std::string transcript_text(std::span<const trace::TraceEvent> events);
/// The skill document: the trial's skill path, its SKILL.md, the project's SKILL.md, the project
/// path, the first that is a file. Throws errors::EvalError ViewValue.
std::string skill_body(const TrialView& trial);

/// The value of variable `name` in a prompt or system prompt. Throws errors::EvalError ViewValue.
std::string view_value(const JudgeView& view, std::string_view name);

}  // namespace plumewise::agents::evals::judge
