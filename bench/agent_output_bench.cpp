// Reading an agent's output, 200 MB in 100-byte lines, through the agent runner's read loop,
// against its floor: wc -l of the same bytes through a pipe. The runner finds line ends only in
// the bytes just read and keeps at most its output limit, so the ratio stays as the output grows.

#include <fcntl.h>
#include <stdlib.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "bench_fixtures.hpp"
#include "plumewise/agents/sdk/runner/agent_program_run.hpp"
#include "ratio_table.hpp"

namespace plumewise::bench {
namespace {

namespace fs = std::filesystem;
namespace runner = agents::sdk::runner;

// The output in a file, and a `claude` first on PATH that prints it.
struct AgentOutputFixture {
    AgentOutputFixture() {
        Generator generator(kSeed);
        std::vector<std::string> lines;
        for (int i = 0; i < 1000; ++i) {
            std::string line = words(generator, 99);
            for (char& c : line) c = c == '\n' ? ' ' : c;
            lines.push_back(line + "\n");
        }
        const std::size_t size = sized(200'000'000, 1'000'000);
        std::string text;
        text.reserve(size + 100);
        for (std::size_t i = 0; text.size() < size; ++i) text += lines[i % lines.size()];
        write_file(output(), text);
        const fs::path agent = folder.path() / "bin" / "claude";
        fs::create_directories(agent.parent_path());
        write_file(agent, "#!/bin/sh\nexec cat '" + output().string() + "'\n");
        fs::permissions(agent, fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        ::setenv("PATH", (agent.parent_path().string() + ":" + (path ? path : "")).c_str(), 1);
    }
    fs::path output() const { return folder.path() / "output.txt"; }
    TempFolder folder;
};

const AgentOutputFixture& agent_output_fixture() {
    static const AgentOutputFixture fixture;
    return fixture;
}

void BM_AgentOutputRead(benchmark::State& state) {
    agent_output_fixture();
    for (auto _ : state) {
        std::vector<agents::sdk::events::AgentEvent> events;
        const runner::AgentRunOutput output =
            runner::run_agent_program(agents::sdk::kinds::AgentKind::Claude, "", {}, events);
        if (output.stdout_bytes.empty()) throw std::runtime_error("the agent printed nothing");
        benchmark::DoNotOptimize(events.size());
    }
}

void BM_AgentOutputLineCountFloor(benchmark::State& state) {
    const fs::path file = agent_output_fixture().output();
    for (auto _ : state) {
        if (!run_shell("cat '" + file.string() + "' | wc -l", file.parent_path())) throw std::runtime_error("wc -l failed");
    }
}

BENCHMARK(BM_AgentOutputRead)->Apply(measure_settings);
BENCHMARK(BM_AgentOutputLineCountFloor)->Apply(measure_settings);

const DeclarePair kAgentOutput({"reading an agent's output, 200 MB in 100-byte lines", "BM_AgentOutputRead",
                                "wc -l of the same bytes from a pipe", "BM_AgentOutputLineCountFloor", 3.0});

}  // namespace
}  // namespace plumewise::bench
