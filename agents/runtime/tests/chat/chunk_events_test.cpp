/*
 * Holds the quick chunk reader to the strict one. The quick reader may decline a payload, but
 * whatever it accepts must give the same events in the same order as read_wire_chunk followed by
 * append_chunk_events. A table of hand-written payloads also fixes which ones it has to accept, so
 * that it cannot pass by declining everything. Because a reader may remember the shape of an
 * earlier chunk, payloads are also read after another one by the same reader: a repeat, a near
 * copy or a randomly damaged copy.
 */
#include "plumewise/agents/runtime/chat/chunk_events.hpp"

#include <gtest/gtest.h>

#include <random>

namespace plumewise::agents::runtime::chat {
namespace {

using Events = std::vector<StreamEvent>;

// The strict reader's events, or none when it refuses the payload (with any error at all).
std::optional<Events> strict_events(std::string_view payload) {
    // Any exception counts as a refusal, since the comparison needs to know whether the strict
    // reader accepts the payload, not why it refuses.
    try {
        Events events;
        append_chunk_events(read_wire_chunk(payload), events);
        return events;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// What the quick reader gives; none when it leaves the payload to the strict reader.
std::optional<Events> quick_events(QuickChunkReader& reader, std::string_view payload) {
    Events events;
    if (!reader.append_events(payload, events)) {
        // Events left behind by a declined payload would appear twice once the strict reader had
        // read the same payload.
        EXPECT_TRUE(events.empty()) << "a payload left to the strict reader appends nothing: " << payload;
        return std::nullopt;
    }
    return events;
}

// Reads `payload` quickly and checks it against the strict reader: the quick reader may leave a
// payload to the strict one, but what it takes it reads as that one does. True when it took it.
bool read_as_strictly(QuickChunkReader& reader, std::string_view payload, std::string_view name) {
    // The strict reader is consulted only after the quick one accepts. A false result therefore
    // says nothing about whether the payload is valid.
    const std::optional<Events> quick = quick_events(reader, payload);
    if (!quick) return false;
    const std::optional<Events> strict = strict_events(payload);
    EXPECT_TRUE(strict.has_value()) << name << ": taken quickly but refused strictly: " << payload;
    // The check above does not stop the function, so this keeps an empty optional from being
    // dereferenced.
    if (strict) {
        EXPECT_EQ(*quick, *strict) << name << ": " << payload;
    }
    return true;
}

// Puts content between the quotation marks as it stands, without escaping. Callers pass JSON
// source text: a backslash followed by n is an escape to be decoded, while a real tab byte is a
// raw control character that JSON forbids.
std::string chunk_with_content(std::string_view content) {
    return R"({"id":"c","choices":[{"index":0,"delta":{"content":")" + std::string(content) + R"("},"finish_reason":null}]})";
}

struct Case {
    std::string name;
    std::string payload;
    bool quick;  // whether the quick reader is meant to take it
};

// The table shared by the fixed and the random tests. It is built on the first call and lives
// until the program ends, so references into it stay valid and the random test does not rebuild it
// in each round.
const std::vector<Case>& tricky_payloads() {
    // A false in the last column means that the quick reader declines, not that the payload is bad
    // JSON: an escaped key, 18 members in one object or 20 nested arrays are all well formed.
    // Limits are tried from both sides, as with the index 18446744073709551615, the largest 64-bit
    // value, and the next number up. The literal for the DEL case is split in two because a hex
    // escape takes in all hex digits that follow, and b is one.
    static const std::vector<Case> cases = {
        {"plain text", chunk_with_content("Hello, world"), true},
        {"the short escapes", chunk_with_content(R"(a\"b\\c\/d\be\ff\ng\rh\ti)"), true},
        {"unicode escapes in both cases", chunk_with_content(R"(\u00e9\u20AC\u0041)"), true},
        {"a surrogate pair", chunk_with_content(R"(\uD83D\uDE00!)"), true},
        {"an escaped NUL", chunk_with_content(R"(a\u0000b)"), true},
        {"raw UTF-8", chunk_with_content("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"), true},
        {"a long text", chunk_with_content(std::string(300, 'x') + "\\n" + std::string(17, 'y')), true},
        {"a lone high surrogate", chunk_with_content(R"(\uD83Dx)"), false},
        {"a lone low surrogate", chunk_with_content(R"(\uDE00)"), false},
        {"two high surrogates", chunk_with_content(R"(\uD83D\uD83D)"), false},
        {"a short unicode escape", chunk_with_content(R"(\u12)"), false},
        {"an unknown escape", chunk_with_content(R"(\x41)"), false},
        {"a raw tab", chunk_with_content("a\tb"), false},
        {"a raw DEL", chunk_with_content("a\x7F" "b"), true},
        {"an ill-formed byte", chunk_with_content("\xC3\x28"), false},
        {"an overlong form", chunk_with_content("\xC0\xAF"), false},
        {"an encoded surrogate", chunk_with_content("\xED\xA0\x80"), false},
        {"a cut character", chunk_with_content("\xE2\x82"), false},
        {"an unterminated text", R"({"choices":[{"delta":{"content":"abc)", false},
        {"blanks between tokens", "\t{ \"choices\" :\r[ { \"delta\" : { \"content\" : \"a\" } } ] } \t", true},
        {"text after the object", R"({"choices":[]} x)", false},
        {"a second object", R"({} {})", false},
        {"an empty object", "{}", true},
        {"an empty text gives no event", R"({"choices":[{"delta":{"content":""},"finish_reason":""}]})", true},
        {"members the chunk does not read",
         R"({"id":"c1","object":"chat.completion.chunk","created":1700000000,"model":"m","system_fingerprint":null,)"
         R"("choices":[{"index":0,"delta":{"role":"assistant","content":"x","refusal":null},"logprobs":null,)"
         R"("finish_reason":null}],"extra":{"a":[1,-2.5,3e10,true,false,null,{"b":"\u00e9"}],"c":[]}})",
         true},
        {"numbers of every form in an unread member", R"({"n":[0,-0,12,-3.25,1E+2,4e-07,-0.0e0],"choices":[]})", true},
        {"a number that leaves a float's range", R"({"n":1e400,"choices":[]})", false},
        {"a number too long to read quickly", R"({"n":123456789012345678901234,"choices":[]})", false},
        {"a number with a leading zero", R"({"n":01})", false},
        {"a bare minus", R"({"n":-})", false},
        {"a fraction without digits", R"({"n":1.})", false},
        {"an exponent without digits", R"({"n":1e})", false},
        {"a misspelt literal", R"({"n":nul})", false},
        {"a key given twice", R"({"id":"a","id":"b"})", false},
        {"an unread key given twice", R"({"x":1,"x":1})", false},
        {"a key given twice deep inside an unread member", R"({"x":[{"y":{"z":1,"z":2}}]})", false},
        {"a key written with an escape", R"({"choices":[{"delta":{"con\u0074ent":"hi"}}]})", false},
        {"many members", R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":10,"k":11,"l":12,"m":13,)"
                         R"("n":14,"o":15,"p":16,"q":17,"choices":[{"delta":{"content":"x"}}]})",
         false},
        {"deep nesting in an unread member", R"({"x":)" + std::string(20, '[') + std::string(20, ']') + "}", false},
        {"the largest index", R"({"choices":[{"index":18446744073709551615,"delta":{"content":"x"}}]})", true},
        {"an index past 64 bits", R"({"choices":[{"index":18446744073709551616}]})", false},
        {"a negative index", R"({"choices":[{"index":-1}]})", false},
        {"a fractional index", R"({"choices":[{"index":1.0}]})", false},
        {"an index with an exponent", R"({"choices":[{"index":1e2}]})", false},
        {"null members are absent",
         R"({"id":null,"model":null,"choices":[{"index":null,"delta":{"content":null,"role":null,"tool_calls":null},)"
         R"("finish_reason":null}],"usage":null})",
         true},
        {"null choices", R"({"choices":null})", true},
        {"a null delta", R"({"choices":[{"delta":null,"finish_reason":"stop"}]})", true},
        {"usage with some counts", R"({"choices":[],"usage":{"prompt_tokens":10,"cached":{"n":1}}})", true},
        {"usage with every count", R"({"usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3},"choices":[]})",
         true},
        {"an empty usage", R"({"usage":{}})", true},
        {"a count as text", R"({"usage":{"prompt_tokens":"1"}})", false},
        {"usage before choices, finish before text, whatever the order of the members",
         R"({"choices":[{"delta":{"content":"one"},"finish_reason":"stop"},{"delta":{"content":"two"}}],)"
         R"("usage":{"completion_tokens":4}})",
         true},
        {"tool-call fragments",
         R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"call_1","type":"function","function":)"
         R"({"name":"read_file","arguments":"{\"path\":\"a\\u00e9\"}"}},{"id":"x"},{"function":null},)"
         R"({"function":{"name":null,"arguments":"1}"}},{"id":"","function":{}}]}}]})",
         true},
        {"a fragment's id as a number", R"({"choices":[{"delta":{"tool_calls":[{"id":1,"function":{}}]}}]})", false},
        {"a fragment that is no object", R"({"choices":[{"delta":{"tool_calls":[null]}}]})", false},
        {"a complete message in a chunk", R"({"choices":[{"message":{"content":"hi"},"delta":{"content":"x"}}]})",
         false},
        {"a choice written as the array of its fields", R"({"choices":[[0,null,{"content":"x"},"stop"]]})", false},
        {"the chunk written as an array", R"([])", false},
        {"choices that are no array", R"({"choices":{}})", false},
        {"a choice that is null", R"({"choices":[null]})", false},
        {"a text that is a number", R"({"choices":[{"delta":{"content":5}}]})", false},
        {"a text that is an object", R"({"choices":[{"finish_reason":{}}]})", false},
        {"an id that is a boolean", R"({"id":true})", false},
        {"a byte order mark", "\xEF\xBB\xBF{}", false},
        {"a trailing comma", R"({"choices":[],})", false},
        {"a trailing comma in a list", R"({"choices":[{},]})", false},
        {"a missing colon", R"({"choices" []})", false},
        {"nothing", "", false},
    };
    return cases;
}

