/*
 * Each test starts the built program in a scratch home and judges it by exit status, standard
 * output and standard error alone. Together they pin what happens before a command does its work:
 * moved commands are refused, usage errors are reported, help is shown. The version test builds
 * its own environment, since it needs the loader's trace.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "plumewise_run.hpp"

namespace plumewise::e2e {
namespace {

TEST(StartUp, RefusesTheFormerTopLevelSkillCommandsBeforeAnythingRuns) {
    struct Case {
        std::vector<std::string> args;
        std::string word;
    };
    // Options before the command are skipped along with their values. In the last case "skill" is
    // the value of --skills-dir, so "add" is the command word, and the --json after it does not
    // turn the refusal into a document.
    const Case cases[] = {
        {{"add", "foo"}, "add"},
        {{"--global", "list"}, "list"},
        {{"-v", "--skills-dir", "x", "read"}, "read"},
        {{"--skills-dir=x", "search", "q"}, "search"},
        {{"--skills-dir", "skill", "add", "x", "--json"}, "add"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        testing::ScratchHome home;
        const auto result = run_plumewise(home, c.args);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "Error: skill commands moved to 'plumewise skill " + c.word + "'; run 'plumewise skill " +
                                  c.word + " --help' for usage\n");
    }
}

// The network, crypto and archive libraries, and the many they bring, load with their first use,
// not for every run.
TEST(StartUp, VersionLoadsNoNetworkCryptoOrArchiveLibrary) {
    testing::ScratchHome home;
    testing::Environment env = home.environment();
    // The glibc loader then writes its library searches and initialiser calls to standard error.
    env["LD_DEBUG"] = "libs";
    const auto result = testing::run_program({.argv = {plumewise_binary(), "--version"}, .env = env, .cwd = home.home()});
    EXPECT_EQ(result.exit_code, 0);
    // Without this check, a loader that ignores LD_DEBUG would let the three absence checks below
    // pass on empty output.
    ASSERT_NE(result.err.find("calling init:"), std::string::npos) << "the loader reported nothing";
    EXPECT_EQ(result.err.find("libcurl"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("libcrypto"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("libarchive"), std::string::npos) << result.err;
}

TEST(StartUp, AUsageErrorIsPrintedOnceAndExitsOne) {
    testing::ScratchHome home;
    const auto result = run_plumewise(home, {"nosuch"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("error[E001]"), std::string::npos) << result.err;
    // The search is case-sensitive: "error[E001]" does not match, so a hit would be a second
    // report of the same error.
    EXPECT_EQ(result.err.find("Error: "), std::string::npos) << result.err;
}

TEST(StartUp, InJsonModeAUsageErrorEndsWithOneFailureDocument) {
    testing::ScratchHome home;
    // "--json" ends the moved-command walk, so the framework reports the unknown command.
    const auto result = run_plumewise(home, {"--json", "add", "x"});
    EXPECT_EQ(result.exit_code, 1);
    ASSERT_FALSE(result.out.empty());
    const nlohmann::json document = nlohmann::json::parse(result.out);
    EXPECT_EQ(document["success"], false);
    const std::string message = document["error"]["message"];
    // The message is taken from the output itself, so the shape is pinned and not the wording. The
    // library sorts object keys, which puts "error" before "success".
    const nlohmann::json expected = {{"error", {{"message", message}}}, {"success", false}};
    EXPECT_EQ(result.out, expected.dump() + "\n");
    const std::size_t framework_line = result.err.find("error[E00");
    const std::size_t error_line = result.err.find("Error: " + message + "\n");
    EXPECT_NE(framework_line, std::string::npos) << result.err;
    EXPECT_NE(error_line, std::string::npos) << result.err;
    // A missing error line would be npos, the largest value, and pass here; the two checks above
    // rule that out.
    EXPECT_LT(framework_line, error_line);
}

TEST(StartUp, NoArgumentsShowTheTopLevelHelp) {
    testing::ScratchHome home;
    const auto result = run_plumewise(home, {});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("Skills and projects"), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace plumewise::e2e
