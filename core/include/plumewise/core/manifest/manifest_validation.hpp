#pragma once

// Checks of what project initialisation writes into a new manifest.

#include <optional>
#include <string>
#include <string_view>

namespace plumewise::core::manifest {

/// "Invalid semantic version format: {text}. Expected MAJOR.MINOR.PATCH" unless `text` is exactly
/// MAJOR.MINOR.PATCH in ASCII digits (no pre-release or build part, no leading "v"); none for such
/// a version.
std::optional<std::string> plain_semver_problem(std::string_view text);

/// "Invalid identifier: {text}. Must contain only alphanumeric characters, hyphens, and underscores".
std::string invalid_identifier_message(std::string_view text);

}  // namespace plumewise::core::manifest
