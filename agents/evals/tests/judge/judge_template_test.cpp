/*
 * Checks the template side of judging, from scanning placeholders to the finished prompt.
 * scan_placeholders lists the names in a text, check_judge_templates holds those names against the
 * known variables and the cases' columns, and render_judge_prompt fills them from a JudgeView that
 * joins a judge, a trial and a case. The JudgeRendering fixture builds such views from typed trace
 * events over a scratch directory and returns template errors as text. The final test covers retry
 * prompts, which carry a rendering problem inside the text instead of throwing.
 */
#include "plumewise/agents/evals/judge/judge_template.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plumewise/agents/evals/trace/trace_codec.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::evals::judge {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Severity = JudgeFinding::Severity;

// Returns the error text, or "no problem" when the scan accepts the input. No expected message
// equals that phrase, so a scan that fails to throw is caught by the comparison.
std::string scan_problem(const std::string& text) {
    try {
        scan_placeholders(text);
    } catch (const errors::EvalError& error) {
        EXPECT_EQ(error.kind(), errors::EvalError::Kind::Template);
        return error.what();
    }
    return "no problem";
}

TEST(JudgeTemplates, ScanNamesAndParseProblems) {
    // Blanks inside the braces are dropped from the name, and stray single braces or a closing
    // pair without an opening one count as plain text.
    EXPECT_EQ(scan_placeholders("a {{ rubric }} b {{case.a-b}}{{_x}} } { }}"),
              (std::vector<std::string>{"rubric", "case.a-b", "_x"}));
    // Offsets count bytes from the start of the text: "seven c" takes 7, so the braces after it
    // are reported at byte 7. The malformed names show the limits: one dot at most, no leading
    // digit, not empty.
    const std::vector<std::pair<std::string, std::string>> problems = {
        {"{{rubric", "unclosed `{{` at byte 0"},
        {"seven c{{rubric", "unclosed `{{` at byte 7"},
        {"{{a.b.c}}", "malformed placeholder `{{a.b.c}}`"},
        {"{{ 1a }}", "malformed placeholder `{{ 1a }}`"},
        {"{{}}", "malformed placeholder `{{}}`"},
    };
    for (const auto& [text, problem] : problems) EXPECT_EQ(scan_problem(text), problem) << text;
    EXPECT_TRUE(is_valid_placeholder_name("case.a-b"));
    EXPECT_FALSE(is_valid_placeholder_name("case."));
}

