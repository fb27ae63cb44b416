#include "plumewise/cli/output/progress_line.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::cli::output {

namespace {

// Erases the line the cursor is on and goes back to its start.
constexpr std::string_view kEraseLine = "\r\x1b[K";

/// The terminal's width in characters, or none when the stream is no terminal that tells it.
std::optional<std::size_t> terminal_width(std::FILE* stream) {
    winsize size{};
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
    return size.ws_col;
}

}  // namespace

bool no_progress_variable_set() {
    const char* value = std::getenv("PLUMEWISE_NO_PROGRESS");
    return value != nullptr && foundation::text::is_valid_utf8(value);
}

void rewrite_terminal_line(std::FILE* stream, std::string_view text) {
    std::string line(kEraseLine);
    line += text;
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

void TerminalProgressLine::start(std::string_view label, std::optional<std::uint64_t>) { show(label); }

void TerminalProgressLine::advance(std::uint64_t) {}

void TerminalProgressLine::set_message(std::string_view message) { show(message); }

void TerminalProgressLine::finish(std::string_view message) {
    rewrite_terminal_line(stream_, "");
    if (message.empty()) return;
    const std::string line = std::string(message) + "\n";
    std::fwrite(line.data(), 1, line.size(), stream_);
    std::fflush(stream_);
}

void TerminalProgressLine::abandon() { rewrite_terminal_line(stream_, ""); }

// A line longer than the terminal would wrap, and the erasing would leave its first part behind.
void TerminalProgressLine::show(std::string_view text) {
    const std::optional<std::size_t> width = terminal_width(stream_);
    if (width && foundation::text::count_characters(text) >= *width) {
        std::string cut(foundation::text::leading_characters(text, *width > 1 ? *width - 2 : 0));
        rewrite_terminal_line(stream_, cut + "\u2026");
        return;
    }
    rewrite_terminal_line(stream_, text);
}

}  // namespace plumewise::cli::output
