/*
 * Runs the core's skill folder check and turns its outcome into command line errors: a failed read
 * and a list of findings both become a CliError Validation, while the warnings of a passing folder
 * go to the debug log. The two helpers only build message text. The warnings are reached after
 * both throws, so those of a refused folder are not logged.
 */
#include "commands/skill/skill_folder_validation.hpp"

#include <string>

#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/validation/skill_validation.hpp"

namespace plumewise::cli::skill {

namespace {

constexpr std::string_view kValidationLog = "plumewise::utils";

// The error's own words: a reader's failure says what the file holds and what is allowed, with
// no error kind or quoting around it.
std::string plain_text(const core::ServiceError& error) {
    return error.detail().empty() ? std::string(error.what()) : error.detail();
}

std::string findings_text(const core::validation::SkillValidationResult& result) {
    std::string text;
    for (const core::validation::SkillValidationError& finding : result.errors) {
        // The line break goes before each finding but the first, so the text has no trailing line
        // end.
        text += (text.empty() ? "" : "\n") + finding.display();
    }
    return text;
}

}  // namespace

void validate_skill_folder(const std::filesystem::path& folder, FolderNamed named) {
    const std::string failed_for = "Validation failed for " + folder.string() + ": ";
    core::validation::SkillValidationResult result;
    try {
        result = core::validation::validate_skill_folder(folder);
    } catch (const core::ServiceError& error) {
        throw json_boundary::CliError::validation(failed_for + plain_text(error));
    }
    if (!result.is_valid) {
        // Without Always the findings stand alone, while a read failure above names the folder in
        // either mode.
        throw json_boundary::CliError::validation((named == FolderNamed::Always ? failed_for : "") + findings_text(result));
    }
    for (const std::string& advisory : result.warnings) {
        core::logging::debug(kValidationLog, "Skill validation advisory: {}", advisory);
    }
}

}  // namespace plumewise::cli::skill
