/*
 * Checks where AppRunContext sends printed lines, and what it answers when asked for results or
 * services it does not hold. Given a CaptureBuffer, lines collect there, even from several
 * threads; given null, they go to standard output. StdoutRedirect swaps file descriptor 1 to
 * provoke write failures and puts it back when it goes out of scope.
 */
#include "app/app_run_context.hpp"

#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plumewise/framework/command/command_registry.hpp"
#include "plumewise/framework/spec/validated_args.hpp"

namespace plumewise::framework::app {
namespace {

/// While alive, standard output (fd 1) goes to `path`.
class StdoutRedirect {
public:
    // Flushing comes before the swap, so text already buffered still reaches the real standard
    // output instead of the new target.
    explicit StdoutRedirect(const char* path) : saved_(::dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        const int fd = ::open(path, O_WRONLY);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }
    ~StdoutRedirect() {
        // Whatever /dev/full refused must not reach the real standard output later.
        ::__fpurge(stdout);
        // A failed write leaves the stream's error flag set; without clearing it, later checks of
        // stdout would report an old failure.
        std::clearerr(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }

private:
    int saved_;
};

// Four threads print 250 lines each, alternating both print methods, so the two must exclude each
// other as well as themselves.
TEST(AppRunContext, CapturedLinesFromManyThreadsStayWhole) {
    auto capture = std::make_shared<command::CaptureBuffer>();
    const spec::ValidatedArgs globals;
    AppRunContext context(std::make_shared<command::CommandRegistry>(), capture, globals, {});
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&context, t] {
            for (int i = 0; i < 250; ++i) {
                if (i % 2 == 0) {
                    context.print_line("line " + std::to_string(t));
                } else {
                    context.print_line_flush("line " + std::to_string(t));
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    const std::string captured = capture->take();
    std::size_t lines = 0;
    for (std::size_t start = 0; start < captured.size(); ++lines) {
        const std::size_t end = captured.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        const std::string line = captured.substr(start, end - start);
        // "line " plus one digit is six characters. Text mixed from two threads would give another
        // length or beginning.
        EXPECT_TRUE(line.size() == 6 && line.starts_with("line ")) << line;
        start = end + 1;
    }
    EXPECT_EQ(lines, 1000u);
    // The earlier take emptied the buffer.
    EXPECT_EQ(capture->contents(), "");
    EXPECT_EQ(context.take_output(), "");
}

// Writes to /dev/full fail with "no space left". The plain method swallows that, while the
// flushing one must throw, so a caller that needs to know its output arrived has to use
// print_line_flush.
TEST(AppRunContext, FlushedLineReportsAFailedWrite) {
    const spec::ValidatedArgs globals;
    AppRunContext context(std::make_shared<command::CommandRegistry>(), nullptr, globals, {});
    StdoutRedirect full("/dev/full");
    context.print_line("ignored when it cannot be written");
    EXPECT_THROW(context.print_line_flush("reported"), std::system_error);
}

TEST(AppRunContext, DiscardsResultsAndStandsInForMissingServices) {
    const spec::ValidatedArgs globals;
    AppRunContext context(std::make_shared<command::CommandRegistry>(), nullptr, globals, {});
    context.set_result(nlohmann::json{{"a", 1}});
    EXPECT_EQ(context.take_result(), std::nullopt);
    // The context hands back the address it was given, not a copy, so the caller's arguments must
    // outlive it.
    EXPECT_EQ(context.global_args(), &globals);
    EXPECT_NE(context.registry(), nullptr);
    // Progress is a reference and can't be null, hence the shared silent object, while the handle
    // and the services are reported as null.
    EXPECT_EQ(&context.progress(), &command::silent_progress());
    EXPECT_EQ(context.progress_handle(), nullptr);
    EXPECT_EQ(context.caller_service(), nullptr);
    EXPECT_EQ(context.second_service(), nullptr);
    EXPECT_EQ(context.third_service(), nullptr);
}

}  // namespace
}  // namespace plumewise::framework::app
