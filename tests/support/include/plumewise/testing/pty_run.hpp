#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::testing {

struct PtyRun {
    std::vector<std::string> argv;
    Environment env;
    std::filesystem::path cwd;
    /// Typed at the terminal before the program starts reading; the terminal holds it for it.
    std::string typed;
    std::chrono::milliseconds time_limit{30'000};
};

struct PtyResult {
    int exit_code = -1;  ///< -1 when the program was killed by a signal
    /// Everything the terminal showed: the program's standard output and error, and the echo
    /// of what was typed.
    std::string screen;
    bool timed_out = false;
};

/// Runs a program without a shell on a new pseudo-terminal that is its standard input, output
/// and error, as when a person runs it in a terminal window.
PtyResult run_in_pty(const PtyRun& run);

}  // namespace plumewise::testing
