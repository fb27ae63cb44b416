/*
 * Pins the output of a skill search in its table, grid, XML and JSON forms, and the report for a
 * search in which some repositories failed. The same SearchResultItem list feeds the renderers,
 * which differ mainly in how they treat absent values: the table fills in or shortens, grid and
 * XML leave out, JSON writes null. The texts are compared whole, including whether they end in a
 * newline.
 */
#include "commands/skill/search_output.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

namespace plumewise::cli::skill {
namespace {

// Takes the character first, the reverse of the std::string constructor. The parentheses matter
// there, as braces would try to build a string from the listed characters.
std::string run(char c, std::size_t n) { return std::string(n, c); }

// Widths count bytes (the name "Café" is five), padding counts characters (it gets one blank);
// a 58-byte description is cut at byte 46, where byte 47 would split "é".
TEST(SkillSearchTable, FramesTheItemsWithBytesForWidthsAndCharactersForPadding) {
    // The first description is exactly 50 bytes and stays whole. The second has 46 + 2 + 10 = 58,
    // so it must give way to three dots within 50: 47 bytes would fit, but the cut moves back to
    // 46 to keep the character intact, which makes 49 and leaves one blank of padding.
    const std::vector<SearchResultItem> items{
        {.id = "a", .name = "Café", .description = run('x', 50), .source = "local", .similarity = 1.0F},
        {.id = "bb", .name = "B", .description = run('y', 46) + "é" + run('z', 10), .source = "local"},
    };
    // Each dash run is the column width plus two, for the blank on either side: 2, 5, 50, 6 and 10
    // become 4, 7, 52, 8 and 12.
    const std::string border = "+----+-------+" + run('-', 52) + "+--------+------------+";
    // One item with a similarity is enough for the fifth header; an item without one ends its row
    // after Source. No newline follows the closing border.
    EXPECT_EQ(render_search_table(items, "q"),
              "Found 2 skills matching 'q':\n\n" + border + "\n" +
                  "| ID | Name  | Description" + run(' ', 39) + " | Source | Similarity |\n" + border + "\n" +
                  "| a  | Café  | " + run('x', 50) + " | local  | 1.000      |\n" +
                  "| bb | B     | " + run('y', 46) + "...  | local  |\n" + border);
}

// With no similarity in the list the fifth column disappears. The placeholder "No description"
// counts toward the width, 14 characters and so 16 dashes, and the heading uses the singular for
// one item.
TEST(SkillSearchTable, RemoteItemsHaveFourColumnsAndAbsentDescriptionsASetWidth) {
    const std::vector<SearchResultItem> items{{.id = "pdf", .name = "pdf", .source = "market"}};
    const std::string border = "+-----+------+----------------+--------+";
    EXPECT_EQ(render_search_table(items, "p"), "Found 1 skill matching 'p':\n\n" + border +
                                                   "\n| ID  | Name | Description    | Source |\n" + border +
                                                   "\n| pdf | pdf  | No description | market |\n" + border);
    EXPECT_EQ(render_search_table({}, "x y"), "No skills found matching 'x y'");
}

TEST(SkillSearchGrid, ListsOneLinePerItem) {
    const std::vector<SearchResultItem> items{
        {.id = "a", .name = "A", .description = "Reads", .source = "local", .similarity = 0.25F},
        {.id = "b", .name = "B", .source = "market"},
    };
    // An absent description takes its colon along, and an absent similarity its brackets. Unlike
    // the table, this text ends with a newline.
    EXPECT_EQ(render_search_grid(items, "q"), "Found 2 skills matching 'q':\n\n  - A: Reads (local) [0.250]\n  - B (market)\n");
    // An empty list gives an empty string, whereas the table gives a sentence naming the query.
    EXPECT_EQ(render_search_grid({}, "q"), "");
}

// The id and source are attributes and the rest are child elements, with the same escaping in both
// places. The first item carries a version and an install command precisely so that their absence
// from the output proves something.
TEST(SkillSearchXml, EscapesEveryTextAndLeavesOutVersionsAndInstallLines) {
    const std::vector<SearchResultItem> items{
        {.id = "a&b", .name = "A <1>", .description = "\"quoted\" 'x'", .source = "r&d", .similarity = 1.0F,
         .path = "/p<", .repository = "r&d", .version = "1.0.0", .install_command = "plumewise skill add"},
        {.id = "c", .name = "C", .source = "local"},
    };
    EXPECT_EQ(render_search_xml(items),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<skills>\n"
              "  <skill id=\"a&amp;b\" source=\"r&amp;d\">\n"
              "    <name>A &lt;1&gt;</name>\n"
              "    <description>&quot;quoted&quot; &apos;x&apos;</description>\n"
              "    <similarity>1.000</similarity>\n"
              "    <path>/p&lt;</path>\n"
              "    <repository>r&amp;d</repository>\n"
              "  </skill>\n"
              "  <skill id=\"c\" source=\"local\">\n"
              "    <name>C</name>\n"
              "  </skill>\n"
              "</skills>\n");
    EXPECT_EQ(render_search_xml({}), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<skills>\n</skills>\n");
}

TEST(SkillSearchJson, WritesAllNineMembersInOrderWithNullForAbsentValues) {
    // 0.88F widened to double is about 0.87999999523, so the expected 0.88 requires shortening to
    // float precision before writing. Infinity has no JSON form and becomes null, the same as an
    // absent similarity.
    const std::vector<SearchResultItem> items{
        {.id = "a", .name = "A", .source = "local", .similarity = 0.88F, .path = "/s/a"},
        {.id = "b", .name = "B", .source = "local", .similarity = std::numeric_limits<float>::infinity()},
    };
    EXPECT_EQ(search_items_json(items).dump(),
              R"([{"id":"a","name":"A","description":null,"source":"local","similarity":0.88,"path":"/s/a",)"
              R"("repository":null,"version":null,"install_command":null},)"
              R"({"id":"b","name":"B","description":null,"source":"local","similarity":null,"path":null,)"
              R"("repository":null,"version":null,"install_command":null}])");
    // Even with an indent of two, an empty array stays on one line.
    EXPECT_EQ(search_items_json({}).dump(2), "[]");
}

TEST(SkillSearchJson, APartialResultSortsItsMembersByName) {
    const RemoteSearchOutcome outcome{
        .results = {{.id = "pdf", .name = "pdf", .source = "m", .repository = "m", .version = "1.0.0",
                     .install_command = "plumewise skill add pdf@1.0.0 --repository m"}},
        .failures = {{.repository = "down", .message = "refused"}}};
    // Sorting reaches the nested objects too: inside results, "description" comes before "id",
    // while the plain item list above starts with "id".
    EXPECT_EQ(partial_search_json(outcome).dump(),
              R"({"failures":[{"message":"refused","repository":"down"}],"outcome":"partial",)"
              R"("results":[{"description":null,"id":"pdf","install_command":"plumewise skill add pdf@1.0.0 )"
              R"(--repository m","name":"pdf","path":null,"repository":"m","similarity":null,"source":"m",)"
              R"("version":"1.0.0"}]})");
    EXPECT_EQ(install_lines(outcome.results),
              std::vector<std::string>{"Install pdf: plumewise skill add pdf@1.0.0 --repository m"});
}

}  // namespace
}  // namespace plumewise::cli::skill
