#pragma once

#include <stdexcept>
#include <string>
#include <variant>

#include "plumewise/core/errors/errors.hpp"

namespace plumewise::cli::json_boundary {

/// The error of the command-line application. Its what() is the message the user sees after
/// "Error: "; its kind decides the exit status. The core's ServiceError needs no wrapping: the
/// run's end maps it as it is.
class CliError : public std::runtime_error {
public:
    enum class Kind {
        Config,
        InvalidSource,
        Io,
        Search,
        Validation,
        ProjectTomlValidation,
        InvalidDepth,
        SkillNotFound,
        InvalidSemver,
        InvalidIdentifier,
        MissingEmbeddingProvider,
    };

    static CliError config(const std::string& message);
    static CliError invalid_source(const std::string& message);
    static CliError io(core::IoError error);
    static CliError search(core::SearchError error);
    static CliError validation(const std::string& message);
    static CliError project_toml_validation(const std::string& message);
    static CliError invalid_depth(const std::string& message);
    static CliError skill_not_found(core::SkillNotFoundMessage message);
    static CliError invalid_semver(const std::string& message);
    static CliError invalid_identifier(const std::string& message);
    /// `operation` names what needs embeddings, for example "analyze".
    static CliError missing_embedding_provider(const std::string& operation);

    Kind kind() const { return kind_; }
    /// 2 for configuration and I/O errors and for search errors that wrap a service error; 1 for
    /// every other kind.
    int exit_status() const;

    const core::SearchError* search_error() const { return std::get_if<core::SearchError>(&payload_); }
    const core::SkillNotFoundMessage* skill_not_found_message() const {
        return std::get_if<core::SkillNotFoundMessage>(&payload_);
    }

private:
    using Payload = std::variant<std::monostate, core::IoError, core::SearchError, core::SkillNotFoundMessage>;
    CliError(Kind kind, const std::string& display, Payload payload = {});

    Kind kind_;
    Payload payload_;
};

}  // namespace plumewise::cli::json_boundary
