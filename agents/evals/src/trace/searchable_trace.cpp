#include "plumewise/agents/evals/trace/trace_codec.hpp"

namespace plumewise::agents::evals::trace {

namespace {

// Strips what text checks must not match: the agent's set-up, hook details, unknown events'
// renderings. False when the record keeps everything.
bool strip_unsearchable(TracePayload& payload) {
    if (auto* snapshot = std::get_if<HarnessSnapshot>(&payload)) {
        snapshot->system_prompt.reset();
        snapshot->tools.clear();
        snapshot->skills.clear();
        return true;
    }
    if (auto* hook = std::get_if<Hook>(&payload)) {
        hook->payload.reset();
        return true;
    }
    if (auto* unknown = std::get_if<Unknown>(&payload)) {
        unknown->raw.clear();
        return true;
    }
    return false;
}

}  // namespace

std::string searchable_trace_line(std::string_view line) {
    TraceEvent event;
    try {
        event = deserialize_trace_event(line);
    } catch (const errors::EvalError&) {
        return std::string(line);
    }
    if (!strip_unsearchable(event.payload)) return std::string(line);
    try {
        return serialize_trace_event(event);
    } catch (const errors::EvalError&) {
        return {};
    }
}

std::string searchable_trace_text(std::string_view text) {
    std::string searchable;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        searchable += searchable_trace_line(line);
        if (end == std::string_view::npos) return searchable;
        searchable += '\n';
        start = end + 1;
    }
}

}  // namespace plumewise::agents::evals::trace
