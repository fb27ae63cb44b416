/*
 * Checks the `analysis matrix` command by comparing whole printed tables, spaces included, and by
 * parsing its JSON records. Each test writes rows with chosen vectors into a fresh project, so the
 * expected cells follow from the cosines. The tests cover the plain table, the effect of a
 * threshold and a limit, the cutting of long ids, and the announcement that depends on the number
 * of skills.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "analysis_project.hpp"

namespace plumewise::e2e {
namespace {

// Parentheses matter: with braces this would be a string of two characters, the one with code 80
// and '='.
const std::string kRule(80, '=');

// The leading newline follows a line that has already ended, which leaves a blank line above the
// rule.
std::string framed(const std::string& title) { return "\n" + kRule + "\n" + title + "\n" + kRule + "\n"; }

TEST(AnalysisMatrix, PrintsTheSquareTableWithTheDiagonalMarked) {
    AnalysisProject project;
    add_graded_rows(project);
    const testing::ProgramResult result = project.run({"analysis", "matrix"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // Columns are five wide with two spaces between them. The dash takes several bytes but counts
    // as one character, so it gets two spaces on either side, also at the end of the last row.
    EXPECT_EQ(result.out, "Calculating pairwise similarities for 3 skills...\n" + framed("Similarity Matrix") +
                              "\n"
                              "       alpha   beta  gamma\n"
                              "alpha    \u2014    0.990  0.950\n"
                              "beta   0.990    \u2014    0.900\n"
                              "gamma  0.950  0.900    \u2014  \n"
                              "\n" + kRule + "\n");
}

TEST(AnalysisMatrix, AThresholdShowsOnlySkillsWithNeighboursAndLimitsThem) {
    AnalysisProject project;
    add_graded_rows(project);
    // Neither new row reaches 0.5 with another: their largest cosine is about 0.14, between zed
    // and beta. Both must vanish under the threshold, and the long id must then not widen the
    // table.
    project.add_row("abcdefghijklmnopqrst", {0, 0, 1});
    project.add_row("zed", {0, 1, 0});

    const testing::ProgramResult limited = project.run({"analysis", "matrix", "--json", "--threshold", "0.5", "-l", "1"});
    EXPECT_EQ(limited.exit_code, 0) << limited.err;
    const nlohmann::json records = nlohmann::json::parse(limited.out);
    ASSERT_EQ(records.size(), 3U);
    EXPECT_EQ(records[0]["skill_id"], "alpha");
    EXPECT_EQ(records[0]["name"], "Skill alpha");
    ASSERT_EQ(records[0]["similar_skills"].size(), 1U);
    EXPECT_EQ(records[0]["similar_skills"][0][0], "beta");
    EXPECT_NEAR(records[0]["similar_skills"][0][1].get<double>(), 0.99, 1e-6);
    // With a limit of 1, gamma keeps alpha (0.95) and loses beta (0.90); `--full` below brings
    // beta back.
    EXPECT_EQ(records[2]["similar_skills"][0][0], "alpha");

    const nlohmann::json full =
        nlohmann::json::parse(project.run({"analysis", "matrix", "--json", "--threshold", "0.5", "-l", "1", "--full"}).out);
    EXPECT_EQ(full[2]["similar_skills"].size(), 2U);
    // Without a threshold every skill is listed, those without a neighbour above 0 too.
    const nlohmann::json everyone = nlohmann::json::parse(project.run({"analysis", "matrix", "--json"}).out);
    EXPECT_EQ(everyone.size(), 5U);

    // A cell is filled when either skill lists the other among its best.
    const testing::ProgramResult table = project.run({"analysis", "matrix", "--threshold", "0.5", "--limit", "1"});
    // The beta and gamma cells are blank because each lists only alpha. Alpha lists only beta, but
    // its gamma cell is filled from gamma's side. The first line still counts all five skills.
    EXPECT_EQ(table.out, "Calculating pairwise similarities for 5 skills...\n" +
                             framed("Similarity Matrix (threshold: 0.50)") +
                             "\n"
                             "       alpha   beta  gamma\n"
                             "alpha    \u2014    0.990  0.950\n"
                             "beta   0.990    \u2014         \n"
                             "gamma  0.950           \u2014  \n"
                             "\n" + kRule + "\n");
}

TEST(AnalysisMatrix, LongIdsAreCutAndUnrelatedSkillsLeaveAnEmptyTable) {
    AnalysisProject project;
    project.add_row("abcdefghijklmnopqrst", {1, 0});
    project.add_row("abc", {0, 1});
    const testing::ProgramResult table = project.run({"analysis", "matrix"});
    // A column heading is cut to 15 letters and two dots, while the row label keeps all 20. Rows
    // follow the order of adding; by the alphabet `abc` would come first.
    EXPECT_EQ(table.out, "Calculating pairwise similarities for 2 skills...\n" + framed("Similarity Matrix") +
                             "\n"
                             "                      abcdefghijklmno..    abc\n"
                             "abcdefghijklmnopqrst          \u2014          0.000\n"
                             "abc                               0.000    \u2014  \n"
                             "\n" + kRule + "\n");

    const testing::ProgramResult none = project.run({"analysis", "matrix", "--threshold", "0.5"});
    EXPECT_EQ(none.exit_code, 0) << none.err;
    EXPECT_EQ(none.out, "Calculating pairwise similarities for 2 skills...\n" +
                            framed("Similarity Matrix (threshold: 0.50)") +
                            "\n  No skills with similarity >= 0.50 found.\n\n" + kRule + "\n");
}

TEST(AnalysisMatrix, LargeCollectionsAreAnnouncedWithTheirNumberOfComparisons) {
    AnalysisProject project;
    for (int i = 0; i < 50; ++i) project.add_row("skill-" + std::to_string(100 + i), {1, static_cast<float>(i)});
    const auto first_lines = [&] {
        // No cosine reaches 2, so no table is printed. The cut at the first blank line leaves just
        // the announcement, whether it has one line or two.
        const std::string out = project.run({"analysis", "matrix", "--threshold", "2"}).out;
        return out.substr(0, out.find("\n\n"));
    };
    EXPECT_EQ(first_lines(), "Calculating pairwise similarities for 50 skills...");
    project.add_row("skill-150", {1, 50});
    // Each pair is counted once: 51 * 50 / 2 = 1275. Fifty skills still get the short form, so the
    // wording changes at 51.
    EXPECT_EQ(first_lines(), "Calculating 1275 pairwise comparisons for 51 skills...\n"
                             "This may take a moment for large skill collections.");
}

}  // namespace
}  // namespace plumewise::e2e
