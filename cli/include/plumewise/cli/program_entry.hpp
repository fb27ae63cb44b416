#pragma once

#include <string>
#include <vector>

namespace plumewise::cli {

/// The whole program: runs one invocation and ends the process with its exit status (0, 1 or 2).
[[noreturn]] void run_main(int argc, char** argv);

/// The invocation after the runtime is up: `args` is the command line, program path first.
[[noreturn]] void async_main(std::vector<std::string> args);

}  // namespace plumewise::cli