TEST(JudgeTemplates, ChecksEachTemplatesVariables) {
    // Only c1 has the lang column, yet {{case.lang}} draws no finding below, so a column counts as
    // known when one case has it.
    const std::vector<suite::EvalCase> cases = {{.id = "c1", .extra_columns = {{"lang", "en"}}}, {.id = "c2"}};
    // An unset optional means that the judge has no such template.
    struct Row {
        const char* what;
        std::string prompt;
        std::optional<std::string> system_prompt;
        std::optional<std::string> retry_prompt;
        std::vector<JudgeFinding> findings;
    };
    const auto error = [](std::string message) { return JudgeFinding{std::move(message), "q", Severity::Error}; };
    const JudgeFinding no_rubric{"prompt does not use `{{rubric}}`; the model will score criteria it was never shown",
                                 "q", Severity::Warning};
    const JudgeFinding no_contract =
        error("prompt does not use `{{output_contract}}`; the model must be told the reply shape");
    // In the first row the contract sits in the system prompt, so either template can satisfy that
    // check. A name used twice is reported twice. In the last row the system prompt fails to parse
    // and gives no names, so its contract does not count and a second finding follows the parse
    // error.
    const std::vector<Row> rows = {
        {"every known name", "{{rubric}}{{case.prompt}}{{case.lang}}{{trial.final_answer}}{{trial.tool_calls}}"
                             "{{trial.transcript}}{{trial.workspace_diff}}{{skill.body}}",
         "{{output_contract}}", "{{validation_error}}", {}},
        {"no contract, no rubric", "plain", std::nullopt, std::nullopt, {no_contract, no_rubric}},
        {"validation_error in prompt", "{{validation_error}}{{rubric}}{{output_contract}}", std::nullopt, std::nullopt,
         {error("`prompt`: unknown template variable `{{validation_error}}`: `{{validation_error}}` is available in "
                "`retry_prompt` only")}},
        {"rubric in retry", "{{rubric}}{{output_contract}}", std::nullopt, "{{rubric}}",
         {error("`retry_prompt`: unknown template variable `{{rubric}}`: `retry_prompt` may use "
                "`{{validation_error}}` only")}},
        {"missing column, twice", "{{case.x}}{{case.x}}{{output_contract}}{{rubric}}", std::nullopt, std::nullopt,
         {error("`prompt`: unknown template variable `{{case.x}}`: prompts.csv has no column 'x'"),
          error("`prompt`: unknown template variable `{{case.x}}`: prompts.csv has no column 'x'")}},
        {"unknown name", "{{nope}}{{output_contract}}{{rubric}}", std::nullopt, std::nullopt,
         {error("`prompt`: unknown template variable `{{nope}}`")}},
        {"a broken system prompt gives no names", "{{rubric}}", "{{output_contract}", std::nullopt,
         {error("`system_prompt`: unclosed `{{` at byte 0"), no_contract}},
    };
    for (const Row& row : rows) {
        const ResolvedJudge judge{.name = "q", .prompt = row.prompt, .system_prompt = row.system_prompt,
                                  .retry_prompt = row.retry_prompt};
        EXPECT_EQ(check_judge_templates(judge, cases), row.findings) << row.what;
    }
}

TEST(JudgeTemplates, TruncatesAtACharacterBoundary) {
    // A value exactly as long as the limit is left alone.
    EXPECT_EQ(truncate_value("abcd", 4).text, "abcd");
    const TruncatedValue one_more = truncate_value("abcde", 4);
    // The note is added after the cut, so the result can be longer than the limit itself.
    EXPECT_EQ(one_more.text, "abcd[truncated 1 bytes]");
    EXPECT_EQ(one_more.bytes_cut, 1U);
    // The last character takes two bytes, and a cut at 3 would split it. The cut moves back to 2,
    // and both bytes are counted as removed.
    EXPECT_EQ(truncate_value("ab\xC3\xA9", 3).text, "ab[truncated 2 bytes]");
}

// The phase comes before the kind here but after it in trace::Message. Both are optional strings,
// so a swapped pair would still compile.
trace::TraceEvent message(std::string text, std::string role, std::optional<std::string> phase,
                          std::optional<std::string> kind = std::nullopt) {
    return {0, trace::Message{std::move(text), std::move(role), std::move(kind), std::move(phase)}};
}

// GoogleTest makes a new fixture object for each test, so files written under dir_ do not carry
// over to the next one.
class JudgeRendering : public ::testing::Test {
protected:
    // Sends the events through the trace serializer, so the view is built from their JSON form and
    // not from the C++ types. The scratch directory itself is the trial directory, with the
    // project in a folder below it.
    JudgeView view_with(std::vector<trace::TraceEvent> events) {
        std::vector<Json> values;
        for (const trace::TraceEvent& event : events) values.push_back(Json::parse(trace::serialize_trace_event(event)));
        const ResolvedJudge judge{.criteria = {{"clarity", CriterionKind::Scale, 5, "  Clear?  "},
                                               {"correct", CriterionKind::Bool, 2, "Right?"}}};
        TrialView trial = make_trial_view({.trial_id = 1}, dir_.path(), dir_.path() / "project", values);
        return make_judge_view(judge, std::move(trial), {.id = "c1", .prompt = "Do it", .extra_columns = {{"lang", "en"}}});
    }
    // Gives errors back with an "error: " prefix, so that successes and failures compare as plain
    // strings. The default limit of 1000 bytes leaves the short values in these tests uncut.
    std::string render(const std::string& text, const JudgeView& view, std::size_t limit = 1000) {
        try {
            return render_judge_prompt(text, view, limit).text;
        } catch (const errors::EvalError& error) {
            EXPECT_EQ(error.kind(), errors::EvalError::Kind::Template);
            return std::string("error: ") + error.what();
        }
    }
    testing::ScratchDir dir_;
};

