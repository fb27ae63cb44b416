/*
 * Builds the command line's errors, one factory per kind, and maps each to a process exit status.
 * A factory fixes the display text with its prefix, while the kind and an optional payload keep
 * the structured cause for later inspection. Callers pass only the bare reason: "x" given to the
 * configuration factory reads "Configuration error: x".
 */
#include "plumewise/cli/json_boundary/cli_error.hpp"

#include <utility>

namespace plumewise::cli::json_boundary {

CliError::CliError(Kind kind, const std::string& display, Payload payload)
    : std::runtime_error(display), kind_(kind), payload_(std::move(payload)) {}

CliError CliError::config(const std::string& message) { return {Kind::Config, "Configuration error: " + message}; }

CliError CliError::invalid_source(const std::string& message) {
    return {Kind::InvalidSource, "Invalid skill source: " + message};
}

CliError CliError::io(core::IoError error) {
    // The text is taken before the error is moved into the payload; afterwards the source may no
    // longer hold its message.
    const std::string display = "IO error: " + error.message();
    return {Kind::Io, display, std::move(error)};
}

CliError CliError::search(core::SearchError error) {
    // No prefix is added, so the search error's own text is shown unchanged.
    const std::string display = error.what();
    return {Kind::Search, display, std::move(error)};
}

CliError CliError::validation(const std::string& message) {
    return {Kind::Validation, "Validation error: " + message};
}

CliError CliError::project_toml_validation(const std::string& message) {
    return {Kind::ProjectTomlValidation, "skill-project.toml validation error: " + message};
}

CliError CliError::invalid_depth(const std::string& message) {
    return {Kind::InvalidDepth, "Invalid depth value: " + message};
}

CliError CliError::skill_not_found(core::SkillNotFoundMessage message) {
    const std::string display = message.to_string();
    return {Kind::SkillNotFound, display, std::move(message)};
}

CliError CliError::invalid_semver(const std::string& message) {
    return {Kind::InvalidSemver, "Invalid semantic version: " + message};
}

CliError CliError::invalid_identifier(const std::string& message) {
    return {Kind::InvalidIdentifier, "Invalid identifier: " + message};
}

CliError CliError::missing_embedding_provider(const std::string& operation) {
    // The operation's name opens the sentence, so it should be passed in a form that reads as its
    // subject.
    return {Kind::MissingEmbeddingProvider,
            operation + " requires an embedding provider. Run 'plumewise cli doctor' for setup guidance."};
}

// Configuration and I/O failures give 2, and so does a search error whose cause is the service.
// Everything else gives 1, including a kind added later without a case here.
int CliError::exit_status() const {
    switch (kind_) {
        case Kind::Config:
        case Kind::Io:
            return 2;
        case Kind::Search:
            // Reading the payload relies on a Search error having been built by search(), which
            // stores the error there.
            return search_error()->kind() == core::SearchError::Kind::Service ? 2 : 1;
        default:
            return 1;
    }
}

}  // namespace plumewise::cli::json_boundary
