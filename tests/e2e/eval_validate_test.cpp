/*
 * Runs `eval validate` on a small project and checks its exit code, its text or JSON on stdout,
 * and its errors and warnings on stderr. GoogleTest builds the fixture anew for each test, so a
 * suite or checks.toml that one test rewrites does not reach the next. Within a test the order
 * counts: a run sees the files as last written, and some tests rewrite them between runs to turn a
 * refusal into a warning.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "eval_project.hpp"

namespace plumewise::e2e {
namespace {

class EvalValidateTest : public ::testing::Test {
protected:
    // project_ is declared below but built before this body runs, so the suite can be written
    // here. The threshold comes back in the settings that the first test compares in full.
    EvalValidateTest() { project_.suite("c1,Say hi,false,\n", "checks = \"checks.toml\"\npass_threshold = 0.5\n"); }
    EvalProject project_{{"claude"}};
};

TEST_F(EvalValidateTest, PrintsTheResolvedSettingsOfAValidSuite) {
    const auto result = project_.run({"eval", "validate"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const std::string root = project_.root().string();
    // The whole text is compared, so a new setting or another order fails here. The fixture passes
    // only checks and pass_threshold; the time-out, trials_per_case, parallel and
    // fail_on_missing_agent are not among its lines.
    EXPECT_EQ(result.out, "eval configuration: valid\n  prompts: " + root + "/prompts.csv\n  cases: 1\n  checks: " + root +
                              "/checks.toml\n  check count: 0\n  timeout: 900s\n  trials_per_case: 1\n  parallel: 0\n"
                              "  pass_threshold: 0.5\n  fail_on_missing_agent: true\n");

    const auto json = project_.run({"eval", "validate", "--json"});
    EXPECT_EQ(json.exit_code, 0) << json.err;
    const auto document = nlohmann::json::parse(json.out);
    // The setting that the text shows as 0 is null here. The document is const, and the const
    // operator[] of nlohmann::json needs the key to exist, so null must be written out rather than
    // left out.
    EXPECT_EQ(document["parallel"], nullptr);
    EXPECT_EQ(document["judges"], nlohmann::json::array());
    EXPECT_EQ(document["agents"], nlohmann::json::object());
    EXPECT_EQ(document["unscoreable"], nlohmann::json::object());
    EXPECT_EQ(document["case_count"], 1);
    EXPECT_EQ(document["valid"], true);
}

TEST_F(EvalValidateTest, ProbesTheSelectedRuntimesAndNamesThoseThatCannotScore) {
    const auto result = project_.run({"eval", "validate", "--agent", "claude", "--agent", "tarnex"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const std::string tail = "  agent 'claude': available\n  agent 'tarnex': available, cannot score this suite\n"
                             "  agent 'tarnex' has no score:\n  check 'skill_invoked' on case 'c1': ";
    EXPECT_NE(result.out.find(tail), std::string::npos) << result.out;

    const auto json = project_.run({"eval", "validate", "--agent", "claude", "--agent", "tarnex", "--json"});
    const auto document = nlohmann::json::parse(json.out);
    // tarnex is true although it cannot score the suite: this map tells only availability, and the
    // reason for having no score goes to `unscoreable`.
    EXPECT_EQ(document["agents"], (nlohmann::json{{"claude", true}, {"tarnex", true}}));
    EXPECT_TRUE(document["unscoreable"]["tarnex"].get<std::string>().starts_with("  check 'skill_invoked' on case 'c1'"));
}

TEST_F(EvalValidateTest, RefusesJudgesWithProblemsAndShowsTheirWarnings) {
    // `{{nope}}` is the one problem counted: the prompt uses both other variables, so no warning
    // about them mixes in.
    project_.write("checks.toml",
                   "[[judge]]\nname = \"q\"\nmodel = \"m\"\nbase_url = \"http://127.0.0.1:9/v1\"\n"
                   "prompt = \"{{rubric}} {{output_contract}} {{nope}}\"\n"
                   "[[judge.criterion]]\nname = \"good\"\nkind = \"bool\"\ndescription = \"d\"\n");
    const auto bad = project_.run({"eval", "validate"});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_NE(bad.err.find("Error: Configuration error: EVAL_JUDGE_INVALID: 1 problem declared in '" +
                           (project_.root() / "checks.toml").string() + "':\nerror: judge 'q': `prompt`: unknown template variable `{{nope}}`"),
              std::string::npos)
        << bad.err;

    // Without `{{nope}}` nothing is refused; leaving out `{{rubric}}` only warns, so the exit code
    // is 0 and the judge is still listed.
    project_.write("checks.toml",
                   "[[judge]]\nname = \"q\"\nmodel = \"m\"\nbase_url = \"http://127.0.0.1:9/v1\"\n"
                   "prompt = \"{{output_contract}}\"\n"
                   "[[judge.criterion]]\nname = \"good\"\nkind = \"bool\"\ndescription = \"d\"\n");
    const auto warned = project_.run({"eval", "validate"});
    EXPECT_EQ(warned.exit_code, 0) << warned.err;
    EXPECT_NE(warned.out.find("  judges: q\n"), std::string::npos) << warned.out;
    EXPECT_NE(warned.err.find("warning: judge 'q': prompt does not use `{{rubric}}`"), std::string::npos) << warned.err;
}

TEST_F(EvalValidateTest, AMissingRuntimeOnlyWarnsWhenTheProjectAllowsIt) {
    // gemini is a supported runtime that is not on PATH here.
    const auto strict = project_.run({"eval", "validate", "--agent", "gemini"});
    EXPECT_EQ(strict.exit_code, 2);
    EXPECT_TRUE(last_line(strict.err).starts_with(
        "Error: Configuration error: RUNTIME_UNKNOWN_ID: Unknown runtime ID(s): gemini. Available: claude, "))
        << strict.err;

    project_.suite("c1,Say hi,false,\n", "checks = \"checks.toml\"\nfail_on_missing_agent = false\n");
    const auto lenient = project_.run({"eval", "validate", "--agent", "claude", "--agent", "gemini"});
    EXPECT_EQ(lenient.exit_code, 0) << lenient.err;
    EXPECT_NE(lenient.err.find("warning: agent 'gemini' is not available (fail_on_missing_agent=false, continuing)\n"),
              std::string::npos)
        << lenient.err;
    EXPECT_NE(lenient.out.find("  agent 'claude': available\n  agent 'gemini': unavailable"), std::string::npos)
        << lenient.out;

    // The suite still says fail_on_missing_agent = false here, which excuses a supported runtime
    // that is absent but not an ID that names none.
    const auto unknown = project_.run({"eval", "validate", "--agent", "nope"});
    EXPECT_EQ(unknown.exit_code, 2);
    EXPECT_TRUE(last_line(unknown.err).starts_with(
        "Error: Configuration error: RUNTIME_UNKNOWN_ID: Unknown runtime ID(s): nope. Available: "))
        << unknown.err;
}

TEST_F(EvalValidateTest, RefusesCaseIdsThatNameFilesOfTheRunFolder) {
    for (const std::string id : {"summary.json", "workspaces"}) {
        project_.suite("c1,Say hi,false,\n" + id + ",x,false,\n", "checks = \"checks.toml\"\n");
        const auto result = project_.run({"eval", "validate"});
        EXPECT_EQ(result.exit_code, 2) << id;
        EXPECT_EQ(last_line(result.err), "Error: Configuration error: EVAL_INVALID_CSV: Case id '" + id +
                                             "' at line 3 names a file of the run folder");
    }
}

}  // namespace
}  // namespace plumewise::e2e
