// The removal question: what it shows, which answers go ahead, and that --force asks nothing.

#include "commands/common/removal_confirmation.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "../../scripted_console.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"

namespace plumewise::cli::common {
namespace {

using testing::ScriptedConsole;

// Runs the question for one item without force and turns both outcomes into text that a test can
// compare. Cancelling is signalled by a thrown CliError, whose message is returned; a plain return
// of confirm_removal means go ahead and gives "confirmed". An empty deque leaves the console with
// no answer to give.
std::string verdict(std::deque<std::string> answers) {
    ScriptedConsole console(std::move(answers));
    try {
        confirm_removal(std::vector<std::string>{"x"}, false, console);
    } catch (const json_boundary::CliError& error) {
        return error.what();
    }
    return "confirmed";
}

// The rule under test is a closed list of accepted answers: whatever is not recognised as a yes
// cancels, so a typing slip cannot remove anything.
TEST(RemovalConfirmation, YesInAnyCaseAndWithBlanksConfirmsAndEverythingElseCancels) {
    // Blanks around the word, tabs included, and letter case are ignored: both " YES " and "\tYes"
    // count as yes.
    for (const std::string answer : {"y", "Y", "yes", " YES ", "\tYes"}) EXPECT_EQ(verdict({answer}), "confirmed") << answer;
    // The whole answer must match, not just its start: "yep" and "y y" both begin with y and still
    // cancel. So does an empty answer, which means there is no default of yes.
    for (const std::string answer : {"n", "no", "yep", "", "y y"}) {
        EXPECT_EQ(verdict({answer}), "Validation error: Removal cancelled; no changes were applied") << answer;
    }
    // Input that ends before an answer arrives must cancel with the same message as a no, so a run
    // without a terminal does not remove skills by accident.
    EXPECT_EQ(verdict({}), "Validation error: Removal cancelled; no changes were applied");  // end of input
}

// Covers the exact wording of the prompt and, with force set, the absence of one.
TEST(RemovalConfirmation, ShowsEachItemAndAsksOnceWithoutALineEnd) {
    ScriptedConsole console({"y"});
    confirm_removal(std::vector<std::string>{"a", "bundle team"}, false, console);
    // The expected vector has a single element, so the warning, the item list and the question
    // must reach the console in one call. The text stops after "(y/n): " without a newline, which
    // keeps the typed answer on the same line as the question.
    EXPECT_EQ(console.asked, std::vector<std::string>{"[WARNING] This will permanently remove the following skills:\n"
                                                      "  - a\n  - bundle team\nAre you sure you want to continue? (y/n): "});

    // No answer is queued here. With force set, the call must return normally without asking,
    // since a CliError escaping from it would fail the test as well.
    ScriptedConsole forced({});
    confirm_removal(std::vector<std::string>{"a"}, true, forced);
    EXPECT_TRUE(forced.asked.empty());
}

}  // namespace
}  // namespace plumewise::cli::common
