#pragma once

// The one golden-file mechanism of the tests: long texts (help, declarations) are pinned in
// files under tests/e2e/golden/. Run the tests with PLUMEWISE_UPDATE_GOLDEN=1 to rewrite the
// files after a deliberate change, then review the difference.

#include <filesystem>
#include <string>
#include <string_view>

namespace plumewise::testing {

/// The golden file `name` (for example "eval_help.txt").
std::filesystem::path golden_file(std::string_view name);

/// Expects `text` to equal the golden file `name`; with PLUMEWISE_UPDATE_GOLDEN set, writes
/// `text` to the file instead.
void expect_golden(const std::string& text, std::string_view name);

}  // namespace plumewise::testing
