// Decoding a 50 MB streamed chat reply against its floor, counting the lines of the same bytes:
// the decoder alone, and the decoder feeding the built-in agent's core as its loop does.
// The decoder walks the body once, so the ratio stays the same as the body grows.

#include <algorithm>
#include <string>
#include <variant>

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

// The decoder alone: each event handed over as its line is read, and only looked at.
void BM_SseDecode(benchmark::State& state) {
    namespace chat = agents::runtime::chat;
    const std::string& body = sse_body();
    for (auto _ : state) {
        std::size_t text_bytes = 0;
        chat::decode_sse_body(body, [&](chat::StreamEvent&& event) {
            if (const auto* text = std::get_if<chat::TextDelta>(&event)) text_bytes += text->text.size();
        });
        benchmark::DoNotOptimize(text_bytes);
    }
}

// The built-in agent's loop: the core folds each event into its reply and asks for its text to be
// shown; the loop would hand that on before the next event, here it is only counted.
void BM_SseDecodeIntoCore(benchmark::State& state) {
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
BENCHMARK(BM_SseDecodeIntoCore)->Apply(measure_settings);
BENCHMARK(BM_SseLineCountFloor)->Apply(measure_settings);

const DeclarePair kSseDecode({"decode_sse_body, 50 MB stream", "BM_SseDecode", "counting its lines",
                              "BM_SseLineCountFloor", 3.0});
const DeclarePair kSseIntoCore({"decode_sse_body into the built-in agent's core, 50 MB stream",
                                "BM_SseDecodeIntoCore", "counting its lines", "BM_SseLineCountFloor", std::nullopt});

}  // namespace
}  // namespace plumewise::bench
