/*
 * Turns trace text into the form that text checks search, line by line. A cheap look at the start
 * of a line finds its tag, and kinds that keep everything are passed on without parsing. Other
 * lines are decoded, stripped and encoded again, and a line that cannot be decoded is searched as
 * it stands. Callers can take the result in pieces and stop early, or have it joined into one
 * string.
 */
#include "plumewise/agents/evals/trace/trace_codec.hpp"

namespace plumewise::agents::evals::trace {

namespace {

// Strips what text checks must not match: the agent's set-up, hook details, unknown events'
// renderings. False when the record keeps everything.
bool strip_unsearchable(TracePayload& payload) {
    if (auto* snapshot = std::get_if<HarnessSnapshot>(&payload)) {
        snapshot->system_prompt.reset();
        snapshot->tools.clear();
        // The backend, model and hook names stay searchable.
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

// Whether the kind keeps everything in its searchable form.
bool is_searchable_whole(std::string_view tag) { return tag != "harness_snapshot" && tag != "hook" && tag != "unknown"; }

// The searchable form of `line`: a view of the line itself, or of `owned`.
std::string_view searchable_piece(std::string_view line, std::string& owned) {
    if (const std::optional<std::string_view> tag = written_record_tag(line); tag && is_searchable_whole(*tag)) return line;
    TraceEvent event;
    try {
        event = deserialize_trace_event(line);
    } catch (const errors::EvalError&) {
        return line;
    }
    // Returns the original bytes, so a record that loses nothing keeps its own spacing and key
    // order even when the quick tag check did not recognise it.
    if (!strip_unsearchable(event.payload)) return line;
    try {
        owned = serialize_trace_event(event);
    } catch (const errors::EvalError&) {
        // A stripped record that cannot be written yields an empty piece; falling back to the line
        // would expose the text that was just stripped.
        owned.clear();
    }
    return owned;
}

}  // namespace

// Matches only the compact layout the encoder writes, with seq first and type first in the
// payload. For {"seq":12,"payload":{"type":"hook", it skips the digits 12 and returns hook as a
// view into the line. Other spacing, a negative seq or an escape in the tag gives none, and the
// caller then parses the line. The rest of the line is not checked.
std::optional<std::string_view> written_record_tag(std::string_view line) {
    constexpr std::string_view kSeq = "{\"seq\":";
    constexpr std::string_view kType = ",\"payload\":{\"type\":\"";
    if (!line.starts_with(kSeq)) return std::nullopt;
    std::size_t at = kSeq.size();
    const std::size_t digits = at;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
    if (at == digits || line.substr(at, kType.size()) != kType) return std::nullopt;
    at += kType.size();
    const std::size_t tag = at;
    while (at < line.size() && ((line[at] >= 'a' && line[at] <= 'z') || line[at] == '_')) ++at;
    if (at == tag || at == line.size() || line[at] != '"') return std::nullopt;
    return line.substr(tag, at - tag);
}

std::string searchable_trace_line(std::string_view line) {
    std::string owned;
    return std::string(searchable_piece(line, owned));
}

// Returns true as soon as take does, and false once the text is used up. A piece may view the
// shared buffer, which the next line overwrites, so take must copy what it wants to keep.
bool for_each_searchable_piece(std::string_view text, const std::function<bool(std::string_view piece)>& take) {
    std::size_t start = 0;
    std::string owned;
    while (true) {
        const std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // A carriage return goes only when a line feed follows it; one at the very end of the text
        // stays.
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (take(searchable_piece(line, owned))) return true;
        if (end == std::string_view::npos) return false;
        if (take("\n")) return true;
        start = end + 1;
    }
}

std::string searchable_trace_text(std::string_view text) {
    std::string searchable;
    for_each_searchable_piece(text, [&](std::string_view piece) {
        searchable += piece;
        return false;
    });
    return searchable;
}

}  // namespace plumewise::agents::evals::trace
