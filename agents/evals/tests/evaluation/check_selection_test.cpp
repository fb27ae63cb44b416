/*
 * Covers the decisions about a check that need no trace: whether it applies to a case, whether it
 * is required, and whether a given agent's trace could show its outcome at all. Selection filters
 * a list by case id and may append an implicit skill check. Observability is worked out from the
 * check together with a context made of the agent name and an optional document path, and yields
 * either nothing or a reason text.
 */
#include "plumewise/agents/evals/evaluation/check_selection.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace plumewise::agents::evals::evaluation {
namespace {

using checks::CommandContains;
using checks::FileExists;
using checks::MaxToolCalls;
using checks::SkillInvoked;
using checks::TriggerExpectation;
using Names = std::vector<std::string>;

// Reduces a list to its kind names in order, so that one comparison covers both which checks were
// kept and their sequence.
std::vector<std::string_view> kinds_of(const std::vector<CheckDefinition>& checks) {
    std::vector<std::string_view> names;
    for (const CheckDefinition& check : checks) names.push_back(kind_name(check));
    return names;
}

TEST(ChecksForCase, KeepsApplyingChecksInOrderAndAddsTheImplicitSkillCheckOnlyWithoutAnExplicitOne) {
    // The first check has no case list and applies everywhere, while the empty list on the third
    // applies nowhere. The last one lists "C1", which does not match "c1".
    const std::vector<CheckDefinition> checks = {
        {CommandContains{.pattern = "a"}},
        {SkillInvoked{.skill = "s", .cases = Names{"c1"}}},
        {FileExists{.path = "f", .cases = Names{}}},
        {MaxToolCalls{.limit = 2, .required = false, .cases = Names{"C1", "c2"}}},
    };
    // The explicit skill check applies to c1, so no implicit one is added and the false passed
    // here has no effect on the kinds returned.
    EXPECT_EQ(kinds_of(checks_for_case(checks, "c1", false)),
              (std::vector<std::string_view>{"command_contains", "skill_invoked"}));

    // The explicit skill check is listed for c1 only. For c2 it drops out, so an implicit one is
    // appended after the kept checks.
    const std::vector<CheckDefinition> c2 = checks_for_case(checks, "c2", true);
    EXPECT_EQ(kinds_of(c2), (std::vector<std::string_view>{"command_contains", "max_tool_calls", "skill_invoked"}));
    // The implicit check takes its expectation from the flag, is required, and is limited to the
    // case it was made for.
    EXPECT_EQ(c2.back(), (CheckDefinition{SkillInvoked{.expected = true, .required = true, .cases = Names{"c2"}}}));

    const std::vector<CheckDefinition> none = checks_for_case({}, "c3", false);
    ASSERT_EQ(none.size(), 1U);
    EXPECT_FALSE(std::get<SkillInvoked>(none[0].kind).expected);
}

TEST(ChecksForCase, CaseListsCompareByteForByteAndAnEmptyListAppliesToNoCase) {
    const CheckDefinition listed{TriggerExpectation{.pattern = "p", .cases = Names{"c1", "c 2"}}};
    const CheckDefinition empty{TriggerExpectation{.pattern = "p", .cases = Names{}}};
    // An absent case list and an empty one are opposites: this check applies to each id tried, the
    // one above to none.
    const CheckDefinition every{TriggerExpectation{.pattern = "p"}};
    for (const auto& [id, in_list] : std::vector<std::pair<std::string, bool>>{
             {"c1", true}, {"C1", false}, {"c1 ", false}, {"c 2", true}, {"", false}}) {
        EXPECT_EQ(applies_to_case(listed, id), in_list) << id;
        EXPECT_FALSE(applies_to_case(empty, id)) << id;
        EXPECT_TRUE(applies_to_case(every, id)) << id;
    }
    EXPECT_FALSE(is_required({FileExists{.path = "f", .required = false}}));
    EXPECT_TRUE(is_required({FileExists{.path = "f"}}));
}

TEST(Observability, FollowsTheAgentTable) {
    const CheckDefinition bare{SkillInvoked{}};
    const CheckDefinition named{SkillInvoked{.skill = "s"}};
    const CheckDefinition count{MaxToolCalls{.limit = 1}};
    const std::string no_frames = "decodes no tool-use frames";
    const std::string nothing_to_match = "has no `Skill` tool and no document path was given";
    struct Row {
        const char* agent;
        std::optional<std::string> document;
        std::string bare, named, count;  // a piece of the reason, or "" when observable
    };
    // A missing document matters only for the bare check: codex becomes observable once one is
    // given, and naming the skill has the same effect. For opencode the document changes nothing,
    // because without tool-use frames there is nothing to search.
    const std::vector<Row> rows = {
        {"claude", std::nullopt, "", "", ""},
        {"codex", std::nullopt, nothing_to_match, "", ""},
        {"codex", "<the skill staged for this run>", "", "", ""},
        {"pi", std::nullopt, nothing_to_match, "", ""},
        {"tarnex", std::nullopt, nothing_to_match, "", ""},
        {"gemini", std::nullopt, no_frames, no_frames, no_frames},
        {"opencode", "doc", no_frames, no_frames, no_frames},
        {"cursor", std::nullopt, no_frames, no_frames, no_frames},
        {"Claude", std::nullopt, "", "", ""},
        {"copilot", std::nullopt, "", "", ""},
    };
    for (const Row& row : rows) {
        const ObservabilityContext context = ObservabilityContext::for_agent(row.agent, row.document);
        EXPECT_EQ(context.document_path, row.document);
        for (const auto& [check, piece] : {std::pair{&bare, row.bare}, {&named, row.named}, {&count, row.count}}) {
            const std::optional<std::string> reason = unobservable_reason(*check, context);
            if (piece.empty()) {
                // The streamed text is evaluated only when the expectation fails, which is when a
                // reason exists, so the dereference does not touch an empty optional.
                EXPECT_FALSE(reason) << row.agent << " " << *reason;
            } else {
                ASSERT_TRUE(reason) << row.agent;
                EXPECT_TRUE(reason->starts_with("backend '" + std::string(row.agent) + "' " + piece)) << *reason;
            }
        }
        EXPECT_FALSE(unobservable_reason({CommandContains{}}, context));
    }
    EXPECT_EQ(*unobservable_reason(bare, ObservabilityContext::for_agent("pi", std::nullopt)),
              "backend 'pi' has no `Skill` tool and no document path was given, so there is nothing to match; set "
              "`skill` or `path` on the check, or run the case with skill isolation");
}

}  // namespace
}  // namespace plumewise::agents::evals::evaluation
