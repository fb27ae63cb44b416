#pragma once

// The question a removal asks before it deletes anything; `skill remove` and `bundle remove` share it.

#include <span>
#include <string>

#include "plumewise/cli/output/console.hpp"

namespace plumewise::cli::common {

/// Returns at once with `force`. Otherwise shows the items, one a line, asks "Are you sure you
/// want to continue? (y/n): " and returns when the answer, trimmed and lower-cased, is "y" or
/// "yes". Throws CliError: Validation "Removal cancelled; no changes were applied" for any other
/// answer and the end of input, Io when the terminal fails.
void confirm_removal(std::span<const std::string> items, bool force, output::Console& console = output::standard_console());

}  // namespace plumewise::cli::common
