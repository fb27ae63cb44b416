/*
 * Runs shell scripts through StreamingChild and checks how their output and input behave while the
 * child runs and after it ended. A test writes or closes the input, takes lines or blocks until
 * none is left, and then asks for the exit with wait. The scripts cover lines over the limit, more
 * output than the readers hold, processes left holding the output pipe and input that is not read.
 * A process that outlives its child prints its pid, so that the test can kill it.
 */
#include "plumewise/foundation/process/streaming_child.hpp"

#include <signal.h>

#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/testing/program_run.hpp"
#include "shell_command.hpp"

namespace plumewise::foundation::process {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

using test::shell;

// Collects lines until next_line gives none. The deadline is set once, so the 20 seconds cover all
// the lines together and not each of them.
std::vector<StreamedLine> all_lines(StreamingChild& child) {
    std::vector<StreamedLine> lines;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (std::optional<StreamedLine> line = child.next_line(deadline)) lines.push_back(std::move(*line));
    return lines;
}

TEST(StreamingChild, DeliversEachLineOfBothStreamsAsTheChildWritesIt) {
    // The two streams have a reader each, so only the order within one stream is kept.
    StreamingChild child(shell("read line; echo \"got $line\"; read rest; echo oops >&2; printf 'last %s' \"$rest\""));
    // The result is an error that can be compared with a std::errc; it is false when the write
    // succeeded.
    ASSERT_FALSE(child.write_input("first\n"));
    std::optional<StreamedLine> got = child.next_line(Clock::now() + std::chrono::seconds(20));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->stream, ChildStream::Stdout);
    EXPECT_EQ(got->bytes, "got first\n") << "a line arrives while the child still runs";
    ASSERT_FALSE(child.write_input("no line feed"));
    // The shell's second read has no line feed to stop at, so it returns only when the input is
    // closed.
    child.close_input();

    std::vector<StreamedLine> rest = all_lines(child);
    ASSERT_EQ(rest.size(), 2u);
    // Either stream may deliver first; this puts the line of standard error at index 0 for the
    // checks below.
    if (rest[0].stream == ChildStream::Stdout) std::swap(rest[0], rest[1]);
    EXPECT_EQ(rest[0].stream, ChildStream::Stderr);
    EXPECT_EQ(rest[0].bytes, "oops\n");
    EXPECT_EQ(rest[1].stream, ChildStream::Stdout);
    EXPECT_EQ(rest[1].bytes, "last no line feed") << "the last line needs no line feed";
    EXPECT_TRUE(child.output_finished());
    EXPECT_EQ(child.wait().code, 0);
}

