/*
 * Compares the canonical TOML reader with the general parser on single strings. Each spelling
 * becomes a one-line document, `v = ...`, and both helpers turn a refusal into an empty optional.
 * Accepted spellings must give the same text in both readers; the others only have to be refused
 * by the canonical one.
 */
#include "plumewise/core/toml/canonical_reader.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "plumewise/core/toml/parse.hpp"

namespace plumewise::core::toml {
namespace {

// The string under `v` in `text` as the canonical reader reads it; none when it refuses.
std::optional<std::string> canonical_string(std::string_view text) {
    return read_canonical(text, [](CanonicalReader& in) { return in.string_at("v"); });
}

// The same as the parser reads it; none when it refuses.
std::optional<std::string> parsed_string(std::string_view text) {
    try {
        const ::toml::table document = parse_toml(text);
        if (const auto* value = document["v"].as_string()) return value->get();
    } catch (const ServiceError&) {
    }
    // Reached when the parser throws and also when `v` is not a string.
    return std::nullopt;
}

TEST(CanonicalReader, ReadsStringsAsTheParserDoes) {
    const char* const spellings[] = {
        "\"\"",
        "\"plain text\"",
        "\"\\\" \\\\ \\b \\t \\n \\f \\r\"",
        "\"\\u0000\\u0001\\u001F\\u007F\"",
        "\"\\u00e9\\u00E9\\u07FF\\u0800\\uD7FF\\uE000\\uFFFF\"",
        "\"\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF\"",
        "\"a#b = [c]\"",
    };
    for (const char* spelling : spellings) {
        const std::string text = "v = " + std::string(spelling) + "\n";
        const std::optional<std::string> read = canonical_string(text);
        // Needed before the comparison: two refusals are both nullopt and would count as equal.
        ASSERT_TRUE(read) << spelling;
        EXPECT_EQ(read, parsed_string(text)) << spelling;
    }
}

TEST(CanonicalReader, RefusesStringsTheEmitterNeverWrites) {
    const char* const spellings[] = {
        "'literal'", "\"\"\"multi\"\"\"", "'''multi'''", "\"\\e\"", "\"\\x41\"", "\"\\U0001F600\"", "\"\\q\"",
        "\"\\uD800\"", "\"\\uDFFF\"", "\"\\u12\"", "\"\\u12G4\"", "\"a\tb\"", "\"a\x01\"", "\"a\x7F\"", "\"\xFF\"",
        "\"\xC0\xAF\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\"\xE6\x97\"", "\"open", "\"a\" # note",
        "\"a\" ", "\"a\"\"b\"",
    };
    for (const char* spelling : spellings) {
        EXPECT_FALSE(canonical_string("v = " + std::string(spelling) + "\n")) << spelling;
    }
}

}  // namespace
}  // namespace plumewise::core::toml
