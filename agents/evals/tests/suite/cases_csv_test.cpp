/*
 * Writes small CSV files into scratch folders, parses them and compares the outcome as one string.
 * A successful parse goes through render and a CasesCsvError gives its message, so good and bad
 * inputs share the same tables. The tests cover the CSV syntax and column rules, then the limits
 * on ids and fixture folders, and last the files that cannot be read.
 */
#include "plumewise/agents/evals/suite/cases_csv.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::evals::suite {
namespace {

// A case as one short line: "id:prompt:T" (T or F for should_trigger), then " #tag" per tag,
// " @subdir" and " name=value" per further column; cases are joined by " | ".
std::string render(const std::vector<EvalCase>& cases) {
    std::string out;
    for (const EvalCase& c : cases) {
        // Works as a "not the first case" test because each case adds at least its colons, even
        // with an empty id and prompt.
        if (!out.empty()) out += " | ";
        out += c.id + ":" + c.prompt + ":" + (c.should_trigger ? "T" : "F");
        for (const std::string& tag : c.tags) out += " #" + tag;
        if (c.workspace_subdir) out += " @" + c.workspace_subdir->string();
        for (const auto& [name, value] : c.extra_columns) out += " " + name + "=" + value;
    }
    return out;
}

// An empty result means a file that parsed to no cases. Exceptions of other types pass through and
// fail the test.
std::string outcome(const std::filesystem::path& path) {
    try {
        return render(parse_cases_csv(path));
    } catch (const CasesCsvError& error) {
        return error.what();
    }
}

// The first test uses `text` as the whole file, the second only as the workspace_subdir value of
// one record.
struct Case {
    std::string text;
    std::string expected;
};

TEST(CasesCsv, ReadsEveryCaseOrNamesTheFirstProblem) {
    const std::string header = "id,prompt,should_trigger\n";
    const std::vector<Case> cases = {
        {"id,prompt\na,x\n", "EVAL_INVALID_CSV: Missing required column: should_trigger"},
        {"\xEF\xBB\xBFid,prompt,should_trigger\na,x,true\n", "EVAL_INVALID_CSV: Missing required column: id"},
        {header + " a ,x,true\n\n,, \na,y,false\n", "EVAL_INVALID_CSV: Duplicate case id 'a' at line 3"},
        {header + "a\n", "EVAL_INVALID_CSV: Missing prompt at line 2"},
        {header + ",x,true\n", "EVAL_INVALID_CSV: Missing id at line 2"},
        {header + "c1,\"oops,true\n", "EVAL_INVALID_CSV: Unbalanced quote: a quoted field is never closed"},
        {"\n , ,\n,,\n", "EVAL_INVALID_CSV: CSV is empty"},
        {"", "EVAL_INVALID_CSV: CSV is empty"},
        {header, ""},
        // Blank records are dropped before the header too, and lines count kept records only.
        {"\n,,\n" + header + "a,x,1\n\n", "a:x:T"},
        {header + "a,,true\n", "a::T"},
        {header + "a,x,1,past,the,header\n", "a:x:T"},
        {"id,prompt,should_trigger\r\na,\"say \"\"hi\"\", then\nstop\",true\r\n", "a:say \"hi\", then\nstop:T"},
        // A lone carriage return is content: this is one record, a header without cases.
        {"id,prompt,should_trigger,x\ra,x,true\r", ""},
        {header + "a,x,TRUE\nb,x, True \nc,x,1\nd,x,yes\ne,x,0\nf,x,\ng,x\n",
         "a:x:T | b:x:T | c:x:T | d:x:F | e:x:F | f:x:F | g:x:F"},
        {"id,prompt,should_trigger,tags\na,x,1,\"a, b,,c\"\nb,x,1,\"ab\"cd\nc,x,1,\",,\"\nd,x,1\ne,x,1,\"\"\"x\"\"\"\n",
         "a:x:T #a #b #c | b:x:T #abcd | c:x:T | d:x:T | e:x:T #x"},
        {"id,prompt,should_trigger,id,x,x,,\na,p,1,b,left,right,z\nb,p,1,c,left\n", "a:p:T x=right | b:p:T x=left"},
        {"id,prompt,should_trigger,note\na,p,1, n \nb,p,1\nc,p,1,,extra\n", "a:p:T note=n | b:p:T | c:p:T note="},
        {"id,prompt,should_trigger,workspace_subdir\na,p,1,fixtures/a\nb,p,1, \n", "a:p:T @fixtures/a | b:p:T"},
    };
    for (const Case& c : cases) {
        // A fresh folder for each row, so no file of an earlier row is there.
        testing::ScratchDir dir;
        EXPECT_EQ(outcome(dir.write("prompts.csv", c.text)), c.expected) << c.text;
    }
}

TEST(CasesCsv, RefusesFixtureFoldersOutsideTheWorkspaceAndIdsThatAreNoFolderNames) {
    // A ".." part is enough for a refusal, and a backslash separates parts too: `a\..\b` is
    // refused although it would lead back to b. "..b" is an ordinary name and passes.
    const std::vector<Case> cases = {
        {"/etc", "EVAL_INVALID_CSV: workspace_subdir '/etc' at line 2 must be a relative path inside the workspace"},
        {"../x", "EVAL_INVALID_CSV: workspace_subdir '../x' at line 2 must be a relative path inside the workspace"},
        {"a/../../b",
         "EVAL_INVALID_CSV: workspace_subdir 'a/../../b' at line 2 must be a relative path inside the workspace"},
        {"a\\..\\b",
         "EVAL_INVALID_CSV: workspace_subdir 'a\\..\\b' at line 2 must be a relative path inside the workspace"},
        {"a/..b/c", "ok:p:T @a/..b/c"},
    };
    for (const Case& c : cases) {
        testing::ScratchDir dir;
        const auto path = dir.write("prompts.csv", "id,prompt,should_trigger,workspace_subdir\nok,p,1," + c.text + "\n");
        EXPECT_EQ(outcome(path), c.expected) << c.text;
    }
    for (const std::string& id : std::vector<std::string>{".", "..", "a/b", "a\\b"}) {
        testing::ScratchDir dir;
        const auto path = dir.write("prompts.csv", "id,prompt,should_trigger\nok,p,1\n" + id + ",p,1\n");
        EXPECT_EQ(outcome(path), "EVAL_INVALID_CSV: Case id '" + id + "' at line 3 is not a plain folder name");
    }
    // Names the agent folder of a run uses itself.
    for (const std::string& id : std::vector<std::string>{"summary.json", "workspaces"}) {
        testing::ScratchDir dir;
        const auto path = dir.write("prompts.csv", "id,prompt,should_trigger\nok,p,1\n" + id + ",p,1\n");
        EXPECT_EQ(outcome(path), "EVAL_INVALID_CSV: Case id '" + id + "' at line 3 names a file of the run folder");
    }
    testing::ScratchDir dir;
    try {
        // The length is given because the text holds a NUL, where a plain C string would end: 25
        // bytes of header and 8 of record make 33.
        parse_cases_csv(dir.write("nul.csv", std::string("id,prompt,should_trigger\na\0b,p,1\n", 33)));
        // Unlike FAIL, this does not leave the test, so the colon check below still runs.
        ADD_FAILURE() << "read an id holding NUL";
    } catch (const CasesCsvError& error) {
        // Compares detail(), a text without the error code, at its full 50 bytes; a comparison
        // through what() would stop at the NUL.
        EXPECT_EQ(error.detail(), std::string("Case id 'a\0b' at line 2 is not a plain folder name", 50));
    }
    // A colon is allowed in an id, so the first two parts of this rendering are the id "a:b".
    EXPECT_EQ(outcome(dir.write("prompts.csv", "id,prompt,should_trigger\na:b,p,1\n")), "a:b:p:T");
}

TEST(CasesCsv, SaysWhenTheFileIsMissingOrUnreadable) {
    testing::ScratchDir dir;
    const auto missing = dir.path() / "none.csv";
    EXPECT_EQ(outcome(missing), "EVAL_PROMPTS_NOT_FOUND: Prompts CSV file not found: " + missing.string());
    // The bad byte sits in the prompt, and the whole file is refused rather than the byte
    // replaced.
    EXPECT_EQ(outcome(dir.write("bad.csv", "id,prompt,should_trigger\na,\xff,1\n")),
              "EVAL_INVALID_CSV: IO error: stream did not contain valid UTF-8");
    EXPECT_EQ(outcome(dir.path()), "EVAL_INVALID_CSV: IO error: Is a directory");
}

}  // namespace
}  // namespace plumewise::agents::evals::suite
