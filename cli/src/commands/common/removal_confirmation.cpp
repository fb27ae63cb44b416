/*
 * Puts a yes/no question before a removal and answers by control flow: returning means go on, and
 * a refusal leaves by exception, so nothing after the call runs.
 */
#include "commands/common/removal_confirmation.hpp"

#include <algorithm>
#include <cctype>

#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::cli::common {

namespace {

// " YES " becomes "yes" and confirms; "yep" does not.
bool confirms(const std::string& answer) {
    const std::string word = foundation::text::to_lower_ascii(foundation::text::trim_unicode_white_space(answer));
    return word == "y" || word == "yes";
}

}  // namespace

void confirm_removal(std::span<const std::string> items, bool force, output::Console& console) {
    if (force) return;
    // One write, so that no other output lands inside the question.
    std::string question = "[WARNING] This will permanently remove the following skills:\n";
    for (const std::string& item : items) question += "  - " + item + "\n";
    question += "Are you sure you want to continue? (y/n): ";
    console.write(question);
    // End of input gives no line, which becomes an empty answer and so a refusal.
    if (!confirms(console.read_line().value_or(""))) {
        throw json_boundary::CliError::validation("Removal cancelled; no changes were applied");
    }
}

}  // namespace plumewise::cli::common
