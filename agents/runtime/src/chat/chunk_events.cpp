#include "plumewise/agents/runtime/chat/chunk_events.hpp"

#include <bit>
#include <cstring>
#include <optional>
#include <variant>

#include "chat/json_scanner.hpp"

namespace plumewise::agents::runtime::chat {

namespace {

void append_choice_events(const WireChoice& choice, std::vector<StreamEvent>& events) {
    if (choice.finish_reason && !choice.finish_reason->empty()) events.push_back(Finish{*choice.finish_reason});
    if (!choice.delta) return;
    if (choice.delta->content && !choice.delta->content->empty()) events.push_back(TextDelta{*choice.delta->content});
    if (!choice.delta->tool_calls) return;
    for (const WireToolCallDelta& call : *choice.delta->tool_calls) {
        if (!call.function) continue;
        events.push_back(ToolCallDelta{call.id.value_or(""), call.function->name.value_or(""),
                                       call.function->arguments.value_or("")});
    }
}

// Compares with a word of known length, which compiles to a few loads rather than a call.
template <std::size_t N>
bool is(std::string_view key, const char (&word)[N]) {
    return key.size() == N - 1 && std::memcmp(key.data(), word, N - 1) == 0;
}

// An absent text is given as the empty text.
std::string text_or_empty(const std::optional<RawText>& text) { return text ? text_of(*text) : std::string(); }

bool has_text(const std::optional<RawText>& text) { return text && !text->raw.empty(); }

}  // namespace

void append_chunk_events(WireSseChunk chunk, std::vector<StreamEvent>& events) {
    if (const std::optional<LlmUsage> usage = to_llm_usage(chunk.usage)) events.push_back(Usage{*usage});
    if (chunk.choices) {
        for (const WireChoice& choice : *chunk.choices) append_choice_events(choice, events);
    }
}

// What a chunk says, as places in its payload; kept between payloads so that its room is reused.
struct QuickChunkReader::Scratch {
    struct Call {
        std::optional<RawText> id;
        bool has_function = false;
        std::optional<RawText> name;
        std::optional<RawText> arguments;
    };
    struct Choice {
        std::optional<RawText> finish_reason;
        std::optional<RawText> content;
        std::size_t first_call = 0;
        std::size_t end_call = 0;
    };

    std::optional<WireUsage> usage;
    std::vector<Choice> choices;
    std::vector<Call> calls;

    // The text around the content of the last chunk read in full whose one event came from that
    // content. An endpoint sends chunk after chunk alike but for their text, and a chunk the same
    // in every other byte reads the same way, so only its text needs reading.
    std::string before_content;  // up to the content's opening quotation mark, with it
    std::string after_content;   // from the content's closing quotation mark to the end
    bool knows_shape = false;
    // The room of a text given back once its event was handed over, for the next text.
    std::string room;
    // Chunks read in full since the shape last served. A new shape is learnt at the first miss,
    // but in a stream whose every chunk differs ever more rarely, as copying it would be wasted.
    std::size_t misses = 0;

    // Appends the event of a text, built in its place in the list with the room given back.
    void append_text_event(const RawText& text, std::vector<StreamEvent>& events) {
        std::string& out = std::get<TextDelta>(events.emplace_back(std::in_place_type<TextDelta>)).text;
        out = std::move(room);
        assign_text(out, text);
    }

    bool read_alike(std::string_view payload, std::vector<StreamEvent>& events) {
        const std::size_t before = before_content.size();
        const std::size_t after = after_content.size();
        if (!knows_shape || payload.size() < before + after ||
            std::memcmp(payload.data(), before_content.data(), before) != 0 ||
            std::memcmp(payload.data() + payload.size() - after, after_content.data(), after) != 0) {
            return false;
        }
        JsonScanner in(payload, before_content.size() - 1);
        RawText content;
        if (!in.string(content) || in.offset() != payload.size() - after_content.size() + 1) return false;
        if (!content.raw.empty()) append_text_event(content, events);
        return true;
    }

    void learn_shape(std::string_view payload) {
        knows_shape = !usage && choices.size() == 1 && calls.empty() && !has_text(choices.front().finish_reason) &&
                      choices.front().content;
        if (!knows_shape) return;
        const std::string_view content = choices.front().content->raw;
        const auto start = static_cast<std::size_t>(content.data() - payload.data());
        before_content.assign(payload.substr(0, start));
        after_content.assign(payload.substr(start + content.size()));
    }