TEST(QuickChunkReader, ReadsTrickyChunksAsTheStrictReaderDoes) {
    for (const Case& c : tricky_payloads()) {
        // A new reader for each payload, so that no shape learnt from an earlier case affects this
        // one.
        QuickChunkReader reader;
        EXPECT_EQ(read_as_strictly(reader, c.payload, c.name), c.quick) << c.name;
        // Again, now that the reader may have learnt the chunk's shape.
        EXPECT_EQ(read_as_strictly(reader, c.payload, c.name), c.quick) << c.name << ", read again";
    }
}

TEST(QuickChunkReader, ReadsAChunkAlikeButForItsTextAsTheStrictReaderDoes) {
    // These two parts frame the text of the first chunk. A reader that knows them could recognise
    // the next chunk by comparing its start and end, and take what lies between as the text. The
    // followers below are chosen to go wrong if that middle is not checked.
    const std::string before = R"({"id":"c","choices":[{"index":0,"delta":{"content":")";
    const std::string after = R"("},"finish_reason":null}]})";
    // Several followers keep both the start and the end but are no longer one text in between.
    // With a","role":"x in the middle, the text is just a and the delta has a second member. The
    // longer insertion closes the first choice and opens another, giving two texts and a finish
    // reason. After a dangling backslash the closing quotation mark is escaped, so the text runs
    // on to the mark before finish_reason and the chunk is broken. The last three do not fit the
    // shape and must still be read the ordinary way.
    const std::vector<Case> followers = {
        {"another text", before + "second" + after, true},
        {"an escaped text", before + R"(a\"}]}\u00e9\uD83D\uDE00)" + after, true},
        {"an empty text", before + after, true},
        {"a text with a quotation mark that ends it early", before + R"(a","role":"x)" + after, true},
        {"the rest of another chunk inside", before + R"(a"},"finish_reason":"stop"},{"delta":{"content":"b)" + after,
         true},
        {"a text that ends the chunk early", before + R"(a"}}]}, {"x":")" + after, false},
        {"a raw control character", before + "a\x01" + after, false},
        {"a lone surrogate", before + R"(\uDE00)" + after, false},
        {"an ill-formed byte", before + "\xFF" + after, false},
        {"a dangling backslash", before + "a\\" + after, false},
        {"only the start alike", before + "x\"}}]}", true},
        {"only the end alike", R"({"choices":[{"delta":{"content":"y)" + after, true},
        {"shorter than the shape", R"({"id":"c"})", true},
    };
    for (const Case& c : followers) {
        QuickChunkReader reader;
        // Has to come first and be accepted, or the reader has no shape to try on the follower.
        EXPECT_TRUE(read_as_strictly(reader, before + "first" + after, "the first chunk"));
        EXPECT_EQ(read_as_strictly(reader, c.payload, c.name), c.quick) << c.name;
    }
    // A shape is learnt only from a chunk whose one event is its text.
    for (const std::string& first : {std::string(R"({"choices":[{"delta":{"content":"a"},"finish_reason":"stop"}]})"),
                                     std::string(R"({"usage":{},"choices":[{"delta":{"content":"a"}}]})")}) {
        // If a shape were learnt from such a chunk, the second reading could lose the finish
        // reason or the usage and keep the text alone, which the comparison would show.
        QuickChunkReader reader;
        EXPECT_TRUE(read_as_strictly(reader, first, "a first chunk of two events"));
        EXPECT_TRUE(read_as_strictly(reader, first, "the same chunk again"));
    }
}

