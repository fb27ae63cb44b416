/*
 * Runs `plumewise analysis duplicates` as a program and checks its text and JSON reports. Two
 * tests write three rows with chosen vectors, so the similarities and grades are known in advance.
 * The last test lets `index rebuild` fill the index from a fake embeddings endpoint, then alters
 * the skill folders without rebuilding, so differences between its reports come from the folders
 * alone. The runs are separate processes that share the project on disk.
 */
#include <gtest/gtest.h>

#include <ctime>

#include <nlohmann/json.hpp>

#include "analysis_project.hpp"
#include "fake_embeddings_process.hpp"

namespace plumewise::e2e {
namespace {

using std::chrono::system_clock;
using namespace std::chrono_literals;

// strftime returns the number of characters it wrote without the terminator, and that becomes the
// string's length. A four-digit year gives 20 characters, well inside the 32.
std::string utc_stamp(system_clock::time_point when) {
    const std::time_t seconds = system_clock::to_time_t(when);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts));
}

TEST(AnalysisDuplicates, GradesThePairsAndClosesWithASummary) {
    AnalysisProject project;
    add_graded_rows(project);
    const auto now = system_clock::now();
    // The suggestion depends on how far apart the folders' times are, so all three get one instant
    // instead of the moments at which they were written.
    for (const char* id : {"alpha", "beta", "gamma"}) project.set_modified(id, now);
    const testing::ProgramResult result = project.run({"analysis", "duplicates"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const std::string review = "  Suggestion: Review both \u2014 similar modification time\n\n";
    EXPECT_EQ(result.out, "Scanning 3 skills for duplicates (threshold: 0.88)...\n"
                          "Found 3 potential duplicate pairs\n\n"
                          "[CRITICAL]  0.990  alpha  \u2194  beta\n" + review +
                          "[HIGH]      0.950  alpha  \u2194  gamma\n" + review +
                          "[MEDIUM]    0.900  beta  \u2194  gamma\n" + review +
                          "Summary: 1 critical, 1 high, 1 medium\n"
                          "Run 'plumewise skill remove <skill-id>' to remove a skill after review.\n");
}

TEST(AnalysisDuplicates, FloorsThresholdsAndLimitsDecideWhatIsReported) {
    AnalysisProject project;
    add_graded_rows(project);
    // Takes `options` by value because the command words are inserted in front of them. Returns
    // the raw text beside the parsed document, as parsing loses how a number was written.
    const auto json_of = [&](std::vector<std::string> options) {
        options.insert(options.begin(), {"analysis", "duplicates", "--json"});
        const testing::ProgramResult result = project.run(options);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return std::make_pair(result.out, nlohmann::json::parse(result.out));
    };
    // The higher of the two floors wins: `high` brings 0.93, which overrides 0.5, so 0.99 and 0.95
    // stay and 0.90 is dropped.
    const auto [text, floored] = json_of({"--severity", "high", "--threshold", "0.5"});
    // Floats are written as their shortest 32-bit text.
    EXPECT_NE(text.find("\"threshold\": 0.5,\n  \"effective_floor\": 0.93,"), std::string::npos) << text;
    EXPECT_EQ(floored["total_pairs"], 2);

    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> severities;
    };
    // The 0.95 pair must survive a threshold of 0.95, and 0.92 overrides the lower floor of
    // `medium`, dropping 0.90. `HIGH` in capitals is accepted but narrows nothing.
    const Case cases[] = {
        {{"--threshold", "0.5"}, {"critical", "high", "medium"}},
        {{"--threshold", "0.95"}, {"critical", "high"}},
        {{"--severity", "critical"}, {"critical"}},
        {{"--severity", "medium", "--threshold", "0.92"}, {"critical", "high"}},
        {{"--severity", "HIGH"}, {"critical", "high", "medium"}},
        {{"--limit", "2"}, {"critical", "high"}},
        {{"--limit", "0"}, {}},
    };
    for (const Case& c : cases) {
        const nlohmann::json document = json_of(c.options).second;
        std::vector<std::string> severities;
        for (const nlohmann::json& pair : document["pairs"]) severities.push_back(pair["severity"]);
        EXPECT_EQ(severities, c.severities) << c.options[0] << " " << c.options[1];
        // The total is taken after the limit: `--limit 2` reports 2 although three pairs pass the
        // threshold.
        EXPECT_EQ(document["total_pairs"], c.severities.size());
    }
    const testing::ProgramResult none = project.run({"analysis", "duplicates", "--limit", "0"});
    EXPECT_EQ(none.out, "Scanning 3 skills for duplicates (threshold: 0.88)...\n"
                        "No duplicate pairs found above threshold.\n");
}

// One-hot vectors from the fake: the two PDF skills are exact copies, the others alike to none.
class DuplicateCopiesTest : public ::testing::Test {
protected:
    // pdf-b is added before pdf-a, while the test expects pdf-a as `skill_a`, so the order of
    // creation must not decide the sides.
    DuplicateCopiesTest() {
        for (const char* id : {"pdf-b", "pdf-a", "code-review", "lone"}) project_.add_skill(id, description(id));
        EXPECT_EQ(project_.run({"index", "rebuild"}).exit_code, 0);
    }
    static std::string description(const std::string& id) {
        if (id.starts_with("pdf")) return "Reads PDF files";
        return id == "lone" ? "Plans sprints" : "Reviews code";
    }
    // Starts the program again on each call, so it sees folder changes made since the last one;
    // the index stays as the constructor built it.
    nlohmann::json pairs() const {
        const testing::ProgramResult result = project_.run({"analysis", "duplicates", "--json"});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return nlohmann::json::parse(result.out)["pairs"];
    }

    // Must be declared before `project_`, whose initialiser asks it for its address.
    FakeEmbeddingsProcess fake_{{"--mode", "exact", "--keyword", "pdf", "--keyword", "review"}};
    AnalysisProject project_{fake_.base_url()};
};

TEST_F(DuplicateCopiesTest, TheSuggestionKeepsTheNewerCopyOnlyWhenTheyAreMinutesApart) {
    const auto now = system_clock::now();
    project_.set_modified("pdf-a", now - 30s);
    project_.set_modified("pdf-b", now);
    nlohmann::json listed = pairs();
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed[0]["similarity"], 1.0);
    EXPECT_EQ(listed[0]["skill_a"]["id"], "pdf-a");
    EXPECT_EQ(listed[0]["skill_a"]["name"], "pdf-a");
    EXPECT_EQ(listed[0]["skill_b"]["id"], "pdf-b");
    EXPECT_EQ(listed[0]["suggestion"], "Review both \u2014 similar modification time");

    // The extra minute puts the age just past two whole days, which the suggestion prints as 2.
    project_.set_modified("pdf-a", now - 48h - 1min);
    listed = pairs();
    EXPECT_EQ(listed[0]["suggestion"], "Keep pdf-b (modified 0 days ago), review pdf-a (modified 2 days ago)");
    const std::string stamp = listed[0]["skill_a"]["modified_at"];
    EXPECT_EQ(stamp, utc_stamp(now - 48h - 1min));

    // The row outlives its folder, so the pair is still listed. With one time missing there is no
    // newer copy to name, and the suggestion falls back to reviewing both.
    std::filesystem::remove_all(project_.folder("pdf-b"));
    listed = pairs();
    EXPECT_FALSE(listed[0]["skill_b"].contains("modified_at"));
    EXPECT_TRUE(listed[0]["skill_a"].contains("modified_at"));
    EXPECT_EQ(listed[0]["suggestion"], "Review both \u2014 similar modification time");
}

}  // namespace
}  // namespace plumewise::e2e
