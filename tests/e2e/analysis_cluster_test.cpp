/*
 * Runs the program's analysis cluster command end to end and checks its exit code, standard output
 * and standard error. The fixture tests get their vectors by indexing three skills against a fake
 * embeddings process, while the plain tests write rows with chosen vectors straight into a project
 * and start no fake. Vectors are picked so that the grouping can be worked out by hand: equal ones
 * belong together at distance zero, and one-hot ones for different keywords are orthogonal. Text
 * output is compared as exact strings, so a change of wording or spacing in the command has to be
 * matched here.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "analysis_project.hpp"
#include "fake_embeddings_process.hpp"

namespace plumewise::e2e {
namespace {

// One-hot vectors from the fake: two PDF skills and one code review skill.
class AnalysisClusterTest : public ::testing::Test {
protected:
    // The skills must exist before the rebuild, which gives them the embeddings that clustering
    // reads. pdf-b is added before pdf-a, so the order expected later, pdf-a first, cannot come
    // from insertion order. EXPECT is used because the ASSERT macros return from the function,
    // which a constructor does not allow.
    AnalysisClusterTest() {
        project_.add_skill("pdf-b", "Reads PDF files");
        project_.add_skill("code-review", "Reviews code");
        project_.add_skill("pdf-a", "Fills PDF forms");
        EXPECT_EQ(project_.run({"index", "rebuild"}).exit_code, 0);
    }
    // Takes the options by value because the subcommand words are inserted in front of them,
    // leaving the caller's list untouched.
    testing::ProgramResult cluster(std::vector<std::string> options) const {
        options.insert(options.begin(), {"analysis", "cluster"});
        return project_.run(options);
    }

    // Must stay declared above project_: members are initialised in declaration order and project_
    // needs the URL of the running fake. Destruction goes in reverse, so the fake also outlives
    // the project.
    FakeEmbeddingsProcess fake_{{"--mode", "exact", "--keyword", "pdf", "--keyword", "review"}};
    AnalysisProject project_{fake_.base_url()};
};

TEST_F(AnalysisClusterTest, GroupsTheSkillsWithRepresentativesAndDistances) {
    const testing::ProgramResult json = cluster({"-k", "2", "--json"});
    EXPECT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(json.err, "");
    // Comparing parsed values ignores whitespace and key order, but the order of clusters and
    // members still counts. Both PDF skills have the same vector, which is therefore also their
    // centroid, hence the distance of 0.0.
    const nlohmann::json expected = nlohmann::json::parse(R"([
      {"cluster_id": 0, "representative": "pdf-a", "size": 2, "members": [
        {"skill_id": "pdf-a", "name": "pdf-a", "distance_to_centroid": 0.0},
        {"skill_id": "pdf-b", "name": "pdf-b", "distance_to_centroid": 0.0}]},
      {"cluster_id": 1, "representative": "code-review", "size": 1, "members": [
        {"skill_id": "code-review", "name": "code-review", "distance_to_centroid": 0.0}]}])");
    EXPECT_EQ(nlohmann::json::parse(json.out), expected);

    const testing::ProgramResult text = cluster({"-k", "2"});
    // The text form numbers clusters from 1, so cluster_id 0 in the JSON is Cluster 1 here, and
    // distances are printed with two decimals.
    EXPECT_EQ(text.out, "Clustering 3 skills into 2 groups...\n\n"
                        "Cluster 1 \u2014 pdf-a (2 skills)\n  Members:\n"
                        "    pdf-a                          0.00\n"
                        "    pdf-b                          0.00\n\n"
                        "Cluster 2 \u2014 code-review (1 skills)\n  Members:\n"
                        "    code-review                    0.00\n\n"
                        "Summary: 2 clusters  largest: 2 skills (pdf-a)  smallest: 1 skills (code-review)\n");
}

TEST_F(AnalysisClusterTest, TheNumberOfClustersIsKeptBetweenOneAndTheSkills) {
    // Asking for 5 clusters with 3 skills lowers k to 3, and the heading already shows the lowered
    // number.
    const testing::ProgramResult reduced = cluster({"--num-clusters", "5"});
    EXPECT_EQ(reduced.exit_code, 0) << reduced.err;
    EXPECT_EQ(reduced.err, "Warning: only 3 skills available, reducing k to 3\n");
    EXPECT_TRUE(reduced.out.starts_with("Clustering 3 skills into 3 groups...\n")) << reduced.out;
    // With --json the same reduction happens without the warning.
    const testing::ProgramResult quiet = cluster({"--num-clusters", "5", "--json"});
    EXPECT_EQ(quiet.err, "");
    // The two PDF skills are equal: refilling the empty cluster empties another, which is hidden.
    EXPECT_EQ(nlohmann::json::parse(quiet.out).size(), 2U);

    // Zero is raised to 1, so all three skills share one cluster. The check stops at the dash and
    // leaves the representative open.
    const testing::ProgramResult single = cluster({"-k", "0"});
    EXPECT_TRUE(single.out.starts_with("Clustering 3 skills into 1 groups...\n\nCluster 1 \u2014 ")) << single.out;
    EXPECT_NE(single.out.find("(3 skills)"), std::string::npos) << single.out;
}

TEST_F(AnalysisClusterTest, SmallClustersAreHiddenWithoutRenumberingTheOthers) {
    const nlohmann::json kept = nlohmann::json::parse(cluster({"-k", "2", "--min-size", "2", "--json"}).out);
    // ASSERT stops the test here, since indexing a missing element of a const JSON array is
    // undefined behaviour.
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(kept[0]["cluster_id"], 0);
    EXPECT_EQ(kept[0]["representative"], "pdf-a");

    // The clusters have sizes 2 and 1, so a minimum of 3 hides both. JSON output is then an empty
    // array, while the text form keeps its heading and explains why nothing follows.
    EXPECT_EQ(cluster({"-k", "2", "--min-size", "3", "--json"}).out, "[]\n");
    EXPECT_EQ(cluster({"-k", "2", "--min-size", "3"}).out,
              "Clustering 3 skills into 2 groups...\n\n"
              "No clusters to display (all clusters are below the --min-size threshold).\n");
}

// Five equal vectors and two orthogonal ones make seven skills. With k 3 they end up as 6 and 1: b
// stands alone, c has joined the a rows, and the third cluster is empty and left out of the
// summary's count.
TEST(AnalysisCluster, ALopsidedClusteringEndsWithAHintAndCanHoldAnEmptyCluster) {
    AnalysisProject project;
    for (const char* id : {"a1", "a2", "a3", "a4", "a5"}) project.add_row(id, {1, 0, 0});
    project.add_row("b", {0, 1, 0});
    project.add_row("c", {0, 0, 1});
    const testing::ProgramResult text = project.run({"analysis", "cluster", "-k", "3"});
    EXPECT_EQ(text.exit_code, 0) << text.err;
    EXPECT_NE(text.out.find("Summary: 2 clusters  largest: 6 skills (a1)  smallest: 1 skills (b)\n"
                            "Hint: Re-run with -k 6 to split larger clusters further.\n"),
              std::string::npos)
        << text.out;

    // The refilling of empty clusters can empty one again; it is listed without members.
    const nlohmann::json all = nlohmann::json::parse(project.run({"analysis", "cluster", "-k", "3", "--min-size", "0", "--json"}).out);
    // A minimum size of 0 lets the empty cluster through, so all three are listed.
    ASSERT_EQ(all.size(), 3U);
    EXPECT_EQ(all[2], nlohmann::json::parse(R"({"cluster_id": 2, "representative": "", "size": 0, "members": []})"));
}

TEST(AnalysisCluster, RefusesEmbeddingsItCannotCompare) {
    struct Case {
        std::vector<std::pair<std::string, std::vector<float>>> rows;
        std::string error;
    };
    // In the first case only the middle row differs in length, so comparing just the first and
    // last rows would miss it. In the last case the lengths 0 and 2 differ as well, yet the empty
    // embedding is what gets reported, with advice that lacks --force.
    const Case cases[] = {
        {{{"a", {1, 0}}, {"b", {0, 1, 1}}, {"c", {1, 1}}},
         "Error: Validation error: Skills have embeddings of different lengths. Run 'plumewise index rebuild --force' "
         "to rebuild the index.\n"},
        {{{"a", {1, 0, 0, 0}}, {"b", {0, 1}}},
         "Error: Validation error: Skills have embeddings of different lengths. Run 'plumewise index rebuild --force' "
         "to rebuild the index.\n"},
        {{{"a", {}}, {"b", {0, 1}}},
         "Error: Validation error: Skills have empty embeddings. Run 'plumewise index rebuild' to rebuild the index.\n"},
    };
    for (const Case& c : cases) {
        // A new project for each case keeps the rows of one from mixing with those of the next.
        AnalysisProject project;
        for (const auto& [id, embedding] : c.rows) project.add_row(id, embedding);
        const testing::ProgramResult result = project.run({"analysis", "cluster", "-k", "2"});
        EXPECT_EQ(result.exit_code, 1);
        // The heading is printed even though the command then fails, so standard output is not
        // empty on this error.
        EXPECT_EQ(result.out, "Clustering " + std::to_string(c.rows.size()) + " skills into 2 groups...\n");
        EXPECT_EQ(result.err, c.error);
    }
}

}  // namespace
}  // namespace plumewise::e2e
