#include "commands/skill/skill_folder_validation.hpp"

#include <string>

#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/validation/skill_validation.hpp"
#include "plumewise/foundation/text/debug_text.hpp"

namespace plumewise::cli::skill {

namespace {

constexpr std::string_view kValidationLog = "plumewise::utils";

std::string_view kind_name(core::ServiceError::Kind kind) {
    using Kind = core::ServiceError::Kind;
    switch (kind) {
        case Kind::Storage:
            return "Storage";
        case Kind::Execution:
            return "Execution";
        case Kind::Validation:
            return "Validation";
        case Kind::Event:
            return "Event";
        case Kind::Io:
            return "Io";
        case Kind::Config:
            return "Config";
        case Kind::SkillNotFound:
            return "SkillNotFound";
        case Kind::InvalidOperation:
            return "InvalidOperation";
        case Kind::AlreadyIndexed:
            return "AlreadyIndexed";
        case Kind::Custom:
            return "Custom";
        case Kind::Source:
            return "Source";
        case Kind::Repository:
            return "Repository";
        case Kind::TomlRead:
            return "TomlRead";
        case Kind::TomlWrite:
            return "TomlWrite";
        case Kind::YamlRead:
            return "YamlRead";
    }
    return "Custom";
}

// The error's diagnostic form: its kind and, in parentheses, its detail quoted, or for an I/O
// error the operating system's code and text.
std::string diagnostic_form(const core::ServiceError& error) {
    std::string detail;
    if (const core::IoError* io = error.io_error()) {
        detail = "Os { code: " + std::to_string(io->code().value()) + ", message: " + foundation::text::debug_quoted(io->message()) +
                 " }";
    } else {
        detail = foundation::text::debug_quoted(error.detail().empty() ? std::string(error.what()) : error.detail());
    }
    return std::string(kind_name(error.kind())) + "(" + detail + ")";
}

std::string findings_text(const core::validation::SkillValidationResult& result) {
    std::string text;
    for (const core::validation::SkillValidationError& finding : result.errors) {
        text += (text.empty() ? "" : "\n") + finding.display();
    }
    return text;
}

}  // namespace

void validate_skill_folder(const std::filesystem::path& folder) {
    core::validation::SkillValidationResult result;
    try {
        result = core::validation::validate_skill_folder(folder);
    } catch (const core::ServiceError& error) {
        throw json_boundary::CliError::validation("Validation failed: " + diagnostic_form(error));
    }
    if (!result.is_valid) throw json_boundary::CliError::validation(findings_text(result));
    for (const std::string& advisory : result.warnings) {
        core::logging::debug(kValidationLog, "Skill validation advisory: {}", advisory);
    }
}

}  // namespace plumewise::cli::skill
