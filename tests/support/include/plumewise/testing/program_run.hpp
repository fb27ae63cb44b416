#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::testing {

struct ProgramRun {
    std::vector<std::string> argv;
    std::optional<Environment> env;           ///< none: this process's environment
    std::filesystem::path cwd;                ///< empty: this process's working folder
    std::string stdin_text;
    std::chrono::milliseconds time_limit{60'000};
};

struct ProgramResult {
    int exit_code = -1;      ///< -1 when the program was killed by a signal
    std::string out;
    std::string err;
    bool timed_out = false;
};

/// Runs a program without a shell, feeds it `stdin_text`, and collects both output streams.
ProgramResult run_program(const ProgramRun& run);

}  // namespace plumewise::testing
