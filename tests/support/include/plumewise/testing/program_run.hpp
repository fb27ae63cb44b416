#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::testing {

struct ProgramRun {
    std::vector<std::string> argv;
    std::optional<Environment> env;           ///< none: this process's environment
    std::filesystem::path cwd;                ///< empty: this process's working folder
    std::string stdin_text;
    std::chrono::milliseconds time_limit{60'000};
    /// A memory cap in MiB, so that a program that runs away fails instead of exhausting the machine:
    /// its address space (RLIMIT_AS), or, when the tests are built with AddressSanitizer
    /// (whose shadow memory cannot start under an address-space cap), the sanitizer's own RSS limit.
    std::optional<std::size_t> memory_limit_mb;
    /// Whether to take the program's peak resident memory (ProgramResult::peak_rss_kib).
    bool peak_memory = false;
};

struct ProgramResult {
    int exit_code = -1;      ///< -1 when the program was killed by a signal
    std::string out;
    std::string err;
    bool timed_out = false;
    /// With ProgramRun::peak_memory, the program's peak resident memory in KiB over its whole run
    /// (the high-water mark /proc shows as VmHWM; the largest of its waited-for children's too).
    long peak_rss_kib = 0;
};

/// The program `name` that the build put in the same folder as the running test program. Paths
/// of built programs are found at run time rather than compiled in, so that the compiler cache
/// reuses the test objects of another checkout.
std::filesystem::path built_program(std::string_view name);

/// This process's environment variables.
Environment current_environment();

/// `run` with its memory cap turned into what the program is started with (a prefix of its
/// arguments, or the sanitizer's options); for starting a program some other way.
ProgramRun with_memory_cap(ProgramRun run);

/// Runs a program without a shell, feeds it `stdin_text`, and collects both output streams.
ProgramResult run_program(const ProgramRun& run);

/// Waits up to a second for the process `pid` to end; true when it has. A killed process that
/// lingers as a zombie until its new parent reaps it counts as ended.
bool process_ends_soon(int pid);

/// A program that runs beside the test (a server, say) in its own process group, with its
/// standard input empty and both output streams appended to `log_file`. It is stopped by its
/// pid when the object goes away: SIGTERM, and SIGKILL when it has not ended a second later.
class BackgroundProgram {
public:
    /// With `ready_pipe`, the program's descriptor 3 is a pipe on which it announces that it is
    /// ready with one line (see ready_line). It runs from `cwd` (this process's folder when empty).
    BackgroundProgram(const std::vector<std::string>& argv, const std::optional<Environment>& env,
                      const std::filesystem::path& log_file, bool ready_pipe = false,
                      const std::filesystem::path& cwd = {});
    ~BackgroundProgram();
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    int pid() const { return pid_; }
    /// False once the program has ended (it is reaped then).
    bool running();
    /// Waits up to `limit` for the program to end by itself; true when it has (it is reaped then).
    bool ends_within(std::chrono::microseconds limit);
    /// The exit code of a program that ended by itself and was reaped; none otherwise.
    std::optional<int> exit_code() const { return exit_code_; }
    /// Kills the program's whole process group with SIGKILL and reaps the program.
    void kill_group();
    /// Waits up to `limit` for the program's line on its ready pipe and returns it without its
    /// line feed; throws when the program closes the pipe or ends first, or the time runs out.
    std::string ready_line(std::chrono::milliseconds limit = std::chrono::milliseconds{10'000});

private:
    int pid_ = -1;
    bool reaped_ = false;
    std::optional<int> exit_code_;
    int ready_fd_ = -1;
};

/// `argv` wrapped for a BackgroundProgram with a ready pipe, for a program that has no ready
/// signal of its own: run from `cwd`, it writes its log itself while a watcher beside it announces
/// it ready once a whole line that it wrote contains `marker`. The program keeps the pid that the
/// BackgroundProgram stops, and once it has ended its log holds all that it wrote.
std::vector<std::string> ready_when_output_contains(const std::string& marker, const std::vector<std::string>& argv,
                                                    const std::filesystem::path& cwd);

}  // namespace plumewise::testing
