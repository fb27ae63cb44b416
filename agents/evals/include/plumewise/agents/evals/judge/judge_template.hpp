#pragma once

// Judge templates: text with `{{name}}` placeholders, checked when judges are validated and
// rendered per trial. There is no escape; a single brace is ordinary text.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/agents/evals/judge/judge_finding.hpp"
#include "plumewise/agents/evals/judge/judge_view.hpp"
#include "plumewise/agents/evals/judge/resolved_judge.hpp"
#include "plumewise/agents/evals/suite/eval_case.hpp"

namespace plumewise::agents::evals::judge {

/// One or two segments joined by "."; a segment is an ASCII letter or "_", then letters, digits,
/// "-" or "_".
bool is_valid_placeholder_name(std::string_view name);

/// The trimmed names of `text`'s placeholders in order, once per occurrence. Throws
/// errors::EvalError Template "unclosed `{{` at byte N" or "malformed placeholder `{{...}}`" (the
/// text as written).
std::vector<std::string> scan_placeholders(std::string_view text);

/// The findings on `judge`'s three templates: parse problems, unknown and misplaced variables,
/// then a missing `{{output_contract}}` (error) and `{{rubric}}` (warning) over prompt and system
/// prompt together. `cases` tells which `case.<column>` names exist.
std::vector<JudgeFinding> check_judge_templates(const ResolvedJudge& judge, const std::vector<suite::EvalCase>& cases);

struct TruncatedValue {
    std::string text;
    bool cut = false;
    std::size_t bytes_cut = 0;
};

/// `text` whole when it holds at most `limit` bytes; else cut at a UTF-8 boundary at or below the
/// limit and followed by "[truncated N bytes]".
TruncatedValue truncate_value(std::string_view text, std::size_t limit);

struct RenderedPrompt {
    std::string text;
    /// Each cut variable once, in the order first met.
    std::vector<std::string> truncated;
};

/// `text` (a prompt or system prompt) with every placeholder replaced by its value, each value
/// limited to `max_var_bytes`. Throws errors::EvalError Template with a parse problem or
/// "`{{name}}` cannot be rendered: {reason}".
RenderedPrompt render_judge_prompt(std::string_view text, const JudgeView& view, std::size_t max_var_bytes);

/// The retry message: `{{validation_error}}` replaced by the problems joined with "; ", uncut.
/// Never fails: on a problem the template as written, two line feeds and
/// "[retry_prompt could not be rendered: {problem}]".
std::string render_judge_template(std::string_view text, const std::vector<std::string>& problems);

}  // namespace plumewise::agents::evals::judge
