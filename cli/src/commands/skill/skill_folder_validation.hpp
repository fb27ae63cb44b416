#pragma once

#include <filesystem>

namespace plumewise::cli::skill {

/// Checks a local skill folder against the skill rules before it is added: every finding of the
/// folder is reported at once, one per line, as CliError Validation. A SKILL.md that cannot be
/// read ends the check with CliError Validation "Validation failed: {kind}({detail})". Advisories
/// never fail the check; they are logged at debug level. Writes nothing.
/// With FolderNamed::Always, the findings too follow "Validation failed for {folder}: ", for a
/// check of one folder among several.
enum class FolderNamed { OnReadFailure, Always };
void validate_skill_folder(const std::filesystem::path& folder, FolderNamed named = FolderNamed::OnReadFailure);

}  // namespace plumewise::cli::skill
