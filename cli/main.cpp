#include "plumewise/cli/main/program_entry.hpp"
#include "plumewise/version.hpp"

int main(int argc, char** argv) { plumewise::cli::run_main(argc, argv, plumewise::kVersion); }
