/*
 * Pins down where a command's lines go when run_command_scope runs its body: straight to standard
 * output, into an enclosing buffer, or, in a process set to machine output, to the invocation once
 * the body has ended. The other tests cover splitting captured text into lines, choosing the gated
 * paths, and turning a gate outcome into a warning or an error. Machine output and the gate's
 * command name are process-wide and outlast a single scope.
 */
#include "plumewise/cli/registration/command_scope.hpp"

#include <gtest/gtest.h>

#include "plumewise/testing/recording_context.hpp"
#include "../stream_capture.hpp"
#include "plumewise/framework/command/run_context.hpp"
#include "plumewise/framework/spec/validated_args.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/cli/registration/command_gate.hpp"

namespace plumewise::cli::registration {
namespace {

using core::managed::GateOutcome;

// Switches machine output on for one test. The destructor switches it off even when the test is
// left early, so later tests print normally; it doesn't bring back an earlier value, so two of
// these must not overlap.
struct McpServeProcess {
    McpServeProcess() { output::set_process_machine_output(true); }
    ~McpServeProcess() { output::set_process_machine_output(false); }
};

TEST(CommandScope, PlainRunPrintsAtOnceAndRecordsTheGatedCommand) {
    plumewise::testing::RecordingContext invocation;
    testing::StreamCapture streams;
    run_command_scope("skill list", true, invocation, [] { output::print_line("[OK] listed"); });
    EXPECT_EQ(streams.out(), "[OK] listed\n");
    EXPECT_TRUE(invocation.lines.empty());
    EXPECT_EQ(core::managed::gate_command_name(), "skill list");
}

TEST(CommandScope, AnEnclosingBufferCollectsTheBody) {
    plumewise::testing::RecordingContext invocation;
    const auto buffer = std::make_shared<framework::command::CaptureBuffer>();
    {
        const output::OutputScope scope(buffer);
        run_command_scope("repo list", false, invocation, [] { output::print_line("{}"); });
    }
    EXPECT_EQ(buffer->contents(), "{}\n");
    EXPECT_TRUE(invocation.lines.empty());
}

TEST(CommandScope, McpServeHandsTheLinesOverAfterTheBodyAlsoOnFailure) {
    const McpServeProcess process;
    plumewise::testing::RecordingContext invocation;
    testing::StreamCapture streams;
    run_command_scope("skill list", true, invocation, [&] {
        output::print_line("first");
        // Checked inside the body, because afterwards lines held back to the end and lines passed
        // on at once would give the same list.
        EXPECT_TRUE(invocation.lines.empty());
        output::print_line("second");
    });
    EXPECT_EQ(invocation.lines, (std::vector<std::string>{"first", "second"}));

    invocation.lines.clear();
    EXPECT_THROW(run_command_scope("skill add", true, invocation,
                                   [] {
                                       // Printed before the throw, to show that lines already
                                       // written are still handed over while the error goes on to
                                       // the caller.
                                       output::print_line("partial");
                                       throw json_boundary::CliError::validation("bad");
                                   }),
                 json_boundary::CliError);
    EXPECT_EQ(invocation.lines, (std::vector<std::string>{"partial"}));
    EXPECT_EQ(streams.out(), "");
    EXPECT_EQ(streams.err(), "");
}

TEST(SplitCapturedLines, StripsLineEndsAndKeepsALastLine) {
    using Lines = std::vector<std::string>;
    // A line break ends a line and doesn't open another: "a\n\n" gives "a" and one empty line, a
    // lone "\n" gives one empty line, and empty text gives none.
    EXPECT_EQ(split_captured_lines(""), Lines{});
    EXPECT_EQ(split_captured_lines("a\r\nb"), (Lines{"a", "b"}));
    EXPECT_EQ(split_captured_lines("a\n\n"), (Lines{"a", ""}));
    EXPECT_EQ(split_captured_lines("\n"), (Lines{""}));
}

TEST(GatedCommands, AreTheProductFamiliesAndTheTwoServers) {
    using Path = std::vector<std::string>;
    for (const Path& path : {Path{"skill", "remove"}, Path{"bundle", "override"}, Path{"project", "init"},
                             Path{"analysis", "matrix"}, Path{"index", "rebuild"}, Path{"eval", "run"},
                             Path{"optimization", "run"}, Path{"marketplace", "create"}, Path{"server", "serve"},
                             Path{"mcp", "serve"}}) {
        EXPECT_TRUE(is_gated_command(path)) << ::testing::PrintToString(path);
    }
    // The server paths must match as a whole: `server` alone and `server serve x` are ungated
    // although `server serve` is gated, and `mcp install` doesn't follow `mcp serve`.
    for (const Path& path : {Path{}, Path{"server"}, Path{"mcp", "install"}, Path{"repo", "list"},
                             Path{"cache", "clean"}, Path{"managed", "apply"}, Path{"cli", "doctor"},
                             Path{"server", "serve", "x"}}) {
        EXPECT_FALSE(is_gated_command(path)) << ::testing::PrintToString(path);
    }
}

TEST(ApplyGateOutcome, WarnsOnStandardErrorOrRefusesAsConfiguration) {
    const auto buffer = std::make_shared<framework::command::CaptureBuffer>();
    testing::StreamCapture streams;
    {
        // This scope would collect ordinary output, so the empty buffer below shows that the
        // warning goes around it.
        const output::OutputScope scope(buffer);
        apply_gate_outcome(GateOutcome::allow());
        apply_gate_outcome(GateOutcome::warn("no valid managed state: why"));
    }
    EXPECT_EQ(streams.err(), "warning: no valid managed state: why\n");
    EXPECT_EQ(buffer->contents(), "");
    try {
        apply_gate_outcome(GateOutcome::refuse("the managed settings can't be used: x"));
        // Reached only when nothing was thrown; an exception of another type is not caught here
        // and fails the test by itself.
        ADD_FAILURE() << "not refused";
    } catch (const json_boundary::CliError& error) {
        EXPECT_STREQ(error.what(), "Configuration error: the managed settings can't be used: x");
        EXPECT_EQ(error.exit_status(), 2);
    }
}

}  // namespace
}  // namespace plumewise::cli::registration
