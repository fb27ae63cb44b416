// Decoding a 50 MB streamed chat reply as the built-in agent's loop does, each event folded into
// the core's reply as it is decoded, against its floor: counting the lines of the same bytes.
// The decoder walks the body once, so the ratio stays the same as the body grows.

#include <algorithm>
#include <string>

#include "bench_fixtures.hpp"
#include "plumewise/agents/runtime/chat/sse_decoder.hpp"
#include "plumewise/agents/runtime/machine/vessoy_machine.hpp"
#include "ratio_table.hpp"

namespace plumewise::bench {
namespace {

// Text deltas of a few words each, as an endpoint streams them, with the final usage and marker.
const std::string& sse_body() {
    static const std::string body = [] {
        Generator generator(kSeed);
        const std::size_t size = sized(50'000'000, 1'000'000);
        std::string text;
        text.reserve(size + 256);
        while (text.size() < size) {
            text += R"(data: {"id":"c","model":"m","choices":[{"index":0,"delta":{"content":")";
            std::string delta = words(generator, 24);
            std::replace(delta.begin(), delta.end(), '\n', ' ');
            text += delta;
            text += "\"}}]}\n\n";
        }
        text += "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":10,\"completion_tokens\":20}}\n\ndata: [DONE]\n";
        return text;
    }();
    return body;
}

// The core waiting for the reply folds each event into it and asks for its text to be shown; the
// loop would hand that on before the next event, here it is only counted.
void BM_SseDecode(benchmark::State& state) {
    namespace machine = agents::runtime::machine;
    const std::string& body = sse_body();
    for (auto _ : state) {
        machine::VessoyMachine core({.model = "m", .max_iterations = 1, .stream = true}, {});
        machine::EffectQueue effects = core.start();
        effects.clear();
        std::size_t shown = 0;
        agents::runtime::chat::decode_sse_body(body, [&](agents::runtime::chat::StreamEvent&& event) {
            if (core.handle_input(machine::ModelEvent{std::move(event)}, effects)) state.SkipWithError("refused");
            shown += effects.size();
            effects.clear();
        });
        benchmark::DoNotOptimize(shown);
    }
}

void BM_SseLineCountFloor(benchmark::State& state) {
    const std::string& body = sse_body();
    for (auto _ : state) benchmark::DoNotOptimize(std::count(body.begin(), body.end(), '\n'));
}

BENCHMARK(BM_SseDecode)->Apply(measure_settings);
BENCHMARK(BM_SseLineCountFloor)->Apply(measure_settings);

const DeclarePair kSseDecode({"decode_sse_body, 50 MB stream", "BM_SseDecode", "counting its lines",
                              "BM_SseLineCountFloor", 3.0});

}  // namespace
}  // namespace plumewise::bench
