#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace plumewise::framework {

/// A usage problem that the run loop has already printed. Whoever catches it must not print
/// it again; it only decides the exit status.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}

    static constexpr std::string_view diagnostic_name = "UsageError";
};

/// A failure of the run loop itself that the caller reports: the text is the message to show.
class AppError : public std::runtime_error {
public:
    enum class Kind {
        CommandNotFound,      ///< the matched path names no command
        ChatFeatureDisabled,  ///< `chat` is not part of this build
        NotAvailable,         ///< a built-in whose body this build does not have yet
    };

    static AppError command_not_found(std::string_view name);
    static AppError chat_feature_disabled();
    static AppError not_available(std::string_view command);

    Kind kind() const noexcept { return kind_; }
    /// The error's code: the upper-case word its message begins with, or empty.
    std::string_view code() const noexcept;

private:
    AppError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind_;
};

}  // namespace plumewise::framework
