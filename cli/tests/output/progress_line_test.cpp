/*
 * Runs a TerminalProgressLine on a real pseudo-terminal and compares the exact bytes it sends.
 * Each case gets its own terminal, 26 columns wide, and the bytes are read from the other end
 * after the steps have run. In the expected text, "\r\x1b[K" returns to the first column and
 * erases the line.
 */
#include "plumewise/cli/output/progress_line.hpp"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace plumewise::cli::output {
namespace {

/// A raw pseudo-terminal `columns` wide; what is written to `stream()` is read back from its
/// other end.
class NarrowTerminal {
public:
    explicit NarrowTerminal(unsigned short columns) {
        winsize size{.ws_row = 24, .ws_col = columns, .ws_xpixel = 0, .ws_ypixel = 0};
        // ASSERT macros cannot be used in a constructor, so a failure is recorded and construction
        // goes on.
        EXPECT_EQ(::openpty(&controller_, &terminal_, nullptr, nullptr, &size), 0);
        // Raw mode turns off output processing, which could otherwise change "\n" into "\r\n"
        // before the test reads it.
        termios raw{};
        ::tcgetattr(terminal_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(terminal_, TCSANOW, &raw);
        ::fcntl(controller_, F_SETFL, O_NONBLOCK);
        stream_ = ::fdopen(terminal_, "w");
    }
    ~NarrowTerminal() {
        // Closes terminal_ as well, since fdopen handed that descriptor to the stream; a separate
        // close would be a second one.
        std::fclose(stream_);
        ::close(controller_);
    }
    NarrowTerminal(const NarrowTerminal&) = delete;
    NarrowTerminal& operator=(const NarrowTerminal&) = delete;

    std::FILE* stream() const { return stream_; }
    // Takes the bytes out, so a later call returns only newer ones. The controller end is
    // non-blocking, so the loop stops when nothing is waiting instead of hanging.
    std::string shown() const {
        std::string text;
        char chunk[256];
        for (ssize_t got; (got = ::read(controller_, chunk, sizeof chunk)) > 0;) text.append(chunk, got);
        return text;
    }

private:
    int controller_ = -1;
    int terminal_ = -1;
    std::FILE* stream_ = nullptr;
};

TEST(TerminalProgressLine, WritesOverOneLineAndErasesIt) {
    struct Case {
        const char* name;
        void (*steps)(TerminalProgressLine&);
        std::string shown;
    };
    const Case cases[] = {
        {"a step that ends",
         [](TerminalProgressLine& line) {
             line.start("Fetching big (h/big.git)\u2026", std::nullopt);
             // An empty closing message erases the line and adds no line end.
             line.finish("");
         },
         "\r\x1b[KFetching big (h/big.git)\u2026\r\x1b[K"},
        {"a step that fails, after another was shown",
         [](TerminalProgressLine& line) {
             line.start("a", std::nullopt);
             line.set_message("b");
             line.abandon();
         },
         "\r\x1b[Ka\r\x1b[Kb\r\x1b[K"},
        {"a closing message stays",
         [](TerminalProgressLine& line) {
             line.start("a", 3);
             // Neither the total of 3 nor this advance leaves any bytes in the expected output.
             line.advance(1);
             line.finish("done");
         },
         "\r\x1b[Ka\r\x1b[Kdone\n"},
        // Wider than the terminal, the line would wrap and leave its first part behind.
        {"cut to the width",
         [](TerminalProgressLine& line) {
             line.start("Fetching \u00e9l\u00e8ve (https://example.com/long/path)\u2026", std::nullopt);
         },
         "\r\x1b[KFetching \u00e9l\u00e8ve (https://\u2026"},
    };
    for (const Case& c : cases) {
        const NarrowTerminal terminal(26);
        TerminalProgressLine line(terminal.stream());
        c.steps(line);
        EXPECT_EQ(terminal.shown(), c.shown) << c.name;
    }
}

}  // namespace
}  // namespace plumewise::cli::output
