/*
 * Drives split_csv_line and load_suite_csv with CSV text written out in full, and compares the
 * resulting fields, cases, split counts or error messages. The fixture's load puts the text into a
 * scratch file and reads it back from disk, so decoding and path errors take the real route, and
 * failure turns a refusal into its message. Tables cover refusals and line splitting; two longer
 * suites trace how the tags and split columns become a case's tag list and its train or selection
 * count.
 */
#include "plumewise/agents/skillopt/config/suite_file.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/agents/skillopt/config/skillopt_error.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::skillopt::config {
namespace {

using evals::suite::EvalCase;
using Tags = std::vector<std::string>;

// A quote switches quoting on or off even in the middle of a field, so a"b,c"d is the single field
// ab,cd. Inside quotes a doubled quote stands for one. An empty line still gives one empty field,
// and a trailing comma gives an empty last field.
TEST(SplitCsvLine, QuotesSwitchAnywhereAndAnOpenQuoteRunsToTheEnd) {
    const struct {
        std::string line;
        std::vector<std::string> fields;
    } cases[] = {
        {"", {""}},
        {"a,,b,", {"a", "", "b", ""}},
        {"a\"b,c\"d", {"ab,cd"}},
        {R"(s1,"a, ""b""",true)", {"s1", "a, \"b\"", "true"}},
        {"x,\"open, still", {"x", "open, still"}},
        {"\"\"\"\"", {"\""}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_csv_line(c.line), c.fields) << c.line;
}

class SuiteFile : public ::testing::Test {
protected:
    LoadedSuite load(const std::string& text) const { return load_suite_csv(dir_.write("suite.csv", text)); }
    // Gives the text "loaded" when nothing is thrown, so a case that wrongly passes shows up as a
    // mismatch. Exceptions of other types are not caught and fail the test.
    std::string failure(const std::string& text) const {
        try {
            load(text);
        } catch (const SkilloptError& error) {
            return error.what();
        }
        return "loaded";
    }
    plumewise::testing::ScratchDir dir_;
};

TEST_F(SuiteFile, RefusesWhatHasNoCasesToRead) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "SKILLOPT_SUITE_PARSE_ERROR: CSV is empty"},
        {"\n", "SKILLOPT_SUITE_PARSE_ERROR: missing 'id' column"},
        {"ID,prompt,should_trigger\n", "SKILLOPT_SUITE_PARSE_ERROR: missing 'id' column"},
        {"\xEF\xBB\xBFid,prompt,should_trigger\n", "SKILLOPT_SUITE_PARSE_ERROR: missing 'id' column"},
        {"id,should_trigger\n", "SKILLOPT_SUITE_PARSE_ERROR: missing 'prompt' column"},
        {" id , prompt \n", "SKILLOPT_SUITE_PARSE_ERROR: missing 'should_trigger' column"},
        {"id,prompt,should_trigger\n\xff\n", "SKILLOPT_SUITE_PARSE_ERROR: cannot read suite CSV: stream did not contain valid UTF-8"},
        {"id,prompt,should_trigger\nc1,p,1\nworkspaces,p,1\n",
         "SKILLOPT_SUITE_PARSE_ERROR: Case id 'workspaces' at line 3 names a file of the run folder"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(failure(text), expected) << text;
}

TEST_F(SuiteFile, AFolderOrNothingAtThePathIsRefused) {
    std::string folder;
    try {
        // If this does not throw, folder stays empty and the prefix check below fails, so no
        // separate failure call is needed.
        load_suite_csv(dir_.path());
    } catch (const SkilloptError& error) {
        folder = error.what();
    }
    EXPECT_EQ(folder.rfind("SKILLOPT_SUITE_PARSE_ERROR: cannot read suite CSV: ", 0), 0u) << folder;
    EXPECT_THROW(load_suite_csv(dir_.path() / "none.csv"), SkilloptError);
}

TEST_F(SuiteFile, ReadsCellsTagsAndSplits) {
    // The byte order mark lands on the unused note column, so the id column is still found. The
    // blank line and the row without an id give no case, which leaves five of the seven lines
    // after the header.
    const LoadedSuite suite = load(
        "\xEF\xBB\xBFnote, id ,prompt,should_trigger,tags,workspace_subdir\r\n"
        "-,a,\"p, \"\"q\"\"\",FALSE,smoke split:selection,fix\n"
        "  \n"
        "-,,skipped,true\n"
        "-,b,p,yes,\"a,b c\"\n"
        "-,c,p,0,split:\n"
        "-,d\n"
        "-,d,p,no,split:test extra\n");
    ASSERT_EQ(suite.cases.size(), 5u);
    const EvalCase& a = suite.cases[0];
    EXPECT_EQ(a.prompt, "p, \"q\"");
    EXPECT_FALSE(a.should_trigger);
    EXPECT_EQ(a.tags, (Tags{"smoke", "selection"}));
    EXPECT_EQ(a.workspace_subdir, std::filesystem::path("fix"));
    // A row that names no split gets train added at the end. A split: tag loses its prefix and
    // moves behind the plain tags, so "split:test extra" becomes extra, test.
    EXPECT_EQ(suite.cases[1].tags, (Tags{"a,b", "c", "train"}));
    EXPECT_TRUE(suite.cases[1].should_trigger);
    EXPECT_EQ(suite.cases[2].tags, (Tags{""})) << "an empty split name is kept as a tag";
    EXPECT_TRUE(suite.cases[2].should_trigger) << "0 is not false";
    const EvalCase& bare = suite.cases[3];
    EXPECT_EQ(bare.prompt, "");
    EXPECT_FALSE(bare.should_trigger);
    EXPECT_EQ(bare.tags, (Tags{"train"}));
    EXPECT_EQ(bare.workspace_subdir, std::nullopt);
    EXPECT_EQ(suite.cases[4].id, "d") << "ids are not checked for repeats";
    EXPECT_EQ(suite.cases[4].tags, (Tags{"extra", "test"}));
    EXPECT_EQ(suite.selection_count, 1u);
    // Both counts leave out the test case: of five cases one is selection, one is test, and b, c
    // and the bare d make three.
    EXPECT_EQ(suite.train_count, 3u) << "the empty split name counts as train";
}

TEST_F(SuiteFile, TheSplitColumnWinsOverTagsAndIsTakenAsWritten) {
    const LoadedSuite suite = load(
        "id,prompt,should_trigger,tags,split\n"
        "a,p,true,train,selection\n"
        "b,p,true,split:test,\n"
        "c,p,true,,Selection\n"
        "d,p,true,,test\n");
    // The train tag stands before the added selection, and the case is counted as train. With b,
    // whose empty split cell falls back to train, and c, whose capital letter matches no split,
    // that makes three.
    EXPECT_EQ(suite.cases[0].tags, (Tags{"train", "selection"}));
    EXPECT_EQ(suite.cases[1].tags, (Tags{"train"}));
    EXPECT_EQ(suite.cases[2].tags, (Tags{"Selection"}));
    EXPECT_EQ(suite.train_count, 3u);
    EXPECT_EQ(suite.selection_count, 0u);
}

}  // namespace
}  // namespace plumewise::agents::skillopt::config