TEST_F(JudgeRendering, FillsEachVariableFromTheTrial) {
    // The keys are given out of order, z before a and y before b, because the rendered text must
    // have them sorted at both levels.
    const Json input = {{"z", 1}, {"a", {{"y", 2}, {"b", 3}}}};
    const JudgeView view = view_with({
        message("thinking", "assistant", "delta"),
        message("Answer one", "assistant", "final"),
        {0, trace::ToolUse{"t1", "Read", input}},
        {0, trace::ToolUse{"t2", "Bash", Json{{"cmd", "ls"}}}},
        {0, trace::ToolResult{"t1", Json("file text"), false}},
        {0, trace::ToolResult{"t1", Json("later"), true}},
        message("why", "assistant", "final", "reasoning"),
        message("   ", "assistant", "final"),
        {0, trace::Timeout{}},
    });
    // A scale criterion shows its range and a Bool one shows yes / no. The blanks around "Clear?"
    // are trimmed.
    EXPECT_EQ(view.rubric, "clarity (1\u20135)\nClear?\n\ncorrect (yes / no)\nRight?");
    EXPECT_EQ(render("{{ rubric }}", view), render("{{rubric}}", view));
    // The blank message does not send the search back to "Answer one"; the fixed text appears
    // instead.
    EXPECT_EQ(render("{{trial.final_answer}}", view), "[no final answer]") << "the last final message is blank";
    // There is one JSON object per line, numbered from 1. Call t1 has two results and the first
    // one counts, so "later" and its error flag are ignored; t2 has none, so its output is null.
    EXPECT_EQ(render("{{trial.tool_calls}}", view),
              R"({"input":{"a":{"b":3,"y":2},"z":1},"is_error":false,"output":"file text","seq":1,"tool_name":"Read"})"
              "\n"
              R"({"input":{"cmd":"ls"},"is_error":false,"output":null,"seq":2,"tool_name":"Bash"})");
    // Unlike the list of tool calls, the transcript keeps both results of t1, the failed one as
    // tool_error. The delta message and the timeout leave no entry. Two blank lines come before
    // each tool use and one before the other entries.
    EXPECT_EQ(render("{{trial.transcript}}", view),
              "assistant: Answer one\n\n\ntool_use: Read {\"a\":{\"b\":3,\"y\":2},\"z\":1}\n\n\ntool_use: Bash "
              "{\"cmd\":\"ls\"}\n\ntool_result: file text\n\ntool_error: later\n\nassistant (reasoning): why\n\n"
              "assistant:    ");
    EXPECT_EQ(render("{{case.prompt}}/{{case.lang}}", view), "Do it/en");
    EXPECT_TRUE(render("{{output_contract}}", view).starts_with("{\n  \"$schema\""));
    // A missing diff is an error that gives the possible reasons, so it cannot be mistaken for a
    // trial that changed nothing.
    EXPECT_EQ(render("{{trial.workspace_diff}}", view),
              "error: `{{trial.workspace_diff}}` cannot be rendered: " + dir_.path().string() +
                  " has no workspace.diff: the trial ran without an isolated workspace, or the run predates the diff");
    EXPECT_EQ(render("{{case.nope}}", view),
              "error: `{{case.nope}}` cannot be rendered: prompts.csv has no column 'nope' for case 'c1'");
    EXPECT_EQ(render("{{validation_error}}", view), "error: `{{validation_error}}` cannot be rendered: unknown template variable");
    EXPECT_EQ(render("{{a.b.c}}", view), "error: malformed placeholder `{{a.b.c}}`");

    // The limit applies to each value, not to the whole prompt. "Do it" has 5 bytes and loses 2;
    // the rubric has 49, counting 3 for the dash, and loses 46.
    const RenderedPrompt cut = render_judge_prompt("{{case.prompt}}{{rubric}}{{case.prompt}}", view, 3);
    EXPECT_EQ(cut.text, "Do [truncated 2 bytes]cla[truncated 46 bytes]Do [truncated 2 bytes]");
    // A variable cut twice is listed once, at the place of its first use.
    EXPECT_EQ(cut.truncated, (std::vector<std::string>{"case.prompt", "rubric"}));
}

