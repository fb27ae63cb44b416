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
        NotAvailable,         ///< a command whose body this build does not have yet
    };

    static AppError command_not_found(std::string_view name);
    static AppError chat_feature_disabled();
    /// The one "not available yet" failure, for the framework's built-ins and the application's
    /// own bodies alike; `command_line` is the program name and the command words.
    static AppError not_available(std::string_view command_line);

    Kind kind() const noexcept { return kind_; }
    /// The error's code ("CHAT_FEATURE_DISABLED", "NOT_AVAILABLE"), or empty.
    std::string_view code() const noexcept;

private:
    AppError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind_;
};

}  // namespace plumewise::framework
