/*
 * Checks how a judge's settings are put together from several sources and how lists of judges are
 * validated. Tests start from the small valid judge that judge_named builds, change a few fields
 * and pass it with a JudgeSources to resolve_judge_settings, which gives back either a
 * ResolvedJudge or a list of findings. messages_of turns that variant into plain texts so one
 * assertion can compare a whole list. Later tests move up to lists of judges, where resolve_judges
 * stops at the first judge that fails while validate_judge_templates goes on through the rest, and
 * end with case matching and the filter on check results.
 */
#include "plumewise/agents/evals/judge/judge_resolution.hpp"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::evals::judge {
namespace {

namespace fs = std::filesystem;
using checks::CriterionDefinition;
using checks::JudgeDefaults;
using checks::JudgeDefinition;

// Holds both placeholders that template validation asks for, so a judge using it draws no template
// finding until a test replaces the prompt.
constexpr const char* kPrompt = "{{rubric}} {{output_contract}}";

// Builds a judge that resolves even with empty sources. Tests then break one part at a time, so a
// finding can be traced to that change.
JudgeDefinition judge_named(std::string name) {
    JudgeDefinition judge{.name = std::move(name), .prompt = kPrompt};
    judge.settings.model = "jm";
    // The scale is left unset so that resolution has to supply it.
    judge.criterion = {{.name = "c", .kind = CriterionKind::Scale, .description = "d"}};
    return judge;
}

// Gives an empty list when resolution succeeded, because get_if returns null for the other
// alternative. A test expecting messages then fails on the comparison instead of throwing.
std::vector<std::string> messages_of(const JudgeResolution& resolution) {
    std::vector<std::string> messages;
    if (const auto* findings = std::get_if<std::vector<JudgeFinding>>(&resolution))
        for (const JudgeFinding& finding : *findings) messages.push_back(finding.message);
    return messages;
}

// For the model the order is override, then the judge itself, then the defaults. The base URL
// comes from the judge or the environment, and settings that no source gives take fixed fallbacks.
TEST(JudgeResolution, TakesEachSettingFromTheFirstSourceThatHasIt) {
    JudgeSources sources;
    sources.environment.variables = {{"TARNEX_LLM_URL", " http://env/v1 "}};
    JudgeDefinition judge = judge_named("q");
    // With the judge's own model gone, the defaults have to supply one.
    judge.settings.model.reset();
    judge.criterion.push_back({.name = "b", .kind = CriterionKind::Bool, .description = "yes?"});
    sources.defaults = JudgeDefaults{};
    sources.defaults->settings.model = "default-model";
    sources.defaults->settings.temperature = 0.3;

    const ResolvedJudge resolved = std::get<ResolvedJudge>(resolve_judge_settings(judge, sources));
    EXPECT_EQ(resolved.model, "default-model");
    EXPECT_EQ(resolved.base_url, " http://env/v1 ") << "used untrimmed";
    EXPECT_EQ(resolved.temperature, 0.3);
    // Nothing above sets these four values, so they pin the fallbacks. Changing a fallback means
    // changing it here too.
    EXPECT_EQ(resolved.max_tokens, 4096U);
    EXPECT_EQ(resolved.max_var_bytes, 32768U);
    EXPECT_EQ(resolved.max_retries, 2U);
    EXPECT_EQ(resolved.timeout, 120U);
    // Neither criterion sets a scale: the Scale kind falls back to 5 and the Bool kind to 2.
    EXPECT_EQ(resolved.criteria[0].scale, 5U);
    EXPECT_EQ(resolved.criteria[1].scale, 2U);

    // From here the defaults, the judge and the override each name a different model, so the
    // result shows which one wins.
    judge.settings.model = "judge-model";
    sources.model_override = "flag-model";
    // A value of blanks alone counts as unset and leaves base_url empty, although a value with
    // text in it keeps its outer spaces.
    sources.environment.variables = {{"TARNEX_LLM_URL", "  "}};
    const ResolvedJudge overridden = std::get<ResolvedJudge>(resolve_judge_settings(judge, sources));
    EXPECT_EQ(overridden.model, "flag-model");
    EXPECT_FALSE(overridden.base_url);
    judge.settings.base_url = "http://judge/v1";
    EXPECT_EQ(std::get<ResolvedJudge>(resolve_judge_settings(judge, sources)).base_url, "http://judge/v1");
}

// Relative template paths are joined to checks_dir, not to the working directory of the process.
TEST(JudgeResolution, ReadsTemplateFilesBesideTheChecksFile) {
    const testing::ScratchDir dir;
    dir.write("prompts/judge.md", kPrompt);
    JudgeSources sources{.checks_dir = dir.path()};
    JudgeDefinition judge = judge_named("q");
    // The inline prompt has to go first, since setting both prompt and prompt_file is itself an
    // error.
    judge.prompt.reset();
    judge.prompt_file = "prompts/judge.md";
    judge.system_prompt_file = (dir.path() / "prompts/judge.md").string();
    const ResolvedJudge resolved = std::get<ResolvedJudge>(resolve_judge_settings(judge, sources));
    EXPECT_EQ(resolved.prompt, kPrompt);
    EXPECT_EQ(resolved.system_prompt, kPrompt);
    // The finding names the joined path, not the relative one from the definition, followed by the
    // system's text for a missing file.
    judge.retry_prompt_file = "missing.md";
    EXPECT_EQ(messages_of(resolve_judge_settings(judge, sources)),
              std::vector<std::string>{"`retry_prompt_file` " + (dir.path() / "missing.md").string() +
                                       ": No such file or directory"});
}

// Each row spoils a valid judge or its sources and lists the exact messages expected. Lists are
// compared whole, so an extra, missing or reordered finding fails the row.
TEST(JudgeResolution, CollectsEveryFindingInOrder) {
    // The change function receives the sources as well as the judge, because the max_var_bytes
    // fault sits in the defaults.
    struct Row {
        const char* what;
        std::function<void(JudgeDefinition&, JudgeSources&)> change;
        std::vector<std::string> messages;
    };
    const std::vector<Row> rows = {
        {"no model and a min_score past 1",
         [](JudgeDefinition& j, JudgeSources&) {
             // Two unrelated faults in one row show that checking goes on after the first problem
             // within a judge.
             j.settings.model.reset();
             j.min_score = 1.5;
         },
         {"no `model`: set it on [[judge]] or [judge_defaults], or pass --judge-model",
          "min_score must be within [0, 1], got 1.5"}},
        {"a NaN min_score", [](JudgeDefinition& j, JudgeSources&) { j.min_score = std::nan(""); },
         {"min_score must be within [0, 1], got NaN"}},
        {"both prompt forms", [](JudgeDefinition& j, JudgeSources&) { j.prompt_file = "p.md"; },
         {"both `prompt` and `prompt_file` are set; declare exactly one"}},
        {"no prompt", [](JudgeDefinition& j, JudgeSources&) { j.prompt.reset(); },
         {"neither `prompt` nor `prompt_file` is set; declare exactly one"}},
        {"no criterion", [](JudgeDefinition& j, JudgeSources&) { j.criterion.clear(); },
         {"no [[judge.criterion]]: a judge with nothing to score renders no judgment"}},
        {"bad criteria",
         [](JudgeDefinition& j, JudgeSources&) {
             // Five criteria give four messages. The first 'a' is accepted and the second is the
             // duplicate, 'overall' is reserved, 'c' is Bool yet has a scale, and 'd' has scale 1
             // where the minimum is 2.
             j.criterion = {{.name = "a"}, {.name = "a"}, {.name = "overall"},
                            {.name = "c", .kind = CriterionKind::Bool, .scale = 3},
                            {.name = "d", .kind = CriterionKind::Scale, .scale = 1}};
         },
         {"duplicate criterion name 'a'", "criterion name 'overall' is reserved for the engine's mean",
          "criterion 'c': `scale` applies to kind = \"scale\" only", "criterion 'd': scale must be at least 2, got 1"}},
        {"max_var_bytes 0",
         [](JudgeDefinition&, JudgeSources& s) { s.defaults = JudgeDefaults{.max_var_bytes = 0}; },
         {"max_var_bytes must be positive"}},
    };
    for (const Row& row : rows) {
        // Fresh objects for each row keep one row's change from leaking into the next.
        JudgeDefinition judge = judge_named("q");
        JudgeSources sources;
        row.change(judge, sources);
        const JudgeResolution resolution = resolve_judge_settings(judge, sources);
        EXPECT_EQ(messages_of(resolution), row.messages) << row.what;
        // std::get throws if the judge resolved after all, so these checks cannot be passed over
        // silently.
        for (const JudgeFinding& finding : std::get<std::vector<JudgeFinding>>(resolution)) {
            EXPECT_EQ(finding.judge, "q");
            EXPECT_EQ(finding.severity, JudgeFinding::Severity::Error);
        }
    }
}

TEST(JudgeValidation, ReportsEveryJudgeWhileResolutionStopsAtTheFirstFailure) {
    JudgeDefinition broken = judge_named("second");
    broken.settings.model.reset();
    // The broken judge sits in the middle, so the single finding shows that the valid judge before
    // it adds nothing to a failed result.
    const std::vector<JudgeDefinition> three = {judge_named("first"), broken, judge_named("third")};
    const JudgesResolution resolution = resolve_judges(three, {});
    // A fatal assertion, because the std::get calls below would throw on the other alternative.
    ASSERT_TRUE(std::holds_alternative<std::vector<JudgeFinding>>(resolution));
    EXPECT_EQ(std::get<std::vector<JudgeFinding>>(resolution).size(), 1U);
    EXPECT_EQ(std::get<std::vector<JudgeFinding>>(resolution)[0].judge, "second");
    const std::vector<JudgeDefinition> two = {judge_named("first"), judge_named("third")};
    EXPECT_EQ(std::get<std::vector<ResolvedJudge>>(resolve_judges(two, {})).size(), 2U);

    // A name made only of blanks is reported as empty.
    JudgeDefinition blank = judge_named("  ");
    JudgeDefinition cased = judge_named("q");
    // The case list passed below has c1 but not zz, so only zz is reported.
    cased.cases = std::vector<std::string>{"c1", "zz"};
    // The trailing space keeps this name distinct from "q", so it draws no duplicate finding. Its
    // model equals the last argument of the validation call, which brings the self-grading
    // warning.
    JudgeDefinition self = judge_named("q ");
    self.settings.model = "m";
    JudgeDefinition no_rubric = judge_named("r");
    no_rubric.prompt = "{{output_contract}}";
    // Findings follow this order. The first judge draws none and the other six draw one each; the
    // plain "q" is the duplicate, because cased already holds that name.
    const std::vector<JudgeDefinition> judges = {three[0], broken, blank, cased, judge_named("q"), self, no_rubric};
    std::vector<std::string> shown;
    for (const JudgeFinding& finding : validate_judge_templates(judges, {}, {{.id = "c1"}}, "m"))
        shown.push_back(fmt_finding(finding));
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "error: judge 'second': no `model`: set it on [[judge]] or [judge_defaults], or pass "
                         "--judge-model",
                         "error: a [[judge]] has an empty name",
                         "error: judge 'q': `cases` names 'zz', which matches no case in prompts.csv",
                         "error: judge 'q': duplicate judge name; judgments are keyed by it",
                         "warning: judge 'q ': judge model 'm' is the model under test; a model grading itself is "
                         "a weak witness",
                         "warning: judge 'r': prompt does not use `{{rubric}}`; the model will score criteria it was "
                         "never shown",
                     }));
}

TEST(JudgeValidation, CaseListsAndJudgeResultsAreMatchedExactly) {
    const ResolvedJudge listed{.cases = std::vector<std::string>{"c1"}};
    EXPECT_TRUE(judge_applies_to_case(listed, "c1"));
    EXPECT_FALSE(judge_applies_to_case(listed, "C1"));
    // A list that is present but empty matches no case, whereas an absent list, as in the next
    // check, matches any case.
    EXPECT_FALSE(judge_applies_to_case(ResolvedJudge{.cases = std::vector<std::string>{}}, "c1"));
    EXPECT_TRUE(judge_applies_to_case(ResolvedJudge{}, "c1"));

    // Only the entry with the "judge:" prefix is dropped. The bare name "judge" stays, so the
    // filter must not test for "judge" alone.
    const std::vector<artifacts::CheckResult> results = {
        {.check_name = "skill_invoked"}, {.check_name = "judge:q"}, {.check_name = "judge"}};
    const std::vector<artifacts::CheckResult> kept = skip_judge_check_results(results);
    ASSERT_EQ(kept.size(), 2U);
    EXPECT_EQ(kept[1].check_name, "judge");
}

}  // namespace
}  // namespace plumewise::agents::evals::judge
