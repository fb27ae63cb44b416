/*
 * Checks how requested runtime IDs and the all flag become a RuntimeSelection, std::nullopt or a
 * RuntimeSelectionError. The first test lets the selection look for programs on a PATH it sets
 * itself; the others mostly pass a lambda as the list of available runtimes, so their results do
 * not depend on the machine. Error texts are compared in full, so a changed wording or order of
 * IDs fails here.
 */
#include "plumewise/agents/evals/settings/runtime_selection.hpp"

#include <gtest/gtest.h>

#include "plumewise/testing/scoped_env.hpp"
#include "plumewise/testing/stand_in_agents.hpp"

namespace plumewise::agents::evals::settings {
namespace {

// The two-argument call leaves the search to the default probe, so the result depends on PATH;
// "selected" stands for a call that did not throw.
std::string failure(const std::vector<std::string>& agents, bool all) {
    try {
        select_eval_runtimes(agents, all);
    } catch (const RuntimeSelectionError& error) {
        return error.what();
    }
    return "selected";
}

TEST(RuntimeSelection, ProbesTheRuntimesOnPathForEveryCall) {
    const plumewise::testing::ScratchDir empty;
    {
        // The inner block ends this setting before PATH is set again below. With no program to
        // find, tarnex is still available.
        plumewise::testing::ScopedEnv path("PATH", empty.path().string());
        EXPECT_EQ(failure({"claude"}, false), "RUNTIME_UNKNOWN_ID: Unknown runtime ID(s): claude. Available: tarnex");
        EXPECT_EQ(select_eval_runtimes({}, true), (RuntimeSelection{{"tarnex"}, true}));
    }
    const plumewise::testing::StandInAgents agents({"codex", "claude"});
    plumewise::testing::ScopedEnv path("PATH", agents.bin().string());
    plumewise::testing::ScopedEnv scenarios("FAKE_AGENT_SCENARIO", agents.scenario_variable());
    EXPECT_EQ(failure({"gemini", "claude", "gemini"}, false),
              "RUNTIME_UNKNOWN_ID: Unknown runtime ID(s): gemini. Available: claude, codex, tarnex");
    // Repeats collapse onto their first place, so the order asked for is kept.
    EXPECT_EQ(select_eval_runtimes({"tarnex", "claude", "tarnex", "claude"}, false),
              (RuntimeSelection{{"tarnex", "claude"}, false}));
}

TEST(RuntimeSelection, AcceptsASupportedRuntimeThatIsMissingOnlyWhenAsked) {
    const auto only_tarnex = [] { return std::vector<std::string>{"tarnex"}; };
    EXPECT_EQ(select_eval_runtimes({"gemini", "tarnex"}, false, only_tarnex, true),
              (RuntimeSelection{{"gemini", "tarnex"}, false}));
    // The final true widens only IDs asked for by name; with all set, the result is still just
    // what the probe found.
    EXPECT_EQ(select_eval_runtimes({}, true, only_tarnex, true), (RuntimeSelection{{"tarnex"}, true}));
    try {
        select_eval_runtimes({"gemini", "nope"}, false, only_tarnex, true);
        FAIL() << "selected";
    } catch (const RuntimeSelectionError& error) {
        EXPECT_STREQ(error.what(), "RUNTIME_UNKNOWN_ID: Unknown runtime ID(s): nope. Available: tarnex");
    }
}

TEST(RuntimeSelection, RefusesBothFlagsAndAnEmptySet) {
    const auto none = [] { return std::vector<std::string>{}; };
    EXPECT_EQ(failure({"claude"}, true),
              "RUNTIME_CONFLICTING_FLAGS: --agent and --all are mutually exclusive; use one or the other");
    // Asking for nothing is no error, even when no runtime is available; the empty set is refused
    // only with all set.
    EXPECT_EQ(select_eval_runtimes({}, false, none), std::nullopt);
    try {
        select_eval_runtimes({}, true, none);
        FAIL() << "selected";
    } catch (const RuntimeSelectionError& error) {
        EXPECT_EQ(error.kind(), RuntimeSelectionError::Kind::EmptySet);
        EXPECT_STREQ(error.what(), "RUNTIME_EMPTY_SET: --all resolved to no runtimes. Install at least one "
                                   "tarnex-supported runtime (e.g. codex, claude).");
    }
}

}  // namespace
}  // namespace plumewise::agents::evals::settings