TEST_F(JudgeRendering, RefusesTracesWithoutPhasesAndFindsTheSkillDocument) {
    // Without phases there is no telling final messages from partial ones, so the variables that
    // depend on that refuse to render. The list of tool calls needs no phase and comes out empty.
    const JudgeView untagged = view_with({message("hi", "assistant", std::nullopt)});
    const std::string phase_reason =
        "cannot be rendered: trace.jsonl messages carry no `phase`; this run predates tarnex's phase-tagged traces and "
        "must be re-run";
    EXPECT_EQ(render("{{trial.final_answer}}", untagged), "error: `{{trial.final_answer}}` " + phase_reason);
    EXPECT_EQ(render("{{trial.transcript}}", untagged), "error: `{{trial.transcript}}` " + phase_reason);
    EXPECT_EQ(render("{{trial.tool_calls}}", untagged), "");
    // An empty trace has no untagged message, so this is a missing answer and not a refusal.
    EXPECT_EQ(render("{{trial.final_answer}}", view_with({})), "[no final answer]");

    const JudgeView view = view_with({message("x", "assistant", "final")});
    const fs::path project = dir_.path() / "project";
    EXPECT_EQ(render("{{skill.body}}", view), "error: `{{skill.body}}` cannot be rendered: no skill document found "
                                              "(looked at " + (project / "SKILL.md").string() + ", " + project.string() + ")");
    // The view was made before this file existed, so the skill document has to be looked up at
    // rendering time, not when the view is built.
    dir_.write("project/SKILL.md", "# project skill\n");
    EXPECT_EQ(render("{{skill.body}}", view), "# project skill\n");
    JudgeView staged = view;
    // The trial's own skill path wins over the project, whose SKILL.md is still there.
    staged.trial.result.skill_path = dir_.path() / "staged";
    dir_.write("staged/SKILL.md", "# staged\n");
    EXPECT_EQ(render("{{skill.body}}", staged), "# staged\n");
    // The diff, by contrast, is read while the trial view is being made, so the file has to be
    // written first.
    dir_.write("judged/workspace.diff", "--- a/x\n");
    TrialView with_diff = make_trial_view({}, dir_.path() / "judged", project, {});
    EXPECT_EQ(with_diff.workspace_diff, "--- a/x\n");
}

TEST(RetryTemplate, SubstitutesTheProblemsOrSaysWhyNot) {
    // Several problems are joined with "; " into one value.
    EXPECT_EQ(render_judge_template("Fix: {{validation_error}}", {"a", "b"}), "Fix: a; b");
    // A template that cannot be filled is returned unchanged with the reason below it, whether it
    // fails to parse or, as in the next check, names a variable that retry prompts do not have.
    EXPECT_EQ(render_judge_template("Fix {{ validation_error", {"a"}),
              "Fix {{ validation_error\n\n[retry_prompt could not be rendered: unclosed `{{` at byte 4]");
    EXPECT_EQ(render_judge_template("{{rubric}}", {"a"}),
              "{{rubric}}\n\n[retry_prompt could not be rendered: `{{rubric}}` is not available in retry_prompt]");
    // 100000 bytes is far above the 32768 that max_var_bytes falls back to, which shows that
    // problems in a retry prompt are not truncated.
    const std::string long_problem(100000, 'x');
    EXPECT_EQ(render_judge_template("{{validation_error}}", {long_problem}), long_problem);
}

}  // namespace
}  // namespace plumewise::agents::evals::judge
