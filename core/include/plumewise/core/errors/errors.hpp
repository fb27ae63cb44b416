#pragma once

// The core library's errors. Each error's what() is its user-facing display text; the command
// line prints it and maps the kind to an exit status, the HTTP layer to a status code.

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

namespace plumewise::core {

/// An operating-system I/O error: its code and its text.
class IoError {
public:
    explicit IoError(std::error_code code) : code_(code), message_(code.message()) {}
    IoError(std::error_code code, std::string message) : code_(code), message_(std::move(message)) {}

    const std::error_code& code() const { return code_; }
    const std::string& message() const { return message_; }

private:
    std::error_code code_;
    std::string message_;
};

/// The nested kind of a ServiceError of kind Execution.
class ExecutionError : public std::runtime_error {
public:
    enum class Kind { Failed, ScriptNotFound, InvalidScript, Timeout, ResourceExceeded, SecurityViolation, Io };

    static ExecutionError failed(std::string message) { return {Kind::Failed, std::move(message)}; }
    static ExecutionError script_not_found(std::string message) { return {Kind::ScriptNotFound, std::move(message)}; }
    static ExecutionError invalid_script(std::string message) { return {Kind::InvalidScript, std::move(message)}; }
    static ExecutionError timeout(std::chrono::nanoseconds after) { return {Kind::Timeout, after}; }
    static ExecutionError resource_exceeded(std::string message) {
        return {Kind::ResourceExceeded, std::move(message)};
    }
    static ExecutionError security_violation(std::string message) {
        return {Kind::SecurityViolation, std::move(message)};
    }
    static ExecutionError io(IoError error) { return {Kind::Io, std::move(error)}; }

    Kind kind() const { return kind_; }
    /// The message payload; empty for Timeout and Io.
    const std::string& detail() const;
    /// The payload of Timeout; zero for the other kinds.
    std::chrono::nanoseconds timeout_after() const;
    /// The cause: the I/O error of kind Io, else none.
    const IoError* source() const { return std::get_if<IoError>(&payload_); }

private:
    using Payload = std::variant<std::string, std::chrono::nanoseconds, IoError>;
    ExecutionError(Kind kind, Payload payload);

    Kind kind_;
    Payload payload_;
};

/// The error of the core service, its skill manager, storage and the operations built on them.
class ServiceError : public std::runtime_error {
public:
    enum class Kind {
        Storage,
        Execution,
        Validation,
        Event,
        Io,
        Config,
        SkillNotFound,
        InvalidOperation,
        AlreadyIndexed,
        Custom,
        /// A skill source's failure: its sources file or a listing. The detail carries its own
        /// label ("Network error: ...") and is the whole display text.
        Source,
        /// A repository client's failure. The detail carries its own label ("Client error: ...")
        /// and is the whole display text.
        Repository,
        /// TOML text that does not read into a record; the reader's text is the whole display text.
        TomlRead,
        /// A value that cannot be written as TOML; the writer's text is the whole display text.
        TomlWrite,
        /// YAML text that does not read; the reader's text is the whole display text.
        YamlRead,
    };

    static ServiceError storage(std::string message) { return {Kind::Storage, std::move(message)}; }
    static ServiceError execution(ExecutionError error) { return {Kind::Execution, std::move(error)}; }
    static ServiceError validation(std::string message) { return {Kind::Validation, std::move(message)}; }
    static ServiceError event(std::string message) { return {Kind::Event, std::move(message)}; }
    static ServiceError io(IoError error) { return {Kind::Io, std::move(error)}; }
    static ServiceError config(std::string message) { return {Kind::Config, std::move(message)}; }
    static ServiceError skill_not_found(std::string message) { return {Kind::SkillNotFound, std::move(message)}; }
    static ServiceError invalid_operation(std::string message) { return {Kind::InvalidOperation, std::move(message)}; }
    static ServiceError already_indexed(std::string message) { return {Kind::AlreadyIndexed, std::move(message)}; }
    static ServiceError custom(std::string message) { return {Kind::Custom, std::move(message)}; }
    static ServiceError source(std::string message) { return {Kind::Source, std::move(message)}; }
    static ServiceError repository(std::string message) { return {Kind::Repository, std::move(message)}; }
    static ServiceError toml_read(std::string message) { return {Kind::TomlRead, std::move(message)}; }
    static ServiceError toml_write(std::string message) { return {Kind::TomlWrite, std::move(message)}; }
    static ServiceError yaml_read(std::string message) { return {Kind::YamlRead, std::move(message)}; }