TEST(StreamingChild, EveryLineIsDeliveredAndALineOverTheLimitIsCut) {
    // Far more than the readers hold while the lines are not taken: the child is only slowed.
    StreamingChild child(shell("head -c 300000 /dev/zero | tr '\\0' a; echo; yes 123456789 | head -n 200000; echo done >&2"),
                         100'000);
    child.close_input();
    std::vector<StreamedLine> out;
    bool stderr_seen = false;
    for (StreamedLine& line : all_lines(child)) {
        // This assigns and does not accumulate, so a further line on standard error would turn it
        // false again.
        if (line.stream == ChildStream::Stderr) stderr_seen = line.bytes == "done\n";
        if (line.stream == ChildStream::Stdout) out.push_back(std::move(line));
    }
    // The one long line of a's and the 200000 lines after it.
    ASSERT_EQ(out.size(), 200'001u);
    EXPECT_EQ(out[0].bytes, std::string(100'000, 'a'));
    // The line is 300000 bytes and a line feed, 300001 in all; the limit keeps 100000, which
    // leaves 200001.
    EXPECT_EQ(out[0].cut, 200'001u) << "the rest of the line and its line feed";
    EXPECT_EQ(out[1].bytes, "123456789\n");
    EXPECT_EQ(out[1].cut, 0u);
    EXPECT_EQ(out.back().bytes, "123456789\n");
    EXPECT_TRUE(stderr_seen);
    EXPECT_EQ(child.wait().code, 0);
}

TEST(StreamingChild, BlocksHoldWholeLinesOfOneStreamAndACutLineComesAlone) {
    StreamingChild child(shell("echo first; head -c 300000 /dev/zero | tr '\\0' a; echo; yes 123456789 | head -n 200000; "
                               "printf last"),
                         100'000);
    child.close_input();
    std::vector<StreamedLine> blocks;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (std::optional<StreamedLine> block = child.next_block(deadline)) blocks.push_back(std::move(*block));
    std::string joined;
    std::size_t cut_lines = 0;
    for (const StreamedLine& block : blocks) {
        ASSERT_EQ(block.stream, ChildStream::Stdout);
        if (block.cut > 0) {
            ++cut_lines;
            EXPECT_EQ(block.bytes, std::string(100'000, 'a'));
            EXPECT_EQ(block.cut, 200'001u);
            // The placeholder takes the place of the cut line and its line feed, so the joined
            // text still shows where among the other lines the cut one came.
            joined += "<cut>\n";
            continue;
        }
        // Only the last block may lack the line feed, since the script ends with a printf that
        // writes none.
        if (&block != &blocks.back()) EXPECT_TRUE(block.bytes.ends_with('\n')) << "a block ends at a line end";
        joined += block.bytes;
    }
    EXPECT_EQ(cut_lines, 1u);
    std::string expected = "first\n<cut>\n";
    for (int i = 0; i < 200'000; ++i) expected += "123456789\n";
    EXPECT_EQ(joined, expected + "last");
    // The 200000 short lines are 10 bytes each, 2000000 bytes in all, so fewer than 1000 blocks
    // means over 2000 bytes a block on average. A block for each line would give more than 200000.
    EXPECT_LT(blocks.size(), 1000u) << "lines are handed over a read at a time";
    EXPECT_EQ(child.wait().code, 0);
}

TEST(StreamingChild, AKillReachesTheGroupAndTheOutputEndsWhileAnEscapedProcessHoldsThePipe) {
    // The grandchild leaves the group and keeps the output pipe open after the kill.
    // It prints its pid only once it is in its own session.
    StreamingChild child(shell("setsid sh -c 'echo $$; exec sleep 30' & sleep 30"));
    child.close_input();
    std::optional<StreamedLine> pid_line = child.next_line(Clock::now() + std::chrono::seconds(20));
    ASSERT_TRUE(pid_line.has_value());
    // The single quotes leave $$ to the inner shell, and exec keeps its pid, so this number is the
    // pid of the escaped sleep.
    const int escaped = std::stoi(pid_line->bytes);

    const auto start = Clock::now();
    child.kill();
    EXPECT_EQ(child.wait().signal, SIGKILL);
    EXPECT_FALSE(child.next_line(Clock::now() + std::chrono::seconds(20)).has_value()) << "the output ends with the child";
    EXPECT_TRUE(child.output_finished()) << "though the escaped process still holds the pipe";
    // Both sleeps last 30 seconds, so an end within 5 shows that neither wait nor next_line waited
    // for one of them.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    ::kill(escaped, SIGKILL);
    EXPECT_TRUE(testing::process_ends_soon(escaped));
}

TEST(StreamingChild, TheOutputEndsWithTheChildWhateverItLeftHoldingThePipe) {
    // Each child starts a process that holds its output (and prints that process's pid on standard
    // error), prints, and ends; the output ends with all the child printed.
    const struct {
        const char* name;
        std::string script;
        std::string printed;  // empty: the process left behind prints on, so the rest is not known
    } rows[] = {
        {"a silent process", "sleep 30 & echo $! >&2; head -c 3000000 /dev/zero | tr '\\0' a; echo; printf last",
         std::string(3'000'000, 'a') + "\nlast"},
        {"a process that prints on", "yes & echo $! >&2; printf last", ""},
    };
    for (const auto& row : rows) {
        // No limit is given here, so the default has to be over 3000000 bytes, or the long line of
        // the first row would be cut and the comparison below would fail.
        StreamingChild child(shell(row.script));
        child.close_input();
        std::string out, err;
        // The pid comes on standard error and is kept apart, so that out holds nothing but the
        // output to compare.
        for (const StreamedLine& line : all_lines(child)) (line.stream == ChildStream::Stdout ? out : err) += line.bytes;
        EXPECT_TRUE(child.output_finished()) << row.name;
        EXPECT_EQ(child.wait().code, 0) << row.name;
        if (!row.printed.empty()) EXPECT_EQ(out, row.printed) << row.name;
        ASSERT_FALSE(err.empty()) << row.name;
        const int left = std::stoi(err);
        ::kill(left, SIGKILL);
        EXPECT_TRUE(testing::process_ends_soon(left)) << row.name;
    }
}

TEST(StreamingChild, InputTheChildNeverReadsEndsTheWriteWithoutKillingThisProcess) {
    const std::string input(300'000, 'x');  // more than a pipe holds
    StreamingChild closed(shell("exec 0<&-; sleep 0.2"));
    // Whether the shell closes its input before or during the write, the pipe cannot take all
    // 300000 bytes, so the write meets the broken pipe in both cases.
    EXPECT_EQ(closed.write_input(input), std::errc::broken_pipe);
    EXPECT_EQ(closed.wait().code, 0);

    // Once the reading stopped, a full pipe is not waited on.
    StreamingChild never_reads(shell("sleep 30"));
    never_reads.stop_reading();
    EXPECT_EQ(never_reads.write_input(input), std::errc::operation_canceled);
}

TEST(StreamingChild, AnUnknownProgramFailsBeforeAnythingStarts) {
    // The error comes out of the constructor, so there is no child object left to wait for or to
    // kill.
    EXPECT_THROW(StreamingChild(ChildCommand{.argv = {"no-such-program-here"}}), ProcessError);
}

}  // namespace
}  // namespace plumewise::foundation::process
