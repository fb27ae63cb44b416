#pragma once

// A child whose output is read line by line while it runs, and whose input is written by the
// caller: for programs that talk for a long time, such as coding agents.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "plumewise/foundation/process/child_process.hpp"

namespace plumewise::foundation::process {

enum class ChildStream { Stdout, Stderr };

/// One message of the child's output, in arrival order across both streams.
struct StreamedLine {
    ChildStream stream = ChildStream::Stdout;
    std::string bytes;  ///< with its line feed; the stream's last line may have none, and so has a cut one
    std::error_code read_error;  ///< set: reading this stream failed, `bytes` is empty, the stream is done
    /// The bytes dropped from the end of a line longer than the line limit (its line feed included).
    std::size_t cut = 0;
};

class StreamingChild {
public:
    static constexpr std::size_t kDefaultLineLimit = 64 * 1024 * 1024;

    /// Starts the command's program (argv, environment, working_dir, own_process_group) with all
    /// three streams piped and a reader thread for each output stream; the command's stream
    /// modes, limits and time limit are not used. Throws ProcessError when the program cannot be
    /// started, before any thread starts. Every line of both streams is delivered, a line longer
    /// than `line_limit` cut to its first `line_limit` bytes. Once the child has ended, the streams
    /// end when what it left in them is read, also while a process it left running holds them
    /// open: that process's later output is not the child's. The readers wait while a few MiB of
    /// lines are not yet taken, so whatever the child prints, this process holds at most that and
    /// one line per stream.
    explicit StreamingChild(const ChildCommand& command, std::size_t line_limit = kDefaultLineLimit);
    /// Kills the child's process group unless it was waited for, then stops the readers.
    ~StreamingChild();
    StreamingChild(const StreamingChild&) = delete;
    StreamingChild& operator=(const StreamingChild&) = delete;

    /// Writes all of `bytes` to the child's input, waiting while the pipe is full. A child that
    /// closed its input gives std::errc::broken_pipe; stop_reading ends the wait with
    /// std::errc::operation_canceled.
    std::error_code write_input(std::string_view bytes);
    /// The child sees the end of its input.
    void close_input();

    /// The next line; none once both streams have ended, or when `deadline` passes first.
    std::optional<StreamedLine> next_line(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
    /// The same, but several complete lines of one stream come as one message, as a read gave
    /// them (the rest of a message next_line began, too). A cut line and a read error come alone.
    std::optional<StreamedLine> next_block(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
    /// Both readers are done and every message was taken.
    bool output_finished() const;
    /// Makes the readers stop at their next line and drop what they read (next_line gives none),
    /// and a waiting write_input give up.
    void stop_reading();

    /// SIGKILL to the child's process group (to the child alone when it has none); nothing once
    /// the child was waited for. Safe from any thread.
    void kill();
    /// Waits for the child's end and reaps it.
    ExitStatus wait();
    /// The child's status once it has ended, waiting at most `limit`; none while it still runs.
    std::optional<ExitStatus> wait_for(std::chrono::milliseconds limit);
    int pid() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace plumewise::foundation::process
