#pragma once

// The terminal a command talks to when it asks the user something: whether standard input is a
// terminal, questions written without a line end, and answers read a line at a time. Commands
// take it as an interface so that tests can answer in their place.

#include <optional>
#include <string>
#include <string_view>

namespace plumewise::cli::output {

class Console {
public:
    virtual ~Console() = default;

    /// True when standard input is a terminal.
    virtual bool input_is_terminal() const = 0;
    /// Writes `text` as it is and flushes. Throws CliError Io when that fails.
    virtual void write(std::string_view text) = 0;
    /// The next line without its line end; none at the end of input. Throws CliError Io.
    virtual std::optional<std::string> read_line() = 0;
};

/// The process's standard input and output.
Console& standard_console();

/// Writes the question ("{label} (default: {default}): ", or "{label} (optional, press Enter to
/// skip): "), reads one line and trims it; an empty answer gives the default, or none.
std::optional<std::string> prompt_line(Console& console, std::string_view label,
                                       const std::optional<std::string>& default_value);

}  // namespace plumewise::cli::output
