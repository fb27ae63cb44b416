/*
 * Turns one parsed output line into events by picking a decoder from a table indexed by the agent
 * kind, then removes messages without visible text. Decoders can therefore emit an empty message
 * and leave the filtering to this one place. The Codex helpers make up an id when an object
 * carries no usable one.
 */
#include "plumewise/agents/sdk/dialects/event_stream.hpp"

#include <algorithm>

#include "dialect_decoders.hpp"
#include "plumewise/agents/sdk/dialects/token_usage.hpp"
#include "plumewise/core/logging/logging.hpp"

namespace plumewise::agents::sdk::dialects {

namespace {

constexpr std::string_view kLogTarget = "plumewise_agents::dialects";

using Decoder = void (*)(const nlohmann::json&, const LineContext&, Decoded&);

// Indexed like AgentKind; the built-in agent reports its events itself.
constexpr std::array<Decoder, 7> kDecoders = {decode_claude, decode_codex, decode_gemini, decode_opencode,
                                              decode_cursor, decode_pi,    nullptr};

// Only a StreamMessage can be blank; tool events and terminals pass the filter whatever they hold.
bool is_blank_message(const DecodedEvent& event) {
    const auto* message = std::get_if<events::StreamMessage>(&event);
    return message && !is_non_blank(message->text);
}

}  // namespace

std::vector<DecodedEvent> parse_event_stream_line(kinds::AgentKind kind, const nlohmann::json& line, std::uint64_t seq) {
    Decoded decoded;
    // `at` throws for a kind value past the end of `kDecoders`, so a kind without a decoder still
    // needs an entry there.
    const Decoder decoder = kDecoders.at(kind.value());
    if (!decoder) return decoded;
    decoder(line, LineContext{agent_source(kind), seq}, decoded);
    const auto blank = std::count_if(decoded.begin(), decoded.end(), is_blank_message);
    for (std::ptrdiff_t i = 0; i < blank; ++i)
        core::logging::debug(kLogTarget, "E_DECODE_EMPTY_TEXT: matched rule but text is empty");
    std::erase_if(decoded, is_blank_message);
    return decoded;
}

bool is_agent_settled(kinds::AgentKind kind, const nlohmann::json& line) {
    return kind == kinds::AgentKind::Pi && field_is(line, "type", "agent_settled");
}

// A missing, non-string or blank id gives way to one made from `seq`: 12 gives "codex-item-12".
std::string codex_item_id(const nlohmann::json& item, std::uint64_t seq) {
    std::optional<std::string> id = string_field(item, "id");
    if (id && is_non_blank(*id)) return *id;
    return "codex-item-" + std::to_string(seq);
}

// `call_id` is read only when `id` is absent. Without a usable string the id is built from `name`
// alone, so objects given the same name get the same id.
std::string codex_call_id(const nlohmann::json& object, std::string_view name) {
    const nlohmann::json* taken = member(object, "id");
    if (!taken) taken = member(object, "call_id");
    if (taken && taken->is_string() && is_non_blank(taken->get_ref<const std::string&>()))
        return taken->get<std::string>();
    return "codex-legacy-" + std::string(name);
}

}  // namespace plumewise::agents::sdk::dialects
