/*
 * Sorts one line of agent output into parsed JSON, text or raw bytes, after taking off its line
 * ending. The table fixes the edges: what counts as the ending, and what keeps a line from being
 * JSON.
 */
#include "plumewise/agents/sdk/dialects/output_line.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace plumewise::agents::sdk::dialects {
namespace {

using events::JsonLine;
using events::RawBytes;
using events::RawLine;

struct ClassifyCase {
    const char* what;
    std::string bytes;
    ClassifiedLine expected;
};

TEST(OutputLine, EachLineIsJsonTextOrBytes) {
    // A line feed goes together with a carriage return before it, but a carriage return alone
    // stays. Of two line feeds one remains, which JSON accepts as white space. A word after the
    // JSON or a byte-order mark before it makes the line text, and invalid UTF-8 makes it bytes.
    const std::vector<ClassifyCase> cases = {
        {"JSON with CR LF", "{\"a\":1}\r\n", JsonLine{nlohmann::json{{"a", 1}}}},
        {"JSON then a word", "{\"a\":1} word\n", RawLine{"{\"a\":1} word"}},
        {"a byte that is no UTF-8", "x\xFFy\n", RawBytes{{'x', 0xFF, 'y'}}},
        {"a byte-order mark before JSON", "\xEF\xBB\xBF{\"a\":1}\n", RawLine{"\xEF\xBB\xBF{\"a\":1}"}},
        {"two line feeds lose only the last", "{\"a\":1}\n\n", JsonLine{nlohmann::json{{"a", 1}}}},
        {"an empty line", "\n", RawLine{""}},
        {"a lone carriage return stays", "text\r", RawLine{"text\r"}},
        {"a last line without line feed", "[1,2]", JsonLine{nlohmann::json{1, 2}}},
        {"white space before a literal", " \t true\n", JsonLine{nlohmann::json(true)}},
        {"a number", "-1.5\n", JsonLine{nlohmann::json(-1.5)}},
        {"words that start like literals", "nothing new\n", RawLine{"nothing new"}},
        {"only white space", "  \t\n", RawLine{"  \t"}},
    };
    // Rows are independent, so a failing one is named and the others still run.
    for (const ClassifyCase& c : cases) EXPECT_EQ(classify_output_line(c.bytes), c.expected) << c.what;
}

}  // namespace
}  // namespace plumewise::agents::sdk::dialects