    Kind kind() const { return kind_; }
    /// The message payload; empty for Execution and Io.
    const std::string& detail() const;
    /// The nested error of kind Execution, else none.
    const ExecutionError* execution_error() const { return std::get_if<ExecutionError>(&payload_); }
    /// The I/O error of kind Io, else none.
    const IoError* io_error() const { return std::get_if<IoError>(&payload_); }

    /// Puts `prefix` before the detail, keeping the kind: a caller says what it was doing
    /// ("Failed to load skills.lock: ") without making a new error. Kind Execution keeps its
    /// nested error's text as it is.
    ServiceError& add_context(std::string_view prefix);
    /// Makes this an error of `kind` with the same detail; kinds Execution and Io keep theirs.
    ServiceError& set_kind(Kind kind);

private:
    using Payload = std::variant<std::string, ExecutionError, IoError>;
    ServiceError(Kind kind, Payload payload);

    Kind kind_;
    Payload payload_;
};

/// The result of `call`; a ServiceError it throws goes on with `prefix` as its context.
template <typename Call>
decltype(auto) with_context(std::string_view prefix, Call&& call) {
    try {
        return std::forward<Call>(call)();
    } catch (ServiceError& error) {
        error.add_context(prefix);
        throw;
    }
}

/// The result of `call`; an error of kind `from` it throws goes on as an error of kind `to` with
/// `prefix` as its context, for a caller that words another layer's failure as its own; an error
/// of any other kind goes on as it is.
template <typename Call>
decltype(auto) context_as(ServiceError::Kind from, ServiceError::Kind to, std::string_view prefix, Call&& call) {
    try {
        return std::forward<Call>(call)();
    } catch (ServiceError& error) {
        if (error.kind() != from) throw;
        error.add_context(prefix).set_kind(to);
        throw;
    }
}

/// The result of `call`; a configuration error it throws goes on as an error of `kind` with the
/// same detail, for callers whose words for a file they were handed differ ("Validation error: ").
template <typename Call>
decltype(auto) config_as(ServiceError::Kind kind, Call&& call) {
    return context_as(ServiceError::Kind::Config, kind, "", std::forward<Call>(call));
}

/// The error of the skill search command.
class SearchError : public std::runtime_error {
public:
    enum class Kind { Config, Validation, Service, Repository };

    static SearchError config(std::string message) { return {Kind::Config, "Configuration error: " + message}; }
    static SearchError validation(std::string message) { return {Kind::Validation, "Validation error: " + message}; }
    static SearchError service(ServiceError error) { return SearchError(std::move(error)); }
    static SearchError repository(std::string message) { return {Kind::Repository, "Repository error: " + message}; }

    Kind kind() const { return kind_; }
    /// The wrapped error of kind Service, else none.
    const ServiceError* service_error() const { return service_ ? &*service_ : nullptr; }

private:
    SearchError(Kind kind, const std::string& display) : std::runtime_error(display), kind_(kind) {}
    explicit SearchError(ServiceError error)
        : std::runtime_error(error.what()), kind_(Kind::Service), service_(std::move(error)) {}

    Kind kind_;
    std::optional<ServiceError> service_;
};

/// The multi-line report printed when a skill cannot be found.
struct SkillNotFoundMessage {
    std::string skill_id;
    /// Each place searched, with a short label of what the place is.
    std::vector<std::pair<std::filesystem::path, std::string>> searched_paths;
    /// Commands or hints the user may try next.
    std::vector<std::string> suggestions;

    /// The display text: the not-found line, the searched locations and the suggestions.
    std::string to_string() const;
};

/// `SkillNotFoundMessage { skill_id: "..", searched_paths: [("..", "..")], suggestions: [".."] }`
std::string debug_string(const SkillNotFoundMessage& message);

}  // namespace plumewise::core
