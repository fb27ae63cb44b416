#include "plumewise/agents/evals/isolation/run_material.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/agents/evals/artifacts/run_directory.hpp"
#include "plumewise/agents/evals/trace/trace_codec.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::evals::isolation {
namespace {

// By what a file holds: the temporaries of the program's records and its scorecards, never a
// skill's own file of the same name; a record on its own is a file like any other, its folder
// decides (is_run_folder).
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
         R"({"config": {}, "epoch": 0, "global_step": 0, "optimizer_strategy": "s", "best_score": 0})", FileKind::SkillFile},
        {"history.json", R"([{"accepted": false, "global_step": 0, "hash_after": "a"}])", FileKind::SkillFile},
        {"card.json", R"({"schema": "plumewise.scorecard/1", "cards": []})", FileKind::Scorecard},
        {"cards.json", R"([{"schema": "plumewise.scorecard/1"}])", FileKind::Scorecard},
        {"page.html", R"(<script type="application/json" id="scorecards">[{"schema":"plumewise.scorecard/1"}]</script>)",
         FileKind::Scorecard},
        {"about.html", R"(<p>Pages carry "plumewise.scorecard/1".</p><script>{"schema":"plumewise.scorecard/1"}</script>)",
         FileKind::SkillFile},
        {"broken.html", R"(<script id="scorecards">{"schema":"plumewise.scorecard/1"</script>)", FileKind::SkillFile},
        {"notes.json", R"({"about": "plumewise.scorecard/1"})", FileKind::SkillFile},
        {"notes.md", "plumewise.scorecard/1", FileKind::SkillFile},
    };
    int row = 0;
    for (const auto& each : rows) {
        const auto file = dir.write(std::to_string(row++) + "/" + each.name, each.content);
        EXPECT_EQ(classify_file(file), each.kind) << each.name << ": " << each.content;
    }
}

// A run's folder by its layout: a record at its root, or trial folders up to two folders down; a
// folder with a lone record-shaped file is the skill's.
TEST(RunMaterial, TellsRunFoldersByTheirLayout) {
    const std::string trace_line = trace::serialize_trace_event(trace::TraceEvent{}) + "\n";
    const std::string state =
        R"({"config": {}, "epoch": 0, "global_step": 0, "optimizer_strategy": "s", "best_score": 0})";
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        bool run_folder;
    } rows[] = {
        {"an agent folder's trial", {{"c1/trial-1/trace.jsonl", trace_line}}, true},
        {"a case folder's trial", {{"trial-2/trace.jsonl", trace_line}}, true},
        {"a killed trial's temporary", {{"c1/trial-1/stdout.txt.tmp.4242-1.0", "partial"}}, true},
        {"an optimisation run's state", {{"runtime_state.json", state}, {"best_skill.md", "# S\n"}}, true},
        {"a lone record-shaped trace", {{"trace.jsonl", trace_line}}, false},
        {"a trial folder named otherwise", {{"c1/trial-one/trace.jsonl", trace_line}}, false},
        {"trials three folders down", {{"a/c1/trial-1/trace.jsonl", trace_line}}, false},
        {"a trial folder without records", {{"c1/trial-1/notes.md", "x"}}, false},
    };
    for (const auto& row : rows) {
        const plumewise::testing::ScratchDir dir;
        for (const auto& [name, content] : row.files) dir.write("f/" + name, content);
        EXPECT_EQ(is_run_folder(dir.path() / "f"), row.run_folder) << row.what;
    }
}

// A trace may be far longer than the largest record the program reads whole: its first line tells.
TEST(RunMaterial, TellsATraceLongerThanAnyRecordByItsFirstLine) {
    const plumewise::testing::ScratchDir dir;
    const std::string first = trace::serialize_trace_event(trace::TraceEvent{});
    const auto file = dir.write("run/c1/trial-1/trace.jsonl", first + "\n");
    // The rest of it sparse: 65 MiB that take no room on the disk.
    std::filesystem::resize_file(file, std::uintmax_t{65} << 20);
    EXPECT_TRUE(is_run_folder(dir.path() / "run"));
    EXPECT_EQ(classify_file(file), FileKind::SkillFile) << "the file alone is none of a run's";
}

}  // namespace
}  // namespace plumewise::agents::evals::isolation
