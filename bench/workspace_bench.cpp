// Preparing an isolated trial's workspace from a 100 MB fixture tree and diffing it afterwards
// over the whole scratch folder, as a trial does, against its reference: cp -r of the same tree
// and diff -ruN of the two.

#include <stdexcept>
#include <string>

#include "bench_fixtures.hpp"
#include "plumewise/agents/evals/isolation/isolated_workspace.hpp"
#include "ratio_table.hpp"

namespace plumewise::bench {
namespace {

namespace fs = std::filesystem;
namespace isolation = agents::evals::isolation;

struct WorkspaceFixture {
    WorkspaceFixture() {
        Generator generator(kSeed);
        const std::size_t count = sized(2000, 20);
        for (std::size_t i = 0; i < count; ++i) {
            const fs::path file = folder.path() / "fixtures" / ("part-" + std::to_string(i / 50)) /
                                  ("file-" + std::to_string(i) + ".md");
            fs::create_directories(file.parent_path());
            write_file(file, words(generator, 50'000));
        }
    }
    TempFolder folder;
};

const WorkspaceFixture& workspace_fixture() {
    static const WorkspaceFixture fixture;
    return fixture;
}

void BM_WorkspacePrepareDiff(benchmark::State& state) {
    const isolation::SkillUnderTest skill{.name = "bench", .source = isolation::SkillDocument{"# bench\n"}};
    const fs::path root = workspace_fixture().folder.path();  // written before the timed part
    for (auto _ : state) {
        auto prepared = isolation::prepare_isolated_workspace("claude", root, skill,
                                                              fs::path("fixtures"));
        auto* workspace = std::get_if<isolation::IsolatedWorkspace>(&prepared);
        if (workspace == nullptr) throw std::runtime_error("cannot prepare the workspace");
        benchmark::DoNotOptimize(isolation::diff_workspace(workspace->seeded(), workspace->scratch()));
    }
}

void BM_CopyDiffReference(benchmark::State& state) {
    const fs::path root = workspace_fixture().folder.path();
    for (auto _ : state) {
        if (!run_shell("cp -r fixtures copy && diff -ruN fixtures copy && rm -rf copy", root)) {
            throw std::runtime_error("cp -r and diff -ruN failed");
        }
    }
}

BENCHMARK(BM_WorkspacePrepareDiff)->Apply(measure_settings);
BENCHMARK(BM_CopyDiffReference)->Apply(measure_settings);

const DeclarePair kWorkspace({"isolated workspace prepare and diff, 100 MB in 2,000 files", "BM_WorkspacePrepareDiff",
                              "cp -r and diff -ruN", "BM_CopyDiffReference", 1.2});

}  // namespace
}  // namespace plumewise::bench
