/*
 * Checks that split_cases_by_tag puts each case of a suite into train, selection or test by its
 * tags, with train as the fallback. Small cases are built from an id and tags, and the resulting
 * groups are compared as lists of ids, which also pins their order.
 */
#include "plumewise/agents/skillopt/config/suite_splits.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace plumewise::agents::skillopt::config {
namespace {

using evals::suite::EvalCase;

EvalCase tagged(std::string id, std::vector<std::string> tags) {
    EvalCase eval_case;
    eval_case.id = std::move(id);
    // Reads the id from eval_case because the parameter has just been moved from.
    eval_case.prompt = "do " + eval_case.id;
    eval_case.tags = std::move(tags);
    return eval_case;
}

std::vector<std::string> ids(const std::vector<EvalCase>& cases) {
    std::vector<std::string> result;
    for (const EvalCase& eval_case : cases) result.push_back(eval_case.id);
    return result;
}

// Case a goes to selection because that tag comes before train; other is passed over. Tags compare
// with case, so Selection in b counts as no split tag.
TEST(SplitCasesByTag, FollowsTheFirstExactSplitTagAndKeepsSuiteOrder) {
    const std::vector<EvalCase> suite = {
        tagged("a", {"other", "selection", "train"}), tagged("b", {"Selection"}), tagged("c", {}),
        tagged("d", {"test", "selection"}),            tagged("e", {"selection"}), tagged("f", {"x", "train"}),
    };
    const SuiteSplits splits = split_cases_by_tag(suite);
    EXPECT_EQ(ids(splits.train), (std::vector<std::string>{"b", "c", "f"}));
    EXPECT_EQ(ids(splits.selection), (std::vector<std::string>{"a", "e"}));
    EXPECT_EQ(ids(splits.test), (std::vector<std::string>{"d"}));
    EXPECT_EQ(splits.selection.front(), suite.front());  // whole copies
}

TEST(SplitCasesByTag, ASuiteOfTestCasesLeavesTrainAndSelectionEmpty) {
    const SuiteSplits splits = split_cases_by_tag({tagged("a", {"test"}), tagged("b", {"test"})});
    EXPECT_TRUE(splits.train.empty());
    EXPECT_TRUE(splits.selection.empty());
    EXPECT_EQ(splits.test.size(), 2U);
}

}  // namespace
}  // namespace plumewise::agents::skillopt::config
