/*
 * Tests plan_suite_run, which turns command options and a skill project into a plan for either a
 * run or a validation. The fixture writes a small project to a scratch folder and hides installed
 * agents by pointing PATH at an empty one. The outcome helper reduces a call to one string, either
 * "planned" or the failure text, and can hand back the plan and the warnings. Comparing the two
 * purposes on similar inputs shows which options and steps belong to a run alone.
 */
#include "plumewise/agents/evals/run/suite_plan.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/agents/evals/settings/runtime_selection.hpp"
#include "plumewise/agents/evals/suite/cases_csv.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/testing/scoped_env.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::evals::run {
namespace {

using Purpose = SuitePlanInput::Purpose;
using Names = std::vector<std::string>;

class SuitePlanTest : public ::testing::Test {
protected:
    /// A skill project "deploy" with a SKILL.md and three cases, two of them tagged "t".
    void project(const std::string& eval_lines = "") const {
        // eval_lines goes at the very end, so extra settings land in the [tool.plumewise.eval]
        // table. Of the three cases, c3 has no tag.
        project_.write("skill-project.toml", "[metadata]\nid = \"deploy\"\n\n[tool.plumewise.eval]\nprompts = "
                                             "\"prompts.csv\"\n" + eval_lines);
        project_.write("prompts.csv", "id,prompt,should_trigger,tags\nc1,a,true,t\nc2,b,true,t\nc3,c,true,\n");
        project_.write("SKILL.md", "---\nname: deploy\ndescription: d\n---\n");
    }

    SuitePlanInput input(Purpose purpose, Names agents) const {
        return {.purpose = purpose, .start = project_.path(), .agents = std::move(agents)};
    }

    /// The plan and the warnings it gave, or the text of the first failure.
    std::string outcome(const SuitePlanInput& input, SuitePlan* plan = nullptr, Names* warnings = nullptr) const {
        // Handlers are tried in order, so a ServiceError gives its detail text and the general
        // handler takes other standard exceptions. The plan is handed over just on success;
        // warnings given before a failure are still collected.
        try {
            SuitePlan made = plan_suite_run(input, [&](std::string_view line) {
                if (warnings) warnings->emplace_back(line);
            });
            if (plan) *plan = std::move(made);
            return "planned";
        } catch (const core::ServiceError& error) {
            return error.detail();
        } catch (const std::exception& error) {
            return error.what();
        }
    }