    bool read(std::string_view payload) {
        usage.reset();
        choices.clear();
        calls.clear();
        JsonScanner in(payload);
        const bool read = in.object([&](std::string_view key) {
            std::optional<RawText> ignored;
            if (is(key, "id") || is(key, "model")) return in.text(ignored);
            if (is(key, "choices")) return in.nullable([&] { return in.array([&] { return read_choice(in); }); });
            if (is(key, "usage")) return in.nullable([&] { return read_usage(in); });
            return in.skip_value();
        });
        return read && in.at_end();
    }

    bool read_choice(JsonScanner& in) {
        Choice& choice = choices.emplace_back();
        choice.first_call = calls.size();
        const bool read = in.object([&](std::string_view key) {
            std::optional<std::uint64_t> index;
            if (is(key, "index")) return in.count(index);
            if (is(key, "finish_reason")) return in.text(choice.finish_reason);
            if (is(key, "delta")) return in.nullable([&] { return read_delta(in, choice); });
            // A complete reply's message in a chunk is rare; the strict reader checks it.
            if (is(key, "message")) return false;
            return in.skip_value();
        });
        choice.end_call = calls.size();
        return read;
    }

    bool read_delta(JsonScanner& in, Choice& choice) {
        return in.object([&](std::string_view key) {
            std::optional<RawText> role;
            if (is(key, "content")) return in.text(choice.content);
            if (is(key, "role")) return in.text(role);
            if (is(key, "tool_calls")) return in.nullable([&] { return in.array([&] { return read_call(in); }); });
            return in.skip_value();
        });
    }

    bool read_call(JsonScanner& in) {
        Call& call = calls.emplace_back();
        return in.object([&](std::string_view key) {
            if (is(key, "id")) return in.text(call.id);
            if (is(key, "function")) {
                return in.nullable([&] {
                    call.has_function = true;
                    return in.object([&](std::string_view name) {
                        if (is(name, "name")) return in.text(call.name);
                        if (is(name, "arguments")) return in.text(call.arguments);
                        return in.skip_value();
                    });
                });
            }
            return in.skip_value();
        });
    }

    bool read_usage(JsonScanner& in) {
        WireUsage& counts = usage.emplace();
        return in.object([&](std::string_view key) {
            if (is(key, "prompt_tokens")) return in.count(counts.prompt_tokens);
            if (is(key, "completion_tokens")) return in.count(counts.completion_tokens);
            if (is(key, "total_tokens")) return in.count(counts.total_tokens);
            return in.skip_value();
        });
    }

    void append_events(std::vector<StreamEvent>& events) {
        if (const std::optional<LlmUsage> counted = to_llm_usage(usage)) events.push_back(Usage{*counted});
        for (const Choice& choice : choices) {
            if (has_text(choice.finish_reason)) events.push_back(Finish{text_of(*choice.finish_reason)});
            if (has_text(choice.content)) append_text_event(*choice.content, events);
            for (std::size_t i = choice.first_call; i < choice.end_call; ++i) {
                const Call& call = calls[i];
                if (call.has_function) {
                    events.push_back(
                        ToolCallDelta{text_or_empty(call.id), text_or_empty(call.name), text_or_empty(call.arguments)});
                }
            }
        }
    }
};

void QuickChunkReader::reuse_room(std::string&& text) { scratch_->room = std::move(text); }

QuickChunkReader::QuickChunkReader() : scratch_(std::make_unique<Scratch>()) {}
QuickChunkReader::QuickChunkReader(QuickChunkReader&&) noexcept = default;
QuickChunkReader& QuickChunkReader::operator=(QuickChunkReader&&) noexcept = default;
QuickChunkReader::~QuickChunkReader() = default;

bool QuickChunkReader::append_events(std::string_view payload, std::vector<StreamEvent>& events) {
    Scratch& scratch = *scratch_;
    if (scratch.read_alike(payload, events)) {
        scratch.misses = 0;
        return true;
    }
    if (!scratch.read(payload)) return false;
    scratch.append_events(events);
    if (std::has_single_bit(++scratch.misses)) scratch.learn_shape(payload);
    return true;
}

}  // namespace plumewise::agents::runtime::chat
