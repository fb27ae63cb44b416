#include "plumewise/agents/evals/isolation/run_material.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/agents/evals/artifacts/run_directory.hpp"
#include "plumewise/agents/evals/trace/trace_codec.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::evals::isolation {
namespace {

// By what a file holds: the program's records and scorecards, never a skill's own file of the
// same name.
TEST(RunMaterial, TellsRecordsAndScorecardsByWhatTheyHold) {
    const plumewise::testing::ScratchDir dir;
    const struct {
        std::string name;
        std::string content;
        FileKind kind;
    } rows[] = {
        {"summary.json", R"({"title": "the skill's own"})", FileKind::SkillFile},
        {"result.json", R"({"status": "fine"})", FileKind::SkillFile},
        {"trace.jsonl", "not a record\n", FileKind::SkillFile},
        {"history.json", "[1, 2]", FileKind::SkillFile},
        {"runtime_state.json", R"({"epoch": 1})", FileKind::SkillFile},
        {"trace.jsonl.tmp.4242-17.0", "{\"seq\":0", FileKind::RunRecord},
        {"result.json.tmp.4242.3", "", FileKind::RunRecord},
        {"runtime_state.json.tmp", "", FileKind::RunRecord},
        {"stdout.txt.tmp.x.1", "", FileKind::SkillFile},
        {"runtime_state.json",
         R"({"config": {}, "epoch": 0, "global_step": 0, "optimizer_strategy": "s", "best_score": 0})", FileKind::RunRecord},
        {"history.json", R"([{"accepted": false, "global_step": 0, "hash_after": "a"}])", FileKind::RunRecord},
        {"card.json", R"({"schema": "plumewise.scorecard/1", "cards": []})", FileKind::Scorecard},
        {"page.html", R"(<script>{"schema":"plumewise.scorecard/1"}</script>)", FileKind::Scorecard},
        {"notes.json", R"({"about": "plumewise.scorecard/1"})", FileKind::SkillFile},
        {"notes.md", "plumewise.scorecard/1", FileKind::SkillFile},
    };
    int row = 0;
    for (const auto& each : rows) {
        const auto file = dir.write(std::to_string(row++) + "/" + each.name, each.content);
        EXPECT_EQ(classify_file(file), each.kind) << each.name << ": " << each.content;
    }
}

// A trace may be far longer than the largest record the program reads whole: its first line tells.
TEST(RunMaterial, TellsATraceLongerThanAnyRecordByItsFirstLine) {
    const plumewise::testing::ScratchDir dir;
    const std::string first = trace::serialize_trace_event(trace::TraceEvent{});
    const auto file = dir.write("run/trace.jsonl", first + "\n");
    // The rest of it sparse: 65 MiB that take no room on the disk.
    std::filesystem::resize_file(file, std::uintmax_t{65} << 20);
    EXPECT_EQ(classify_file(file), FileKind::RunRecord);
}

}  // namespace
}  // namespace plumewise::agents::evals::isolation
