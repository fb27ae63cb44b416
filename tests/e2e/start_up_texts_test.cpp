// What the short runs print, pinned whole: the top-level help, the version and the usage errors of
// unknown commands, each built from no more of the command tree than its arguments reach.

#include <gtest/gtest.h>

#include "plumewise/testing/golden.hpp"
#include "plumewise_run.hpp"

namespace plumewise::e2e {
namespace {

using Words = std::vector<std::string>;

// The help shows the program as it was started; the file shows it as a user types it.
std::string as_typed(std::string text) {
    const std::string binary = plumewise_binary();
    for (std::size_t at = text.find(binary); at != std::string::npos; at = text.find(binary, at)) {
        text.replace(at, binary.size(), "plumewise");
    }
    return text;
}

std::string transcript(const testing::ScratchHome& home, const Words& args) {
    const auto result = run_plumewise(home, args);
    std::string shown = "$ plumewise";
    for (const std::string& word : args) shown += " " + word;
    return shown + "\n[exit " + std::to_string(result.exit_code) + "]\n--- stdout\n" + as_typed(result.out) +
           "--- stderr\n" + as_typed(result.err) + "\n";
}

TEST(StartUpTexts, MatchTheGoldenTranscript) {
    const Words cases[] = {
        {},
        {"--help"},
        {"-h"},
        {"--help", "skill"},
        {"--version"},
        {"-V"},
        {"version"},
        {"--version", "extra"},
        {"-V", "skill"},
        {"frobnicate"},
        {"skil"},
        {"--json", "frobnicate"},
        {"skill", "frob"},
        {"cache", "info", "--frob"},
        {"mcp", "frob"},
        {"cli", "frob"},
        {"skill", "--help"},
        {"project", "--help"},
        {"bundle", "--help"},
        {"repo", "--help"},
        {"cache", "--help"},
        {"managed", "--help"},
    };
    testing::ScratchHome home;
    std::string text;
    for (const Words& args : cases) text += transcript(home, args);
    testing::expect_golden(text, "start_up_texts.txt");
}

}  // namespace
}  // namespace plumewise::e2e
