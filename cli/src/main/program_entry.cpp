#include "plumewise/cli/program_entry.hpp"

#include <iostream>
#include <string_view>

#include "plumewise/version.hpp"

namespace plumewise::cli {

// Until the command tree is built on the framework, the program knows only its version and help.
int run_main(int argc, char** argv) {
    std::string_view first = argc > 1 ? argv[1] : "";
    if (first == "--version" || first == "-V") {
        std::cout << kProgramName << ' ' << kVersion << '\n';
        return 0;
    }
    std::cout << "Usage: " << kProgramName << " <command> [arguments]\n\n"
              << "A package manager for agent skills.\n\n"
              << "Options:\n"
              << "  --help, -h      Print this help message.\n"
              << "  --version, -V   Print version (" << kProgramName << ' ' << kVersion << ").\n";
    return first.empty() || first == "--help" || first == "-h" ? 0 : 1;
}

}  // namespace plumewise::cli
