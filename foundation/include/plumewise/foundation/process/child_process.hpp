#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace plumewise::foundation::process {

/// Environment variables by name, exactly as a child program receives them.
using Environment = std::map<std::string, std::string>;

/// This process's own environment, the usual start for a child's: copy it, then remove and add.
Environment inherited_environment();

/// Where a child's standard input comes from.
enum class Input {
    Null,     ///< the null device: the child reads end of file at once
    Inherit,  ///< this process's standard input (for programs that may ask the user)
    Text,     ///< `ChildCommand::stdin_text`, then end of file
};

/// Where a child's standard output or error goes.
enum class Output {
    Capture,  ///< read into the result, up to the stream's limit
    Inherit,  ///< this process's own stream
    Discard,  ///< the null device
};

/// What a captured stream that passes its limit does to the run.
enum class OverLimit {
    Kill,       ///< the child's process group is killed and the ending is OutputTooLarge
    KeepFirst,  ///< the first `limit` bytes are kept and the rest is read and dropped
};

/// One program to run: no shell is involved, so no argument is ever interpreted.
struct ChildCommand {
    /// Program first. A program without "/" is looked up in the PATH of the child's
    /// environment (empty entries, which would mean the current folder, are skipped); one with
    /// "/" is used as it stands, relative to the child's working folder.
    std::vector<std::string> argv;
    /// The child's whole environment; none gives it this process's environment unchanged.
    std::optional<Environment> environment;
    /// Empty: this process's working folder.
    std::filesystem::path working_dir;

    Input stdin_mode = Input::Null;
    std::string stdin_text;
    Output stdout_mode = Output::Capture;
    Output stderr_mode = Output::Capture;
    /// The most bytes kept of each captured stream. With OverLimit::Kill one byte more ends the
    /// run: the child's process group is killed and the result's ending is OutputTooLarge, with
    /// the first `limit` bytes kept. With KeepFirst the child runs on to its end (or the time
    /// limit) while the rest is dropped, for long runs whose output only needs its start.
    /// A program can never make the caller hold more than the limit.
    std::size_t stdout_limit = 64 * 1024 * 1024;
    std::size_t stderr_limit = 4 * 1024 * 1024;
    OverLimit over_limit = OverLimit::Kill;

    /// Set for a child run to read one answer: once the child has exited, its output is read for
    /// at most this long more and the run ends. A process it left running that holds the output
    /// open (a sign-in helper, say) is then neither waited for nor ended.
    std::optional<std::chrono::milliseconds> read_after_exit;
    /// None: wait as long as the child runs. When it passes, the child's process group is
    /// killed (SIGKILL) and the child reaped, so that none of its processes stays behind.
    std::optional<std::chrono::milliseconds> time_limit;
    /// The child leads a process group of its own, so that the time limit and the output limit
    /// kill whatever it started too. False keeps it in this process's group, which a program
    /// that reads the terminal (Input::Inherit) needs; those kills then reach the child alone.
    bool own_process_group = true;
    /// On Linux the child gets SIGKILL when the thread that starts it ends, so a program killed
    /// outright takes the child with it; the starting thread must outlive the child (wait for it).
    bool die_with_parent = false;
};

/// How a finished child ended, as the system reported it.
struct ExitStatus {
    std::optional<int> code;    ///< set when the program exited by itself
    std::optional<int> signal;  ///< set when a signal ended it

    bool success() const { return code == 0; }
    /// "exit code: 1", or "signal: 9 (KILL)".
    std::string describe() const;
};

enum class Ending {
    Exited,          ///< the child ended by itself and all its output was read
    TimedOut,        ///< the time limit passed and the child was killed
    OutputTooLarge,  ///< a captured stream went over its limit and the child was killed
};

struct ChildResult {
    Ending ending = Ending::Exited;
    ExitStatus status;
    std::string out;  ///< captured standard output, raw bytes
    std::string err;  ///< captured standard error, raw bytes

    /// The child ended by itself with exit code 0.
    bool succeeded() const { return ending == Ending::Exited && status.success(); }
};

/// A child that could not be started or waited for. A program that runs and fails is no error:
/// its result says so.
class ProcessError : public std::runtime_error {
public:
    enum class Kind {
        NotFound,     ///< no such program (on the PATH, or at the path given)
        StartFailed,  ///< the program exists but could not be started, or the run could not be set up
        WaitFailed,   ///< the system lost track of the child
    };

    /// The text: "program '{program}' not found", or "cannot start {program}: " (for WaitFailed
    /// "cannot wait for {program}: ") followed by `detail` and ": " when given, then the error.
    ProcessError(Kind kind, std::string program, std::error_code error, std::string_view detail = {});

    Kind kind() const noexcept { return kind_; }
    const std::string& program() const noexcept { return program_; }
    /// The system error behind it; for NotFound, std::errc::no_such_file_or_directory.
    std::error_code error() const noexcept { return error_; }

private:
    Kind kind_;
    std::string program_;
    std::error_code error_;
};

/// Runs one child to its end: feeds its input, reads its output and waits for it under the
/// command's limits. Throws ProcessError when it cannot be started or waited for. Safe to call
/// from several threads at once.
ChildResult run_child(const ChildCommand& command);

}  // namespace plumewise::foundation::process
