/*
 * Builds small traces as encoded text and runs checks against them, comparing the pass flag, the
 * message, the check name and the not-observable mark. In the large table one check meets one
 * trace at a time, and the agent name, document path and working folder held in the context decide
 * what counts as a use of the skill. The remaining tests cover backends whose tool use cannot be
 * seen, file checks in a real scratch folder, the folding of results into a gate score, and a
 * scorer that is given no agent context. The trace strings near the top are constants shared
 * between the tests.
 */
#include "plumewise/agents/evals/evaluation/check_evaluation.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plumewise/agents/evals/trace/trace_codec.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::evals::evaluation {
namespace {

namespace fs = std::filesystem;
using checks::CommandContains;
using checks::FileExists;
using checks::MaxToolCalls;
using checks::SkillInvoked;
using checks::TriggerExpectation;
using Json = nlohmann::json;
using trace::TraceEvent;

// Numbers the events from zero by their place in the list: the size is read before the push, so
// the first event gets 0 and the second 1. The row that searches across two lines depends on this,
// because its pattern holds the start of the record numbered 1.
std::string trace_of(const std::vector<trace::TracePayload>& payloads) {
    std::vector<TraceEvent> events;
    for (const trace::TracePayload& payload : payloads) events.push_back({events.size(), payload});
    return trace::trace_text(events);
}

// The call id is the same for each call built here. The limit 3 row therefore also shows that
// calls sharing an id are counted one by one.
trace::ToolUse tool(std::string name, Json input) { return {.call_id = "c", .tool_name = std::move(name), .input = std::move(input)}; }

// Holds one message, one Skill call and one raw_json record. Only the last two count as tool
// calls, so its count is 2: a limit of 2 passes and a limit of 1 fails.
const std::string kSkillCall = trace_of({trace::Message{.text = "run deploy", .role = "assistant"},
                                         tool("Skill", {{"skill", "deploy"}}), trace::RawJson{Json{{"x", 1}}}});
const std::string kReadSkill = trace_of({tool("read_skill", {{"skill_name", "deploy"}})});
// Has no Skill call. It can match only through the path, which contains the folder
// /w/.claude/skills/deploy followed by the document's name.
const std::string kPathRead = trace_of({tool("Read", {{"file_path", "/w/.claude/skills/deploy/SKILL.md"}})});
const std::string kWindowsPathRead = trace_of({tool("Read", {{"file_path", "C:\\w\\skills\\deploy"}})});

struct EvaluationCase {
    const char* name;
    CheckDefinition check;
    std::string trace;
    ObservabilityContext context;
    bool passed;
    // An empty optional is itself an expectation: the result must then carry no message. It does
    // not mean that the message goes unchecked.
    std::optional<std::string> message;
};

TEST(EvaluateChecks, DecidesEachKindOnTheTraceText) {
    const ObservabilityContext claude = ObservabilityContext::for_agent("claude", std::nullopt);
    // The same agent as above but with a document path, so a read of a file below that folder
    // counts as a use of the skill and the path becomes the label in messages.
    const ObservabilityContext isolated = ObservabilityContext::for_agent("claude", "/w/.claude/skills/deploy");
    const ObservabilityContext codex = ObservabilityContext::for_agent("codex", std::nullopt);
    const ObservabilityContext windows = ObservabilityContext::for_agent("codex", "C:\\w\\skills\\deploy");
    const ObservabilityContext tarnex = ObservabilityContext::for_agent("tarnex", "/w/.tarnex/skills/deploy");
    // The working folder is set by hand because for_agent takes only the agent and the document.
    // The context without it is kept for the row where a relative path cannot be resolved. With
    // "/w", the input "./.tarnex//skills/x/../deploy/" becomes /w/.tarnex/skills/deploy and
    // matches, while "cat .tarnex/skills/deploy/SKILL.md" does not, as the string as a whole is
    // not a path to the skill.
    ObservabilityContext in_w = tarnex;
    in_w.work_dir = "/w";
    const auto read = [](Json input) { return trace_of({tool("read_file", std::move(input))}); };
    // A line that is no record is still searched, but never counted or walked.
    const std::string with_garbage = kSkillCall + "\nnot json Skill {\"tool_use\"}";
    // In skill messages the label is the skill named by the check, otherwise its path or the
    // context's document, and "any skill" when there is none of these. An empty path still counts
    // as given, which is why its label is ''. An empty pattern is found even in an empty trace,
    // whereas an empty path matches nothing. For the limit 3 row the count is a, b, one raw_json
    // and c, which makes 4; the raw line adds nothing.
    const std::vector<EvaluationCase> cases = {
        {"no trigger expected, any Skill call", {SkillInvoked{.expected = false}}, kSkillCall, claude, false,
         "Skill invocation 'any skill' found but was not expected"},
        {"isolated, labelled by the document", {SkillInvoked{.expected = false}}, kPathRead, isolated, false,
         "Skill invocation '/w/.claude/skills/deploy' found but was not expected"},
        {"named skill by its Skill call", {SkillInvoked{.skill = "deploy"}}, kSkillCall, claude, true, std::nullopt},
        {"another skill's Skill call", {SkillInvoked{.skill = "other"}}, kSkillCall, claude, false,
         "Skill invocation 'other' not found"},
        // The built-in agent's read_skill is its Skill call, naming the skill by `skill_name`.
        {"read_skill of the skill under test", {SkillInvoked{.expected = true}}, kReadSkill, tarnex, true, std::nullopt},
        {"read_skill where none is expected", {SkillInvoked{.expected = false}}, kReadSkill, tarnex, false,
         "Skill invocation '/w/.tarnex/skills/deploy' found but was not expected"},
        {"named skill by read_skill", {SkillInvoked{.skill = "deploy"}}, kReadSkill, tarnex, true, std::nullopt},
        {"another skill's read_skill", {SkillInvoked{.skill = "other"}}, kReadSkill, tarnex, false,
         "Skill invocation 'other' not found"},
        {"skill_name names nothing on a Skill call", {SkillInvoked{.skill = "deploy"}},
         trace_of({tool("Skill", {{"skill_name", "deploy"}})}), claude, false, "Skill invocation 'deploy' not found"},
        {"named skill without Skill calls: no path, no match", {SkillInvoked{.skill = "deploy"}}, kPathRead, codex, false,
         "Skill invocation 'deploy' not found"},
        {"named skill without Skill calls: the path matches", {SkillInvoked{.skill = "deploy", .path = "skills/deploy"}},
         kPathRead, codex, true, std::nullopt},
        // The input is searched in its encoded form, where each backslash is written twice.
        {"a raw backslash path misses the encoded input", {SkillInvoked{}}, kWindowsPathRead, windows, false,
         "Skill invocation 'C:\\w\\skills\\deploy' not found"},
        {"an escaped backslash path matches", {SkillInvoked{.path = "w\\\\skills"}}, kWindowsPathRead, codex, true,
         std::nullopt},
        {"an empty path matches nothing", {SkillInvoked{.path = ""}}, kPathRead, codex, false,
         "Skill invocation '' not found"},
        {"empty pattern, expected", {TriggerExpectation{.pattern = "", .expected = true}}, "", claude, true, std::nullopt},
        {"empty pattern, not expected", {TriggerExpectation{.pattern = "", .expected = false}}, "", claude, false,
         "Pattern '' found but was not expected"},
        {"pattern missing", {TriggerExpectation{.pattern = "deploy now", .expected = true}}, kSkillCall, claude, false,
         "Pattern 'deploy now' not found but was expected"},
        {"empty pattern in command_contains", {CommandContains{.pattern = ""}}, "", claude, true, std::nullopt},
        {"command missing", {CommandContains{.pattern = "rm -rf"}}, kSkillCall, claude, false,
         "Pattern 'rm -rf' not found in trace"},
        {"undecodable lines are searched", {CommandContains{.pattern = "not json"}}, with_garbage, claude, true,
         std::nullopt},
        {"limit 0 without tool calls", {MaxToolCalls{.limit = 0}}, trace_of({trace::Message{.text = "hi"}}), claude,
         true, std::nullopt},
        {"limit 0 with one raw_json", {MaxToolCalls{.limit = 0}}, trace_of({trace::RawJson{Json(1)}}), claude, false,
         "Command count 1 exceeds limit 0"},
        {"limit counts tool_use and raw_json only", {MaxToolCalls{.limit = 3}},
         trace_of({tool("a", {}), tool("b", {}), trace::RawJson{}, tool("c", {}), trace::RawLine{"x"}}), claude, false,
         "Command count 4 exceeds limit 3"},
        {"undecodable lines are not counted", {MaxToolCalls{.limit = 2}}, with_garbage, claude, true, std::nullopt},
        // A relative path in the input is joined to the working folder and normalised.
        {"a relative path to the skill's document", {SkillInvoked{}}, read({{"path", ".tarnex/skills/deploy/SKILL.md"}}),
         in_w, true, std::nullopt},
        {"a relative path, normalised, to the skill's folder", {SkillInvoked{}},
         read({{"path", "./.tarnex//skills/x/../deploy/"}}), in_w, true, std::nullopt},
        {"a relative path nested in the input", {SkillInvoked{}},
         read({{"files", {{{"name", "a"}, {"path", "src/../.tarnex/skills/deploy/refs/a.md"}}}}}), in_w, true, std::nullopt},
        {"a relative path to a sibling folder with the same start", {SkillInvoked{}},
         read({{"path", ".tarnex/skills/deployment/SKILL.md"}}), in_w, false,
         "Skill invocation '/w/.tarnex/skills/deploy' not found"},
        {"a relative path inside a command line", {SkillInvoked{}}, read({{"command", "cat .tarnex/skills/deploy/SKILL.md"}}),
         in_w, false, "Skill invocation '/w/.tarnex/skills/deploy' not found"},
        {"a relative path without a known working folder", {SkillInvoked{}}, read({{"path", ".tarnex/skills/deploy"}}),
         tarnex, false, "Skill invocation '/w/.tarnex/skills/deploy' not found"},
        {"a check's relative path, joined too", {SkillInvoked{.path = ".tarnex/skills/deploy"}},
         read({{"path", "./.tarnex/skills/deploy/SKILL.md"}}), in_w, true, std::nullopt},
        // The searchable text is searched across its lines too.
        {"a pattern across two lines", {CommandContains{.pattern = "\"}}\n{\"seq\":1"}}, kSkillCall, claude, true,
         std::nullopt},
    };
    for (const EvaluationCase& c : cases) {
        // The pointer and the length 1 form a view of the single check inside the table row,
        // without a copy. The folder argument can be a missing one because no row holds a
        // FileExists check; relative paths in tool input are joined to the context's work_dir
        // instead, as the "/w" rows show by passing here.
        const std::vector<CheckResult> results = evaluate_checks({&c.check, 1}, c.trace, "/nonexistent", c.context);
        // Must stop the test on a wrong size, since the lines below index element 0.
        ASSERT_EQ(results.size(), 1U) << c.name;
        EXPECT_EQ(results[0].passed, c.passed) << c.name;
        EXPECT_EQ(results[0].message, c.message) << c.name;
        EXPECT_EQ(results[0].check_name, kind_name(c.check)) << c.name;
        // A failure in this table has to be a real verdict. A check that could not be observed
        // would also have passed set to false, so the mark is tested separately.
        EXPECT_FALSE(results[0].not_observable) << c.name;
        EXPECT_FALSE(results[0].score) << c.name;
    }
}

TEST(EvaluateChecks, BackendsWithoutToolUseCannotObserveSkillsOrCountsAndTheVerdictIgnoresThem) {
    // The first two checks depend on tool calls and the third only on the text. The trace does
    // contain "deploy", so the third is the one check that these backends can decide.
    const std::vector<CheckDefinition> checks = {{SkillInvoked{}}, {MaxToolCalls{.limit = 0}},
                                                 {CommandContains{.pattern = "deploy"}}};
    for (const char* agent : {"gemini", "opencode", "cursor"}) {
        const std::vector<CheckResult> results =
            evaluate_checks(checks, kSkillCall, "/", ObservabilityContext::for_agent(agent, std::nullopt));
        ASSERT_EQ(results.size(), 3U);
        const std::string backend = "backend '" + std::string(agent) + "' decodes no tool-use frames, so ";
        // The message is the reason with "not observable: " in front, while the not_observable
        // field compared below holds the bare reason.
        EXPECT_EQ(results[0].message, "not observable: " + backend + "skill invocation cannot be observed");
        EXPECT_EQ(results[1].not_observable,
                  artifacts::NotObservable{backend + "the tool count is always zero and the limit cannot be exceeded"});
        for (int i : {0, 1}) EXPECT_FALSE(results[i].passed) << agent;
        EXPECT_TRUE(results[2].passed);
        // Both unobservable checks are required and have passed set to false, yet they do not fail
        // the trial. Code that reads passed alone would come to the opposite verdict.
        EXPECT_TRUE(all_required_checks_pass(results)) << agent;
        // The soft score keeps unobservable checks in its divisor: one pass out of three required
        // checks gives 1/3. The hard score follows the verdict above and stays at 1.0.
        EXPECT_DOUBLE_EQ(trial_gate_score(results, GateMetric::soft()), 1.0 / 3.0) << agent;
        EXPECT_DOUBLE_EQ(trial_gate_score(results, GateMetric::hard()), 1.0) << agent;
    }
}

TEST(EvaluateChecks, FileExistsFollowsLinksFromTheWorkingFolder) {
    const testing::ScratchDir dir;
    dir.write("made.txt", "x");
    fs::create_directory(dir.path() / "folder");
    // A relative link target is resolved from the folder that holds the link, so both links point
    // inside the scratch folder whatever the current directory is.
    fs::create_symlink("made.txt", dir.path() / "link");
    // The link itself is present but its target is not. The expected result is false, because
    // existence is judged on the target.
    fs::create_symlink("gone.txt", dir.path() / "dangling");
    // Shows that an absolute path is taken as it stands. The last row, "made.txt/x", goes through
    // a regular file as if it were a folder; that has to count as missing and not raise an error.
    const fs::path absolute = dir.path() / "made.txt";
    const std::vector<std::pair<fs::path, bool>> cases = {
        {"made.txt", true}, {"link", true},    {"folder", true},   {"dangling", false},
        {"gone.txt", false}, {absolute, true}, {"made.txt/x", false}};
    for (const auto& [path, exists] : cases) {
        const CheckDefinition check{FileExists{.path = path}};
        // The result is copied out by value, since the vector returned by the call is gone at the
        // end of this statement.
        const CheckResult result = evaluate_checks({&check, 1}, "", dir.path(), ObservabilityContext::neutral()).at(0);
        EXPECT_EQ(result.passed, exists) << path;
        // The message repeats the path as the check wrote it, not the path joined to the working
        // folder.
        if (!exists) EXPECT_EQ(result.message, "File '" + path.string() + "' does not exist");
    }
}

TEST(GateScore, FoldsRequiredResultsByMetric) {
    const CheckResult pass{.check_name = "a", .passed = true};
    const CheckResult fail{.check_name = "b", .passed = false};
    // Required is true unless set otherwise, so this is the only result of the three that the gate
    // leaves out. The list below then scores one pass out of two required results, a soft score of
    // 0.5; counting the advisory one would give 1/3.
    const CheckResult advisory_fail{.check_name = "c", .passed = false, .required = false};
    const std::vector<CheckResult> half = {pass, fail, advisory_fail};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Score {
        GateMetric metric;
        double expected;
    };
    // The mixed values fit weight * hard + (1 - weight) * soft, here with hard 0 and soft 0.5: a
    // weight of 0.5 gives 0.25. Weights of 2.5 and infinity act as 1 and give 0.0, while NaN and
    // minus infinity act as 0 and give 0.5.
    for (const auto& [metric, expected] : std::vector<Score>{{GateMetric::hard(), 0.0},
                                                             {GateMetric::soft(), 0.5},
                                                             {GateMetric::mixed(0.5), 0.25},
                                                             {GateMetric::mixed(2.5), 0.0},
                                                             {GateMetric::mixed(inf), 0.0},
                                                             {GateMetric::mixed(nan), 0.5},
                                                             {GateMetric::mixed(-inf), 0.5}}) {
        EXPECT_DOUBLE_EQ(trial_gate_score(half, metric), expected) << metric.hard_weight();
        // With no required result there is nothing to fail, so the score is 1.0 under each metric,
        // just as for an empty list.
        const std::vector<CheckResult> none_required = {advisory_fail};
        EXPECT_DOUBLE_EQ(trial_gate_score(none_required, metric), 1.0);
        EXPECT_DOUBLE_EQ(trial_gate_score({}, metric), 1.0);
    }
    EXPECT_FALSE(all_required_checks_pass(half));
    EXPECT_TRUE(all_required_checks_pass({}));

    // The soft scores of the three trials are 1.0, 0.0 and 0.5, and their mean is 0.5.
    const std::vector<std::vector<CheckResult>> trials = {{pass}, {fail}, {pass, fail}};
    EXPECT_DOUBLE_EQ(mean_trial_score(trials, GateMetric::soft()), 0.5);
    // No trials at all scores 0.0, unlike a trial without checks, which scores 1.0.
    EXPECT_DOUBLE_EQ(mean_trial_score({}, GateMetric::soft()), 0.0);
}

TEST(CheckScorer, NeverReportsACheckUnobservable) {
    // The first and third checks are opposites, so on a trace with a Skill call one must pass and
    // the other fail.
    const CheckScorer scorer({{SkillInvoked{}}, {MaxToolCalls{.limit = 1}}, {SkillInvoked{.expected = false}}});
    const std::vector<CheckResult> results = scorer.score(kSkillCall, "/");
    ASSERT_EQ(results.size(), 3U);
    for (const CheckResult& result : results) EXPECT_FALSE(result.not_observable);
    EXPECT_TRUE(results[0].passed);
    EXPECT_EQ(results[1].message, "Command count 2 exceeds limit 1");
    EXPECT_FALSE(results[2].passed);
    EXPECT_FALSE(scorer.score(kPathRead, "/").at(0).passed) << "judged on Skill calls alone";
}

}  // namespace
}  // namespace plumewise::agents::evals::evaluation
