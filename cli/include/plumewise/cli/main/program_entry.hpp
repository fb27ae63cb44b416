#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plumewise::cli::main {

/// What a build of the program is: the version it reports and updates from, and the base64 line
/// of the minisign key that its updates must be signed with (empty: none). The tests link further
/// programs that pass others.
struct ProgramBuild {
    std::string_view version;
    std::string_view release_public_key;
};

/// The whole program: runs one invocation and ends the process with its exit status (0, 1 or 2).
[[noreturn]] void run_main(int argc, char** argv, const ProgramBuild& build);

/// The invocation after the runtime is up: `args` is the command line, program path first.
[[noreturn]] void async_main(std::vector<std::string> args, const ProgramBuild& build);

}  // namespace plumewise::cli::main
