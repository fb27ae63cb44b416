/*
 * Parses, checks and fills the `{{name}}` placeholders of judge prompts. One walker does the
 * parsing for the placeholder scan and for both renderers, so they agree on what counts as a
 * placeholder. The checks return findings for a whole judge, while rendering a prompt throws on
 * the first problem. Retry prompts follow their own rules: they accept a single variable, and a
 * rendering problem ends up in the text instead of being thrown.
 */
#include "plumewise/agents/evals/judge/judge_template.hpp"

#include <algorithm>
#include <functional>
#include <set>

#include "plumewise/foundation/text/join.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::evals::judge {

namespace {

constexpr std::string_view kOpen = "{{";
constexpr std::string_view kClose = "}}";
constexpr std::string_view kValidationError = "validation_error";

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Starts with an ASCII letter or underscore, then letters, digits, `-` or `_`. "tool_calls"
// passes, while "9a", "-x" and an empty segment don't.
bool is_segment(std::string_view segment) {
    if (segment.empty() || !(is_ascii_letter(segment[0]) || segment[0] == '_')) return false;
    return std::ranges::all_of(segment, [](char c) {
        return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

/// Walks `text`: `literal` gets the text between placeholders, `placeholder` each trimmed name.
/// Throws errors::EvalError Template for a parse problem.
void walk_template(std::string_view text, const std::function<void(std::string_view)>& literal,
                   const std::function<void(const std::string&)>& placeholder) {
    // Where the unread text begins. For "Hi {{ rubric }}!" the opening is at 3 and the closing at
    // 13: `literal` gets "Hi ", `placeholder` gets "rubric", `at` becomes 15, and the last round
    // passes "!" on.
    std::size_t at = 0;
    while (true) {
        const std::size_t open = text.find(kOpen, at);
        if (open == std::string_view::npos) {
            literal(text.substr(at));
            return;
        }
        literal(text.substr(at, open - at));
        const std::size_t close = text.find(kClose, open + kOpen.size());
        if (close == std::string_view::npos) {
            // The offset counts bytes from 0 and points at the opening braces.
            throw errors::EvalError::template_problem("unclosed `{{` at byte " + std::to_string(open));
        }
        const std::string_view inside = text.substr(open + kOpen.size(), close - open - kOpen.size());
        const std::string name(foundation::text::trim_unicode_white_space(inside));
        if (!is_valid_placeholder_name(name)) {
            throw errors::EvalError::template_problem("malformed placeholder `{{" + std::string(inside) + "}}`");
        }
        placeholder(name);
        at = close + kClose.size();
    }
}

bool is_known_prompt_name(std::string_view name) {
    static const std::set<std::string_view> known = {"rubric",           "output_contract",   "case.prompt",
                                                     "trial.final_answer", "trial.tool_calls", "trial.transcript",
                                                     "trial.workspace_diff", "skill.body"};
    return known.contains(name);
}

std::optional<std::string> prompt_name_problem(std::string_view name, const std::set<std::string>& columns) {
    const std::string unknown = "unknown template variable `{{" + std::string(name) + "}}`";
    // Fixed names come first, so `case.prompt` is accepted without a column called "prompt".
    if (is_known_prompt_name(name)) return std::nullopt;
    if (name.starts_with("case.")) {
        // Drops the five characters of "case.", so `case.lang` needs a column "lang".
        const std::string column(name.substr(5));
        if (columns.contains(column)) return std::nullopt;
        return unknown + ": prompts.csv has no column '" + column + "'";
    }
    if (name == kValidationError) return unknown + ": `{{validation_error}}` is available in `retry_prompt` only";
    return unknown;
}

std::optional<std::string> retry_name_problem(std::string_view name) {
    if (name == kValidationError) return std::nullopt;
    return "unknown template variable `{{" + std::string(name) +
           "}}`: `retry_prompt` may use `{{validation_error}}` only";
}

}  // namespace

// Allows one segment, or two joined by a dot. "a.b.c" fails because the part after the first dot
// still contains a dot, and "case." fails on its empty second segment.
bool is_valid_placeholder_name(std::string_view name) {
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) return is_segment(name);
    return is_segment(name.substr(0, dot)) && is_segment(name.substr(dot + 1));
}

// Names come back in text order with repeats kept.
std::vector<std::string> scan_placeholders(std::string_view text) {
    std::vector<std::string> names;
    walk_template(text, [](std::string_view) {}, [&](const std::string& name) { names.push_back(name); });
    return names;
}

// Collects the problems of all three templates instead of stopping at the first, so a user sees
// them together.
std::vector<JudgeFinding> check_judge_templates(const ResolvedJudge& judge, const std::vector<suite::EvalCase>& cases) {
    // The union over all cases: a column that a single case has is accepted for the judge's
    // prompts as a whole.
    std::set<std::string> columns;
    for (const suite::EvalCase& eval_case : cases)
        for (const auto& [column, value] : eval_case.extra_columns) columns.insert(column);

    std::vector<JudgeFinding> findings;
    const auto error = [&](std::string message) {
        findings.push_back({.message = std::move(message), .judge = judge.name, .severity = JudgeFinding::Severity::Error});
    };
    std::vector<std::string> prompt_names;
    const std::pair<std::string_view, const std::optional<std::string>> templates[] = {
        {"prompt", judge.prompt}, {"system_prompt", judge.system_prompt}, {"retry_prompt", judge.retry_prompt}};
    for (const auto& [key, text] : templates) {
        if (!text) continue;
        std::vector<std::string> names;
        try {
            names = scan_placeholders(*text);
        } catch (const errors::EvalError& problem) {
            error("`" + std::string(key) + "`: " + problem.what());
            // A template that doesn't parse adds no names, so the checks on used names below may
            // report it a second time.
            continue;
        }
        const bool retry = key == "retry_prompt";
        for (const std::string& name : names) {
            if (auto problem = retry ? retry_name_problem(name) : prompt_name_problem(name, columns))
                error("`" + std::string(key) + "`: " + *problem);
        }
        // Names in the retry prompt don't count as used. The prompt and the system prompt count
        // together, so either one may carry the rubric or the output contract.
        if (!retry) prompt_names.insert(prompt_names.end(), names.begin(), names.end());
    }
    const auto uses = [&](std::string_view name) { return std::ranges::find(prompt_names, name) != prompt_names.end(); };
    if (!uses("output_contract")) error("prompt does not use `{{output_contract}}`; the model must be told the reply shape");
    // Only a warning, unlike the output contract: judging can go on without the rubric, but
    // without the reply shape the model isn't told how to answer.
    if (!uses("rubric")) {
        findings.push_back({.message = "prompt does not use `{{rubric}}`; the model will score criteria it was never shown",
                            .judge = judge.name,
                            .severity = JudgeFinding::Severity::Warning});
    }
    return findings;
}

// Cuts a value that is longer than `limit` bytes and says how much was lost. "abcdefghij" with
// limit 4 becomes "abcd[truncated 6 bytes]", so the marker comes on top of the limit.
TruncatedValue truncate_value(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return {.text = std::string(text), .cut = false, .bytes_cut = 0};
    // The cut may fall below `limit` to keep a UTF-8 character whole, so the bytes lost are
    // counted from `kept`.
    const std::size_t kept = foundation::text::floor_char_boundary(text, limit);
    const std::size_t cut = text.size() - kept;
    return {.text = std::string(text.substr(0, kept)) + "[truncated " + std::to_string(cut) + " bytes]",
            .cut = true,
            .bytes_cut = cut};
}

// Fills a prompt from the view. The byte limit applies to each inserted value, not to the literal
// text or the total. Inserted values aren't walked again, so a `{{rubric}}` inside a transcript
// stays plain text.
RenderedPrompt render_judge_prompt(std::string_view text, const JudgeView& view, std::size_t max_var_bytes) {
    RenderedPrompt rendered;
    walk_template(
        text, [&](std::string_view literal) { rendered.text += literal; },
        [&](const std::string& name) {
            std::string value;
            try {
                value = view_value(view, name);
            } catch (const errors::EvalError& reason) {
                // Just errors about the value itself are reworded to name the placeholder; other
                // kinds pass through unchanged.
                if (reason.kind() != errors::EvalError::Kind::ViewValue) throw;
                throw errors::EvalError::template_problem("`{{" + name + "}}` cannot be rendered: " + reason.what());
            }
            TruncatedValue limited = truncate_value(value, max_var_bytes);
            // A placeholder used twice is cut twice but listed once.
            if (limited.cut && std::ranges::find(rendered.truncated, name) == rendered.truncated.end())
                rendered.truncated.push_back(name);
            rendered.text += limited.text;
        });
    return rendered;
}

// Fills a retry prompt with the validation problems joined by "; ". Template errors don't reach
// the caller: the raw text comes back with the reason appended.
std::string render_judge_template(std::string_view text, const std::vector<std::string>& problems) {
    const std::string joined = foundation::text::join(problems, "; ");
    std::string rendered;
    try {
        walk_template(
            text, [&](std::string_view literal) { rendered += literal; },
            [&](const std::string& name) {
                // Caught below, so one wrong name discards what was rendered so far and gives the
                // raw text.
                if (name != kValidationError) throw errors::EvalError::template_problem("`{{" + name + "}}` is not available in retry_prompt");
                rendered += joined;
            });
    } catch (const errors::EvalError& failure) {
        return std::string(text) + "\n\n[retry_prompt could not be rendered: " + failure.what() + "]";
    }
    return rendered;
}

}  // namespace plumewise::agents::evals::judge
