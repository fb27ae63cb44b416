#pragma once

// Progress shown on a terminal line that is written over in place: `index rebuild`'s counter on
// standard output, and the core's long steps on standard error. Nothing of it is ever shown when
// PLUMEWISE_NO_PROGRESS is set.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "plumewise/framework/command/run_context.hpp"

namespace plumewise::cli::output {

/// True when PLUMEWISE_NO_PROGRESS is set to valid UTF-8 (any value, the empty one included).
bool no_progress_variable_set();

/// Writes `text` over the line the cursor is on, leaving the line open, and flushes; an empty
/// text erases the line. A failed write is ignored.
void rewrite_terminal_line(std::FILE* stream, std::string_view text);

/// Shows the step that runs as one line on a terminal, cut to the terminal's width, and erases
/// it when the step ends.
class TerminalProgressLine final : public framework::command::ProgressReporter {
public:
    explicit TerminalProgressLine(std::FILE* stream) : stream_(stream) {}

    void start(std::string_view label, std::optional<std::uint64_t> total) override;
    void advance(std::uint64_t steps) override;
    void set_message(std::string_view message) override;
    /// Erases the line; a message that is not empty stays as a line of its own.
    void finish(std::string_view message) override;
    void abandon() override;

private:
    void show(std::string_view text);

    std::FILE* stream_;
};

}  // namespace plumewise::cli::output
