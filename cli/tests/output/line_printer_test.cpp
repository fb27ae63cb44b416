/*
 * Checks which of three places printed text ends in: standard output, standard error or a capture
 * buffer. The choice depends on a process-wide flag, on the innermost OutputScope open in the
 * current thread and on how that scope treats remarks. The tests that look at the streams start a
 * StreamCapture before opening a scope and compare the results once the scope has closed.
 */
#include "plumewise/cli/output/line_printer.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "../stream_capture.hpp"

namespace plumewise::cli::output {
namespace {

// Holds the process-wide flag for one case. The destructor sets it to false rather than to its
// earlier value, so these guards must not be nested.
struct ProcessMachineOutput {
    explicit ProcessMachineOutput(bool value) { set_process_machine_output(value); }
    ~ProcessMachineOutput() { set_process_machine_output(false); }
};

// Rows state all three places, empty ones included, so text that is written twice or to the wrong
// place fails as well.
struct Destination {
    std::string out;
    std::string err;
    std::string captured;
};

TEST(LinePrinter, WritesWhereTheScopeSays) {
    struct Case {
        const char* name;
        bool process_machine_output;
        bool scope;
        Destination expected;
    };
    // Printing an empty string still writes a line end, hence "line\n\n". The last row shows that
    // an open scope outranks the process flag.
    const Case cases[] = {
        {"plain run", false, false, {"line\n\n", "", ""}},
        {"mcp serve process outside a scope", true, false, {"", "line\n\n", ""}},
        {"scope with a buffer", false, true, {"", "", "line\n\n"}},
        {"scope inside an mcp serve process", true, true, {"", "", "line\n\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessMachineOutput process(c.process_machine_output);
        const auto buffer = std::make_shared<framework::command::CaptureBuffer>();
        testing::StreamCapture streams;
        {
            // The optional opens a scope only for some rows, yet still closes it at the end of
            // this block, before the results are read.
            std::optional<OutputScope> scope;
            if (c.scope) scope.emplace(buffer);
            print_line("line");
            print_line("");
        }
        EXPECT_EQ(streams.out(), c.expected.out);
        EXPECT_EQ(streams.err(), c.expected.err);
        EXPECT_EQ(buffer->contents(), c.expected.captured);
    }
}

TEST(LinePrinter, ScopesNestAndRestoreWhatWasThere) {
    const auto outer = std::make_shared<framework::command::CaptureBuffer>();
    const auto inner = std::make_shared<framework::command::CaptureBuffer>();
    EXPECT_FALSE(is_machine_output());
    EXPECT_FALSE(has_capture_buffer());
    {
        const OutputScope outer_scope(outer);
        {
            const OutputScope inner_scope(inner);
            print_line("inner");
        }
        // With the inner scope gone, lines go to the outer buffer again. Nothing captured by the
        // inner one is passed on to it.
        print_line("outer");
        EXPECT_TRUE(is_machine_output());
    }
    EXPECT_FALSE(is_machine_output());
    EXPECT_FALSE(has_capture_buffer());
    EXPECT_EQ(inner->contents(), "inner\n");
    EXPECT_EQ(outer->contents(), "outer\n");
}

TEST(LinePrinter, AnotherThreadSeesNoScope) {
    const auto buffer = std::make_shared<framework::command::CaptureBuffer>();
    testing::StreamCapture streams;
    {
        const OutputScope scope(buffer);
        // The join keeps the scope open while the worker prints, so the line on standard output
        // proves that scopes belong to a thread. Work moved to another thread does not inherit the
        // capture.
        std::thread([] { print_line("from a worker"); }).join();
    }
    EXPECT_EQ(buffer->contents(), "");
    EXPECT_EQ(streams.out(), "from a worker\n");
}

TEST(LinePrinter, StandardErrorLinesNeverReachTheBuffer) {
    const auto buffer = std::make_shared<framework::command::CaptureBuffer>();
    testing::StreamCapture streams;
    {
        const OutputScope scope(buffer);
        // This call bypasses the scope, unlike print_line and print_remark_line.
        write_stderr_line("warning: noted");
    }
    EXPECT_EQ(buffer->contents(), "");
    EXPECT_EQ(streams.err(), "warning: noted\n");
}

// A remark and two pieces of raw text, one without and one with a line end of its own.
TEST(LinePrinter, RemarksAndRawTextFollowTheScope) {
    struct Case {
        const char* name;
        // Empty means that no scope is opened at all.
        std::optional<Remarks> scope;
        Destination expected;
    };
    // Outside a scope raw text is written as it is, so "a\nb" and "c\n" join into "a\nbc\n".
    // Inside one, a piece without a line end is given one, which yields "a\nb\nc\n".
    const Case cases[] = {
        {"plain run", std::nullopt, {"a\nbc\n", "careful\n", ""}},
        {"JSON mode", Remarks::Inherited, {"", "careful\n", "a\nb\nc\n"}},
        {"tool call", Remarks::Captured, {"", "", "careful\na\nb\nc\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto buffer = std::make_shared<framework::command::CaptureBuffer>();
        testing::StreamCapture streams;
        {
            std::optional<OutputScope> scope;
            if (c.scope) scope.emplace(buffer, *c.scope);
            print_remark_line("careful");
            print_text("a\nb");
            print_text("c\n");
        }
        EXPECT_EQ(streams.out(), c.expected.out);
        EXPECT_EQ(streams.err(), c.expected.err);
        EXPECT_EQ(buffer->contents(), c.expected.captured);
    }
}

TEST(LinePrinter, ANestedScopeKeepsCapturingRemarksAndTheServersOwnStayOnStandardError) {
    const auto call = std::make_shared<framework::command::CaptureBuffer>();
    const auto inner = std::make_shared<framework::command::CaptureBuffer>();
    testing::StreamCapture streams;
    {
        const OutputScope call_scope(call, Remarks::Captured);
        {
            // No remark mode is passed, yet remarks are still captured under the call's scope, and
            // they land in this inner buffer.
            const OutputScope inner_scope(inner);
            // The text holds two lines and already ends in a line end, so no empty line is added.
            print_remark_lines("first\nsecond\n");
        }
        print_remark_line("after");
        // Goes to standard error even though the open scope captures remarks.
        write_stderr_line("listening");
    }
    // With both scopes closed, a remark falls back to standard error, after the "listening" line.
    print_remark_line("outside");
    EXPECT_EQ(inner->contents(), "first\nsecond\n");
    EXPECT_EQ(call->contents(), "after\n");
    EXPECT_EQ(streams.err(), "listening\noutside\n");
}

TEST(LinePrefixes, PutTheMarkerDirectlyBeforeTheText) {
    EXPECT_EQ(format_ok_line("done"), "[OK] done");
    EXPECT_EQ(format_info_line("note"), "[INFO] note");
    EXPECT_EQ(format_warning_line("careful"), "[WARNING] careful");
}

}  // namespace
}  // namespace plumewise::cli::output