// Payloads made by breaking the tricky ones at random, each read after the unbroken one, so that
// the shape a reader learns from that one is tried on its broken copy.
TEST(QuickChunkReader, ReadsBrokenChunksAsTheStrictReaderDoes) {
    // Mostly characters that mean something in JSON: punctuation, digits, number signs and the
    // letters of true, false and null. The rest are a control character, DEL and bytes from 0x80
    // up, which are valid only in proper UTF-8 sequences. Random bytes from the full range would
    // seldom get past the first checks.
    static constexpr std::string_view kBytes = "\"\\{}[],: 0123456789eE.-+nultrfasx\x01\x7F\xC3\xA9\xED\xF0";
    // The fixed seed makes a failure repeatable. The standard fixes this generator's output but
    // not that of its distributions, so pick() takes a remainder to draw the same payloads with
    // every library.
    std::mt19937_64 random(20261217);
    // The count must not be 0, as it is the divisor; the edit loop below therefore ends once the
    // payload is empty.
    auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
    std::size_t taken = 0;
    for (int round = 0; round < 4000; ++round) {
        const std::string& original = tricky_payloads()[pick(tricky_payloads().size())].payload;
        std::string payload = original;
        // Makes one to three edits, each of which replaces a byte, removes up to four or inserts
        // one. An erase that reaches past the end removes just what is there. Few edits keep the
        // copy close to the original, where a remembered shape is most likely to be applied
        // wrongly.
        for (std::size_t edits = 1 + pick(3); edits > 0 && !payload.empty(); --edits) {
            const std::size_t at = pick(payload.size());
            switch (pick(3)) {
                case 0: payload[at] = kBytes[pick(kBytes.size())]; break;
                case 1: payload.erase(at, 1 + pick(4)); break;
                default: payload.insert(at, 1, kBytes[pick(kBytes.size())]); break;
            }
        }
        QuickChunkReader reader;
        // The result is ignored, because the table also holds payloads that the quick reader
        // declines. In that case the broken copy is tried on a reader that has accepted nothing
        // yet.
        read_as_strictly(reader, original, "an unbroken chunk");
        if (read_as_strictly(reader, payload, "a broken chunk")) ++taken;
        // Stops at the first mismatch, since later rounds would mostly repeat it and bury the
        // payload that matters.
        if (HasFailure()) return;
    }
    // Declined payloads are not compared with anything, so without this floor the test would pass
    // even if all 4000 were declined.
    EXPECT_GT(taken, 100u) << "the broken chunks should also try the quick reader's own checks";
}

}  // namespace
}  // namespace plumewise::agents::runtime::chat
