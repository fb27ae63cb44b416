/*
 * Tests the analysis that decides, before a suite runs, whether each runtime can produce the
 * evidence its required checks need. analyze_check_observability splits runtimes into scorable and
 * unscorable, with formatted reason lines for the latter, and require_scorable_runtimes turns a
 * result with nothing scorable into an error. Contradictions between a case's should_trigger and
 * the skill checks are refused first. The messages are compared in full, so changes to wording,
 * indentation or truncation show up here.
 */
#include "plumewise/agents/evals/run/check_observability.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace plumewise::agents::evals::run {
namespace {

using checks::CheckDefinition;
using checks::MaxToolCalls;
using checks::SkillInvoked;
using suite::EvalCase;
using Names = std::vector<std::string>;

std::vector<EvalCase> cases_named(const Names& ids, bool should_trigger = true) {
    std::vector<EvalCase> cases;
    for (const std::string& id : ids) cases.push_back({.id = id, .prompt = "p", .should_trigger = should_trigger});
    return cases;
}

// Returns the text of a configuration error, or "no error" when the action completes. Other
// exception types pass through and fail the test.
template <class Action>
std::string error_of(Action action) {
    try {
        action();
    } catch (const settings::EvalConfigError& error) {
        return error.what();
    }
    return "no error";
}

// Holds for a suite of exactly the cases a and b, and has no indentation, so the expectations that
// use it add their own two spaces.
const std::string kGeminiSkill =
    "check 'skill_invoked' on 2 cases (a, b): backend 'gemini' decodes no tool-use frames, so skill invocation cannot "
    "be observed";
// The closing advice of the unobservable error, the same whether one runtime or several were
// selected.
const std::string kLastLine =
    "Run the suite on a backend whose decoder emits the frames these checks read, or mark them `required = false` "
    "to record them as unobserved instead of scoring them.";

TEST(CheckObservability, SortsRuntimesIntoScorableAndUnscorable) {
    const std::vector<EvalCase> two = cases_named({"a", "b"});
    // An empty list is not an empty demand: without an explicit skill check, an implicit
    // skill_invoked check applies to the cases.
    const std::vector<CheckDefinition> implicit_only;
    const std::vector<CheckDefinition> named = {{SkillInvoked{.skill = "s"}}};
    const std::vector<CheckDefinition> pathed = {{SkillInvoked{.path = "skills/s"}}};
    // An advisory skill check keeps the implicit one away, so only the count decides.
    const std::vector<CheckDefinition> advisory_count = {{SkillInvoked{.required = false}},
                                                         {MaxToolCalls{.limit = 3, .required = false}}};
    const std::vector<CheckDefinition> required_count = {{SkillInvoked{.required = false}}, {MaxToolCalls{.limit = 3}}};
    struct Row {
        const char* what;
        std::string runtime;
        const std::vector<CheckDefinition>* checks;
        // Whether the run stages the skill for the agent. For codex this alone turns an unscorable
        // suite into a scorable one.
        bool stages_skill;
        bool scorable;
    };
    // With codex the implicit check is scorable once the skill is staged, or when the checks give
    // a skill name or a path. The tool count matters just when it is required: cursor passes with
    // the advisory count and fails with the required one. An unknown runtime is taken to be
    // capable, so it is not shut out.
    const std::vector<Row> rows = {
        {"claude has a Skill tool", "claude", &implicit_only, false, true},
        {"gemini sees no tool use", "gemini", &implicit_only, true, false},
        {"codex without staging or names", "codex", &implicit_only, false, false},
        {"codex with the skill staged", "codex", &implicit_only, true, true},
        {"codex with named checks", "codex", &named, false, true},
        {"codex with path checks", "codex", &pathed, false, true},
        {"an unknown key gets both flags", "newagent", &implicit_only, false, true},
        {"an advisory count on cursor", "cursor", &advisory_count, false, true},
        {"a required count on cursor", "cursor", &required_count, false, false},
        {"a required count on opencode", "opencode", &required_count, false, false},
        {"a required count on claude", "claude", &required_count, false, true},
    };
    for (const Row& row : rows) {
        const Names runtimes = {row.runtime};
        // One runtime is analysed at a time, so it must land on exactly one side, and both sizes
        // are checked.
        const ObservabilityVerdict verdict = analyze_check_observability(runtimes, two, *row.checks, row.stages_skill);
        EXPECT_EQ(verdict.scorable.size(), row.scorable ? 1U : 0U) << row.what;
        EXPECT_EQ(verdict.unscorable.size(), row.scorable ? 0U : 1U) << row.what;
    }

    // Without an explicit skill check the implicit one is required, and cursor cannot observe it.
    const Names cursor = {"cursor"};
    const std::vector<CheckDefinition> count_only = {{MaxToolCalls{.limit = 3, .required = false}}};
    const ObservabilityVerdict implicit = analyze_check_observability(cursor, two, count_only, false);
    ASSERT_EQ(implicit.unscorable.size(), 1U);
    // The advisory count adds no group of its own, so the single group is the implicit skill
    // check.
    EXPECT_EQ(implicit.unscorable[0].group_count, 1U);
    EXPECT_TRUE(implicit.unscorable[0].lines[0].starts_with("  check 'skill_invoked'"));
}

TEST(CheckObservability, GroupsCasesByCheckAndReasonAndNamesThemShortly) {
    // The limit applies to case a alone, while the implicit skill check covers all five cases.
    // Gemini therefore gets two groups, one per check and reason. At most three case names are
    // listed, so five become "a, b, c, +2 more"; a single case is named in quotes without a count.
    const std::vector<CheckDefinition> checks = {{MaxToolCalls{.limit = 1, .cases = Names{"a"}}}};
    const Names runtimes = {"claude", "gemini"};
    const ObservabilityVerdict verdict =
        analyze_check_observability(runtimes, cases_named({"a", "b", "c", "d", "e"}), checks, false);
    EXPECT_EQ(verdict.scorable, Names{"claude"});
    ASSERT_EQ(verdict.unscorable.size(), 1U);
    EXPECT_EQ(verdict.unscorable[0],
              (UnscorableRuntime{.runtime = "gemini",
                                 .lines = {"  check 'max_tool_calls' on case 'a': backend 'gemini' decodes no tool-use "
                                           "frames, so the tool count is always zero and the limit cannot be exceeded",
                                           "  check 'skill_invoked' on 5 cases (a, b, c, +2 more): backend 'gemini' "
                                           "decodes no tool-use frames, so skill invocation cannot be observed"},
                                 .group_count = 2}));

    const Names gemini = {"gemini"};
    // Three cases is the boundary: all of them are named and no "more" is added.
    const ObservabilityVerdict three = analyze_check_observability(gemini, cases_named({"x", "y", "z"}), {}, false);
    EXPECT_TRUE(three.unscorable[0].lines[0].starts_with("  check 'skill_invoked' on 3 cases (x, y, z): "));
}

TEST(CheckObservability, RefusesAContradictedTriggerBeforeLookingAtAnyRuntime) {
    std::vector<EvalCase> cases = cases_named({"c0"});
    // c0 expects the skill to trigger and c1 does not, so a check that expects invocation on every
    // case contradicts c1 alone.
    cases.push_back({.id = "c1", .prompt = "p", .should_trigger = false});
    const Names runtimes = {"claude"};
    const std::string refused =
        "EVAL_CHECKS_INVALID: case 'c1' sets should_trigger=false but a skill_invoked check on "
        "it expects true";
    // Claude could score this suite, so the error can come just from the trigger validation. The
    // analysis and the direct call must refuse with the same text.
    EXPECT_EQ(error_of([&] { analyze_check_observability(runtimes, cases, {{SkillInvoked{}}}, false); }), refused);
    EXPECT_EQ(error_of([&] { validate_trigger_expectations(cases, std::vector<CheckDefinition>{{SkillInvoked{}}}); }),
              refused);
    EXPECT_EQ(error_of([&] {
                  // Limiting the check to c0 takes c1 out of its reach, and the contradiction
                  // disappears.
                  validate_trigger_expectations(
                      cases, std::vector<CheckDefinition>{{SkillInvoked{.expected = true, .cases = Names{"c0"}}}});
              }),
              "no error");
    // The implicit check follows should_trigger, so a file without skill checks never contradicts.
    EXPECT_EQ(error_of([&] { validate_trigger_expectations(cases, {}); }), "no error");
}

TEST(CheckObservability, TheUnobservableMessageHasOneHeadPerCountAndCapsItsBlock) {
    const Names gemini = {"gemini"};
    const ObservabilityVerdict verdict = analyze_check_observability(gemini, cases_named({"a", "b"}), {}, false);
    // With a single runtime the head names the agent and counts its groups, here 1. The reason
    // lines follow directly, without a heading per agent.
    EXPECT_EQ(error_of([&] { require_scorable_runtimes(gemini, cases_named({"a", "b"}), {}, false); }),
              "EVAL_CHECKS_UNOBSERVABLE: agent 'gemini' cannot produce the evidence 1 required "
              "check(s) need, so this suite has no score on this backend:\n  " +
                  kGeminiSkill + "\n" + kLastLine);
    EXPECT_EQ(verdict.unscorable[0].lines, Names{"  " + kGeminiSkill});

    // Builds seven numbered reason lines with the two-space indentation that the analysis gives
    // its own lines.
    const auto lines_of = [](const std::string& prefix) {
        Names lines;
        for (int i = 1; i <= 7; ++i) lines.push_back("  " + prefix + std::to_string(i));
        return lines;
    };
    const std::vector<UnscorableRuntime> two = {{"gemini", lines_of("g"), 7}, {"cursor", lines_of("c"), 7}};
    // Two headings and 14 reasons make 16 lines, and the block stops after ten: gemini's heading
    // and seven reasons, then cursor's heading and c1. The other six are counted in the last line.
    // Under a heading, the reasons are indented by two more spaces.
    EXPECT_EQ(format_unobservable_by_agent(two),
              "  agent 'gemini':\n    g1\n    g2\n    g3\n    g4\n    g5\n    g6\n    g7\n  agent 'cursor':\n    c1\n"
              "  ... and 6 more");
    // With several runtimes the head gives their number instead of a name and embeds the same
    // capped block.
    EXPECT_EQ(std::string(checks_unobservable_error(two).what()),
              "EVAL_CHECKS_UNOBSERVABLE: none of the 2 selected runtime(s) can score this "
              "suite:\n" +
                  format_unobservable_by_agent(two) + "\n" + kLastLine);
    // A lone runtime gets no heading, and its lines keep their indentation.
    const std::vector<UnscorableRuntime> one = {{"gemini", {"  x"}, 1}};
    EXPECT_EQ(format_unobservable_by_agent(one), "  x");

    const Names mixed = {"gemini", "claude"};
    // One scorable runtime is enough to avoid the error; gemini is then simply absent from the
    // scorable list.
    EXPECT_EQ(require_scorable_runtimes(mixed, cases_named({"a"}), {}, false).scorable, Names{"claude"});
}

}  // namespace
}  // namespace plumewise::agents::evals::run
