// The benchmark program of scripts/bench.
//
//   plumewise_bench [--smoke] [benchmark flags]    the in-process measures, then their table rows
//   plumewise_bench --make-skills DIR COUNT         seeded skill folders for the command measures
//   plumewise_bench --make-shaped-skills DIR COUNT  seeded skill folders shaped like public ones
//   plumewise_bench --make-index DB COUNT           seeded index rows written through the store
//   plumewise_bench --pairs                         the measures' pairs, for scripts/bench --against

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "bench_fixtures.hpp"
#include "plumewise/core/index/vector_index.hpp"
#include "plumewise/foundation/platform/heap_growth.hpp"
#include "ratio_table.hpp"

namespace {

namespace fs = std::filesystem;
using namespace plumewise;

constexpr std::size_t kEmbeddingComponents = 1536;

void make_index(const fs::path& db, std::size_t count) {
    bench::Generator generator(bench::kSeed);
    std::uniform_real_distribution<float> component(-1.0F, 1.0F);
    core::index::VectorIndex index(db);
    for (std::size_t i = 1; i <= count; ++i) {
        const std::string id = "skill-" + std::to_string(i);
        std::vector<float> embedding(kEmbeddingComponents);
        for (float& value : embedding) value = component(generator);
        nlohmann::json frontmatter = {{"name", id}, {"description", bench::words(generator, 60)}};
        index.upsert(id, db.parent_path().parent_path() / id / "SKILL.md", std::move(frontmatter),
                     std::move(embedding), std::string(64, 'a'));
    }
}

int run_benchmarks(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=9";
    for (auto it = args.begin() + 1; it != args.end(); ++it) {
        if (std::string_view(*it) == "--smoke") {
            bench::set_smoke_run(true);
            repetitions = "--benchmark_repetitions=1";
            args.erase(it);
            break;
        }
    }
    args.insert(args.begin() + 1, repetitions.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
    // Progress goes to standard error; standard output carries only the table rows.
    bench::RatioReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.print_table();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // As the program does, so that the measures see its heaps.
    plumewise::foundation::platform::grow_heaps_in_large_steps();
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "--pairs" && argc == 2) {
        bench::print_pairs();
        return 0;
    }
    if ((mode == "--make-skills" || mode == "--make-shaped-skills" || mode == "--make-index") && argc == 4) {
        const std::size_t count = std::strtoull(argv[3], nullptr, 10);
        if (mode == "--make-skills") {
            bench::write_skills(argv[2], count);
        } else if (mode == "--make-shaped-skills") {
            bench::write_shaped_skills(argv[2], count);
        } else {
            make_index(argv[2], count);
        }
        return 0;
    }
    return run_benchmarks(argc, argv);
}
