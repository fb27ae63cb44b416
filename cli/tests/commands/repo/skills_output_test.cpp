/*
 * Checks two pure text steps of the repository skills listing: judging a scope name and laying out
 * the summary table. The scope check returns the full message of the problem, or nothing when the
 * name passes. The table cases use multi-byte characters, because cutting and column widths go by
 * bytes while padding goes by characters.
 */
#include "commands/repo/skills_output.hpp"

#include <gtest/gtest.h>

namespace plumewise::cli::repo {
namespace {

TEST(RepoSkillsScope, LettersAndDigitsOfAnyScriptHyphensAndUnderscoresPass) {
    const std::string separators = "Scope must be a valid organization name without path separators.";
    const std::string characters = "Scope must contain only alphanumeric characters, hyphens, and underscores.";
    // Separator problems are looked for before character problems: "a..b" gets the separator
    // message, but the single dot in "a.b" gets the character message. Letters and digits outside
    // ASCII pass, while a no-break space does not. The byte 0xff cannot occur in UTF-8, so it is
    // refused as a bad character and comes back unchanged in the message.
    const struct {
        std::string scope;
        std::optional<std::string> problem;
    } cases[] = {
        {"acme", std::nullopt},
        {"ac-me_42", std::nullopt},
        {"\u00e9quipe", std::nullopt},
        {"\u6771\u4eac", std::nullopt},
        {"\u0661\u0662", std::nullopt},
        {"", "Scope cannot be empty. Use a valid organization name."},
        {"a/b", "Invalid scope format: 'a/b'. " + separators},
        {"a\\b", "Invalid scope format: 'a\\b'. " + separators},
        {"a..b", "Invalid scope format: 'a..b'. " + separators},
        {"a.b", "Invalid scope format: 'a.b'. " + characters},
        {"a b", "Invalid scope format: 'a b'. " + characters},
        {"a\u00a0b", "Invalid scope format: 'a\u00a0b'. " + characters},
        {"\xff", "Invalid scope format: '\xff'. " + characters},
    };
    for (const auto& test : cases) EXPECT_EQ(registry_scope_problem(test.scope), test.problem) << test.scope;
}

TEST(RepoSkillsTable, ALongDescriptionIsCutToFortySevenBytesOnACharacterBoundary) {
    const std::string fifty(50, 'd');
    // 50 bytes is the longest text left alone. One byte more is cut to 47 plus three dots, which
    // makes 50 again.
    EXPECT_EQ(registry_description_cell(fifty), fifty);
    EXPECT_EQ(registry_description_cell(fifty + "e"), std::string(47, 'd') + "...");
    // A two-byte character across byte 47 is dropped whole.
    const std::string straddling = std::string(46, 'd') + "\u00e9" + std::string(10, 'x');
    // The letter takes bytes 47 and 48, so the cut moves back to 46 and the cell ends up 49 bytes
    // long.
    EXPECT_EQ(registry_description_cell(straddling), std::string(46, 'd') + "...");
}

TEST(RepoSkillsTable, WidthsCountBytesWhilePaddingCountsCharacters) {
    // No publication date is set, so that column shows "N/A". The rule of 47 dashes is as long as
    // the header line: 9 + 6 + 13 + 9 + 10.
    const std::vector<SkillSummary> summaries = {
        {.id = "\u00e9/n", .scope = "\u00e9quipe", .name = "n", .description = "d", .latest_version = "1.0.0"}};
    // "équipe" is 7 bytes wide but 6 characters long, so its cell gets one blank more.
    EXPECT_EQ(render_summary_table(summaries, true),
              "\nScope    Name  Description  Version  Published \n" + std::string(47, '-') +
                  "\n\u00e9quipe   n     d            1.0.0    N/A       \n");
}

}  // namespace
}  // namespace plumewise::cli::repo
