/*
 * Checks that parse_bounded_json gives the same document as the plain library parser within a
 * nesting limit, and throws JsonInputError with a kind past the limit or on bad text. The string
 * builders make inputs of an exact depth, and refusal reduces a parse to its error kind, or
 * nullopt on success.
 */
#include "plumewise/foundation/json/bounded_json.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace plumewise::foundation::json {
namespace {

using nlohmann::json;

std::string nested(std::size_t depth, char open, char close, std::string_view inside = "") {
    return std::string(depth, open) + std::string(inside) + std::string(depth, close);
}

// Objects nested `depth` deep: {"k":{"k":...1...}}.
std::string nested_objects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += R"({"k":)";
    return text + "1" + std::string(depth, '}');
}

// Catches JsonInputError alone; an exception of another type leaves here and fails the test.
std::optional<JsonInputError::Kind> refusal(std::string_view text, std::size_t max_depth = kMaxJsonDepth) {
    try {
        parse_bounded_json(text, nullptr, max_depth);
        return std::nullopt;
    } catch (const JsonInputError& error) {
        return error.kind();
    }
}

TEST(BoundedJson, ReadsUpToTheLimitAndRefusesOneLevelDeeper) {
    using Kind = JsonInputError::Kind;
    struct Case {
        std::string name;
        std::string text;
        std::optional<Kind> refused;
    };
    // Depth counts what is open at once: the siblings row has one outer array around two of
    // kMaxJsonDepth - 1, so it peaks at the limit. The unclosed row is bad syntax too, yet expects
    // TooDeep, so the limit must act before the end of the text.
    const std::vector<Case> cases = {
        {"scalar", "7", std::nullopt},
        {"arrays at the limit", nested(kMaxJsonDepth, '[', ']'), std::nullopt},
        {"arrays one deeper", nested(kMaxJsonDepth + 1, '[', ']'), Kind::TooDeep},
        {"objects at the limit", nested_objects(kMaxJsonDepth), std::nullopt},
        {"objects one deeper", nested_objects(kMaxJsonDepth + 1), Kind::TooDeep},
        {"mixed one deeper", "{\"a\":" + nested(kMaxJsonDepth, '[', ']') + "}", Kind::TooDeep},
        {"siblings at the limit do not add up", "[" + nested(kMaxJsonDepth - 1, '[', ']') + "," +
                                                    nested(kMaxJsonDepth - 1, '[', ']') + "]",
         std::nullopt},
        {"unclosed but deep", std::string(200'000, '['), Kind::TooDeep},
        {"200,000 levels", nested(200'000, '[', ']'), Kind::TooDeep},
        {"malformed", R"({"a":)", Kind::Syntax},
        {"trailing text", "[] x", Kind::Syntax},
        {"number past the double range", R"({"n":1e400})", Kind::Syntax},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(c.text), c.refused) << c.name;
}

TEST(BoundedJson, TheLimitIsTheCallersAndTheDocumentIsWhole) {
    // Two arrays are open around the 1, so a limit of 1 refuses it and a limit of 2 accepts it.
    EXPECT_EQ(refusal("[[1]]", 1), JsonInputError::Kind::TooDeep);
    EXPECT_EQ(parse_bounded_json("[[1]]", nullptr, 2), json::parse("[[1]]"));
    EXPECT_EQ(parse_bounded_json(R"({"a":[1,{"b":null}]})"), json::parse(R"({"a":[1,{"b":null}]})"));
}

TEST(BoundedJson, SyntaxMessagesCarryNoLibraryTag) {
    try {
        parse_bounded_json("[1,");
        FAIL() << "accepted";
    } catch (const JsonInputError& error) {
        // The library's own what() begins with this tag; the readable part after it must stay.
        EXPECT_EQ(std::string(error.what()).find("[json.exception"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("parse error"), std::string::npos) << error.what();
    }
}

TEST(BoundedJson, TheCallersCallbackSeesEventsAndItsRefusalGoesThrough) {
    struct Refusal {};
    // Shared by both parses: key a raises it to 1, then key b raises it to 2 and throws.
    int keys = 0;
    const json::parser_callback_t count_keys = [&](int, json::parse_event_t event, json&) {
        if (event == json::parse_event_t::key && ++keys == 2) throw Refusal{};
        return true;
    };
    EXPECT_EQ(parse_bounded_json(R"({"a":1})", count_keys), json::parse(R"({"a":1})"));
    EXPECT_THROW(parse_bounded_json(R"({"b":1})", count_keys), Refusal);
}

}  // namespace
}  // namespace plumewise::foundation::json
