#pragma once

#include <stdexcept>
#include <string>
#include <filesystem>
#include <system_error>

namespace plumewise::agents::skillopt::runs {

/// Why an `optimization` command failed: a refusal with its OPTIMIZE_, SKILLOPT_ or TEXTGRAD_ text
/// (`Config`), or a read or write failure of the file system (`Io`, with the system's error).
class OptimizeError : public std::runtime_error {
public:
    enum class Kind { Config, Io };

    static OptimizeError config(const std::string& message) { return {Kind::Config, message, {}}; }
    static OptimizeError io(std::error_code code, const std::string& message) { return {Kind::Io, message, code}; }
    /// The failure of a file-system call, with its system text and path.
    static OptimizeError io(const std::filesystem::filesystem_error& error);

    Kind kind() const noexcept { return kind_; }
    const std::error_code& code() const noexcept { return code_; }

private:
    OptimizeError(Kind kind, const std::string& message, std::error_code code)
        : std::runtime_error(message), kind_(kind), code_(code) {}

    Kind kind_;
    std::error_code code_;
};

}  // namespace plumewise::agents::skillopt::runs
