/*
 * Gives the command line its terminal input and output, and a prompt built on them. One
 * process-wide console object writes to standard output and reads lines from standard input,
 * turning failures and invalid UTF-8 into CliError. prompt_line works against the Console
 * interface, so another implementation can stand in.
 */
#include "plumewise/cli/output/console.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <system_error>

#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::cli::output {

namespace {

// Reads errno, so call it straight after the failed operation, before another call can overwrite
// it.
[[noreturn]] void throw_io() { throw json_boundary::CliError::io(core::IoError(std::error_code(errno, std::system_category()))); }

class StandardConsole final : public Console {
public:
    bool input_is_terminal() const override { return ::isatty(STDIN_FILENO) == 1; }

    void write(std::string_view text) override {
        // The flush makes a prompt without a line feed visible before the read that follows.
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) throw_io();
    }

    std::optional<std::string> read_line() override {
        std::string line;
        if (!std::getline(std::cin, line)) {
            // End of input is no error: a last line without a line feed is still returned, and the
            // next call gives nullopt.
            if (std::cin.eof()) return std::nullopt;
            throw_io();
        }
        if (!foundation::text::is_valid_utf8(line)) {
            throw json_boundary::CliError::io(core::IoError(std::make_error_code(std::errc::illegal_byte_sequence),
                                                            "stream did not contain valid UTF-8"));
        }
        return line;
    }
};

}  // namespace

Console& standard_console() {
    static StandardConsole console;
    return console;
}

std::optional<std::string> prompt_line(Console& console, std::string_view label,
                                       const std::optional<std::string>& default_value) {
    console.write(std::string(label) + (default_value ? " (default: " + *default_value + "): "
                                                      : std::string(" (optional, press Enter to skip): ")));
    // End of input and a bare Enter both become an empty answer, so both fall to the default, or
    // to nullopt without one.
    const std::string line = console.read_line().value_or("");
    const std::string answer(foundation::text::trim_unicode_white_space(line));
    if (!answer.empty()) return answer;
    return default_value;
}

}  // namespace plumewise::cli::output
