#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plumewise::cli {

/// The whole program: runs one invocation and ends the process with its exit status (0, 1 or 2).
/// `version` is what the program reports and updates from; the tests link a second program that
/// passes another.
[[noreturn]] void run_main(int argc, char** argv, std::string_view version);

/// The invocation after the runtime is up: `args` is the command line, program path first.
[[noreturn]] void async_main(std::vector<std::string> args, std::string_view version);

}  // namespace plumewise::cli