    plumewise::testing::ScratchDir project_;
    // Only the built-in agent is runnable, whatever this machine has installed.
    plumewise::testing::ScratchDir empty_path_;
    // Has to be declared after empty_path_, whose path it uses. Members are destroyed in reverse
    // order, so this one also goes before the folder it points to.
    plumewise::testing::ScopedEnv path_{"PATH", empty_path_.path().string()};
};

TEST_F(SuitePlanTest, EachPurposeTakesItsStepsInItsOwnOrder) {
    struct Row {
        const char* what;
        bool with_project;
        SuitePlanInput input;
        std::string outcome;
    };
    const std::string no_project = "EVAL_CONFIG_MISSING: No skill-project.toml found. Run 'plumewise project init' first.";
    const std::string conflicting = "RUNTIME_CONFLICTING_FLAGS: --agent and --all are mutually exclusive; use one or the other";
    // Naming an agent and asking for all of them is a conflict. The same input is used for both
    // purposes to show which error comes first.
    SuitePlanInput both_flags = input(Purpose::Run, {"tarnex"});
    both_flags.all = true;
    SuitePlanInput validate_both_flags = both_flags;
    validate_both_flags.purpose = Purpose::Validate;
    SuitePlanInput unmatched_tag = input(Purpose::Run, {"tarnex"});
    // The case filter leaves c3, which lacks the tag, so the tag filter then finds nothing,
    // although c1 and c2 have it.
    unmatched_tag.case_id = "c3";
    unmatched_tag.tag = "t";
    SuitePlanInput run_only_options = unmatched_tag;
    run_only_options.purpose = Purpose::Validate;
    // Together with the case and tag that match nothing, zero trials gives a validation three run
    // options it has to ignore.
    run_only_options.trials = 0;
    // The rows without a project come first, and they must: once project() has written its files,
    // they stay in the fixture's folder for every later row.
    const std::vector<Row> rows = {
        {"a run selects before it looks for the project", false, both_flags, conflicting},
        {"a validation looks for the project first", false, validate_both_flags, no_project},
        {"a run needs a selection", true, input(Purpose::Run, {}), "RUNTIME_NO_SELECTION: No runtime selected. Use "
                                                                   "--agent <id> or --all to specify a target runtime."},
        {"a validation does not", true, input(Purpose::Validate, {}), "planned"},
        {"the tag filters what the case left", true, unmatched_tag, "No cases found with tag 't'"},
        {"a validation ignores the run's own options", true, run_only_options, "planned"},
    };
    for (const Row& row : rows) {
        if (row.with_project) project();
        EXPECT_EQ(outcome(row.input), row.outcome) << row.what;
    }
}

TEST_F(SuitePlanTest, ARunKeepsTheRuntimesThatCanScoreWhereAValidationReportsThemAll) {
    // This setting lets the validation below continue with a warning although gemini is not on the
    // PATH.
    project("fail_on_missing_agent = false\n");
    SuitePlanInput run = input(Purpose::Run, {"gemini", "tarnex"});
    // The tag keeps c1 and c2 and drops c3, hence the two cases expected in the request.
    run.tag = "t";
    run.trials = 50;
    run.threshold = 0.5;
    run.model = "m";
    run.output_dir = "out";
    run.ci = true;

    SuitePlan plan;
    Names warnings;
    ASSERT_EQ(outcome(run, &plan, &warnings), "planned");
    const SuiteRunRequest& request = plan.request;
    // gemini cannot score the implicit skill check, so it moves from the request to
    // plan.unscorable and the run goes on with the other runtime.
    EXPECT_EQ(request.runtimes, Names{"tarnex"});
    ASSERT_EQ(request.cases.size(), 2U);
    EXPECT_EQ(request.cases[1].id, "c2");
    EXPECT_EQ(request.trials, 50U);
    EXPECT_EQ(request.threshold, 0.5);
    ASSERT_TRUE(request.skill_under_test);
    EXPECT_EQ(request.skill_under_test->name, "deploy");
    EXPECT_EQ(request.model, "m");
    EXPECT_EQ(request.output_dir, "out");
    EXPECT_TRUE(request.ci);
    ASSERT_EQ(plan.unscorable.size(), 1U);
    EXPECT_EQ(plan.unscorable[0].runtime, "gemini");
    // 1 runtime x 2 cases x 50 trials is past the 99 runs that pass without a word.
    EXPECT_EQ(warnings, (Names{"warning: 1 runtime(s) excluded \u2014 they cannot score this suite:\n" +
                                   format_unobservable_by_agent(plan.unscorable) + "\nScoring 1 runtime(s): tarnex.",
                               "warning: EVAL_COST_WARNING: running 2 case(s) \u00d7 50 trial(s) \u00d7 1 agent(s) = "
                               "100 total trial runs"}));
    // The rest of the input is unchanged, so the missing warning is due to JSON mode. The warnings
    // are cleared first because outcome appends to the list.
    run.json = true;
    warnings.clear();
    ASSERT_EQ(outcome(run, &plan, &warnings), "planned");
    EXPECT_EQ(warnings.size(), 1U) << "the cost warning is text mode's alone";

    // The copy still carries the tag, yet all three cases are expected in the plan, because a
    // validation does not apply the run's filters.
    SuitePlanInput validation = run;
    validation.purpose = Purpose::Validate;
    warnings.clear();
    ASSERT_EQ(outcome(validation, &plan, &warnings), "planned");
    // A validation has nothing to execute, so the request names no runtimes. Both agents are
    // reported in plan.agents instead, in the order they were given, with their availability.
    EXPECT_TRUE(plan.request.runtimes.empty());
    EXPECT_EQ(plan.request.cases.size(), 3U);
    ASSERT_EQ(plan.agents.size(), 2U);
    EXPECT_EQ(plan.agents[0].runtime, "gemini");
    EXPECT_FALSE(plan.agents[0].available);
    EXPECT_TRUE(plan.agents[1].available);
    // Unscorable runtimes are still recorded in the plan, but a validation gives no exclusion
    // warning for them; the one warning is about the missing agent.
    ASSERT_EQ(plan.unscorable.size(), 1U);
    EXPECT_EQ(warnings, Names{"warning: agent 'gemini' is not available (fail_on_missing_agent=false, continuing)"});
}

}  // namespace
}  // namespace plumewise::agents::evals::run
