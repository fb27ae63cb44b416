/*
 * Sorts evaluation cases into train, selection and test, copying each into one split in input
 * order. The first tag naming a split decides: tags "slow", "test", "train" give test; no such tag
 * gives train.
 */
#include "plumewise/agents/skillopt/config/suite_splits.hpp"

namespace plumewise::agents::skillopt::config {

SuiteSplits split_cases_by_tag(const std::vector<evals::suite::EvalCase>& cases) {
    SuiteSplits splits;
    for (const evals::suite::EvalCase& eval_case : cases) {
        std::vector<evals::suite::EvalCase>* split = &splits.train;
        for (const std::string& tag : eval_case.tags) {
            if (tag == "train") break;
            if (tag == "selection") { split = &splits.selection; break; }
            if (tag == "test") { split = &splits.test; break; }
        }
        split->push_back(eval_case);
    }
    return splits;
}

}  // namespace plumewise::agents::skillopt::config
