#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace plumewise::agents::skillopt::config {

/// The one error of skill optimisation besides the trainer's; `what()` is the display text. The
/// `optimization` commands fail with it: Io as a read or write failure, every other kind as a
/// refusal of the configuration.
class SkilloptError : public std::runtime_error {
public:
    enum class Kind {
        Refusal,   ///< an input or a run folder refused, with its OPTIMIZE_, SKILLOPT_ or TEXTGRAD_ text
        TextRead,  ///< a file not read as text: the system's text, or "stream did not contain valid UTF-8"
        Io,        ///< a read or write failure of the file system, with the system's error
    };

    static SkilloptError refusal(const std::string& message);
    static SkilloptError text_read(const std::string& reason);
    static SkilloptError io(std::error_code code, const std::string& message);
    /// The failure of a file-system call: its system text and path.
    static SkilloptError io(const std::filesystem::filesystem_error& error);

    Kind kind() const noexcept { return kind_; }
    /// The system's error of an Io failure.
    const std::error_code& code() const noexcept { return code_; }

private:
    SkilloptError(Kind kind, const std::string& message, std::error_code code = {})
        : std::runtime_error(message), kind_(kind), code_(code) {}

    Kind kind_;
    std::error_code code_;
};

}  // namespace plumewise::agents::skillopt::config
