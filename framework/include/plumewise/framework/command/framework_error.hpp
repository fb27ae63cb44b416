#pragma once

#include <optional>
#include <string>
#include <vector>

namespace plumewise::framework::command {

/// The stage that raised a FrameworkError.
enum class ErrorCategory {
    Parse,       ///< the command line did not match the grammar
    Validation,  ///< a value was rejected by its type or a declared rule
    Usage,       ///< a built-in command rejected its own arguments
};

/// A usage problem in the framework's format: "error[{code}]: {message}" and an optional hint.
struct FrameworkError {
    std::string message;
    std::optional<std::string> hint;
    std::optional<std::string> detail;  ///< the offending word or value; not printed
    std::string code;                   ///< "E001", "DR003", ...
    ErrorCategory category = ErrorCategory::Parse;

    bool operator==(const FrameworkError&) const = default;
};

/// The printed form: the error line and, when there is a hint, "  hint: {hint}".
std::string format_framework_error(const FrameworkError& error);

/// Writes the printed form to standard error in one write; a failed write is ignored.
void print_framework_error(const FrameworkError& error);

/// Prints each error in order.
void print_framework_errors(const std::vector<FrameworkError>& errors);

}  // namespace plumewise::framework::command
