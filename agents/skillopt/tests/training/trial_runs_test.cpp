/*
 * Checks which folder a trial is scored in. A fake runner hands a chosen workspace to
 * `run_scored_trial`, and a fake scorer records the folder it is then given.
 */
#include "plumewise/agents/skillopt/training/trial_runs.hpp"

#include <gtest/gtest.h>

namespace plumewise::agents::skillopt::training {
namespace {

namespace fs = std::filesystem;

/// A runner whose trial reports `workspace`, or none as a trial that never started does.
class NeverStarted final : public CaseRunner {
public:
    explicit NeverStarted(std::optional<fs::path> workspace) : workspace_(std::move(workspace)) {}
    void run_case(const EvalCase&, const evals::runner::TrialSettings&,
                  const std::function<void(const TrialOutcome&)>& use) const override {
        // The outcome is a temporary that lives only until `use` returns, so scoring has to happen
        // inside the callback.
        use({"", "", workspace_});
    }

private:
    std::optional<fs::path> workspace_;
};

class FolderRecorder final : public CheckScorer {
public:
    std::vector<CheckResult> score_trial(const std::string&, const fs::path& workspace) const override {
        folder = workspace;
        return {};
    }
    // Mutable because `score_trial` is const in the interface but has to leave the folder for the
    // test to read.
    mutable fs::path folder;
};

TEST(RunScoredTrial, ScoresWhereTheTrialWorkedOrWouldHaveWorked) {
    const evals::runner::TrialSettings settings{.agent_key = "claude", .workspace_root = "/root"};
    // Without a workspace the folder is the root plus the case's subfolder, if any. A reported
    // workspace is used as it is: "fx" is not appended again to "/scratch/fx".
    const struct {
        std::optional<fs::path> workspace;
        std::optional<fs::path> subdir;
        fs::path scored_in;
    } rows[] = {
        {std::nullopt, std::nullopt, "/root"},
        {std::nullopt, fs::path("fx/deep"), "/root/fx/deep"},
        {fs::path("/scratch/fx"), fs::path("fx"), "/scratch/fx"},
    };
    for (const auto& row : rows) {
        const NeverStarted runner(row.workspace);
        const FolderRecorder scorer;
        run_scored_trial(runner, scorer, EvalCase{.id = "c1", .workspace_subdir = row.subdir}, settings);
        EXPECT_EQ(scorer.folder, row.scored_in) << row.scored_in;
    }
}

}  // namespace
}  // namespace plumewise::agents::skillopt::training
